#include "PcapWriter.h"

namespace zorvik::capwrite {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

// pcap stores its headers in the writer's byte order; the magic tells readers which.
template <typename T>
bool putRaw(std::FILE* file, T value)
{
    return std::fwrite(&value, sizeof value, 1, file) == 1;
}

// pcapng: a section header, then one interface (microsecond stamps by default).
bool putPcapngHeader(std::FILE* file, int linkType, std::uint32_t snapLength)
{
    bool ok = putRaw<std::uint32_t>(file, 0x0A0D0D0A) && putRaw<std::uint32_t>(file, 28);
    ok = ok && putRaw<std::uint32_t>(file, 0x1A2B3C4D) && putRaw<std::uint16_t>(file, 1) && putRaw<std::uint16_t>(file, 0);
    ok = ok && putRaw<std::int64_t>(file, -1) && putRaw<std::uint32_t>(file, 28);
    ok = ok && putRaw<std::uint32_t>(file, 1) && putRaw<std::uint32_t>(file, 20);
    ok = ok && putRaw<std::uint16_t>(file, static_cast<std::uint16_t>(linkType)) && putRaw<std::uint16_t>(file, 0);
    ok = ok && putRaw<std::uint32_t>(file, snapLength) && putRaw<std::uint32_t>(file, 20);
    return ok;
}

bool putEnhancedPacket(std::FILE* file, std::uint64_t timeUs, const std::uint8_t* data, std::size_t size)
{
    const std::size_t padding = (4 - size % 4) % 4;
    const auto total = static_cast<std::uint32_t>(32 + size + padding);
    const std::uint8_t zeros[4] = {};
    bool ok = putRaw<std::uint32_t>(file, 6) && putRaw<std::uint32_t>(file, total) && putRaw<std::uint32_t>(file, 0);
    ok = ok && putRaw<std::uint32_t>(file, static_cast<std::uint32_t>(timeUs >> 32));
    ok = ok && putRaw<std::uint32_t>(file, static_cast<std::uint32_t>(timeUs));
    ok = ok && putRaw<std::uint32_t>(file, static_cast<std::uint32_t>(size));
    ok = ok && putRaw<std::uint32_t>(file, static_cast<std::uint32_t>(size));
    ok = ok && (size == 0 || std::fwrite(data, size, 1, file) == 1);
    ok = ok && (padding == 0 || std::fwrite(zeros, padding, 1, file) == 1);
    return ok && putRaw<std::uint32_t>(file, total);
}

}  // namespace

PcapWriter::~PcapWriter()
{
    close();
}

bool PcapWriter::open(const std::string& path, int linkType, CaptureFormat format, std::uint32_t snapLength)
{
    close();
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    std::setvbuf(m_file, nullptr, _IOFBF, kBufferSize);
    m_failed = false;
    m_format = format;
    if (format == CaptureFormat::Pcapng) {
        m_failed = !putPcapngHeader(m_file, linkType, snapLength);
        return !m_failed;
    }
    bool ok = putRaw<std::uint32_t>(m_file, 0xA1B2C3D4);
    ok = ok && putRaw<std::uint16_t>(m_file, 2) && putRaw<std::uint16_t>(m_file, 4);
    ok = ok && putRaw<std::int32_t>(m_file, 0) && putRaw<std::uint32_t>(m_file, 0);
    ok = ok && putRaw<std::uint32_t>(m_file, snapLength) && putRaw<std::uint32_t>(m_file, static_cast<std::uint32_t>(linkType));
    m_failed = !ok;
    return ok;
}

bool PcapWriter::write(std::uint64_t timeUs, const std::uint8_t* data, std::size_t size)
{
    if (!m_file)
        return false;
    if (m_format == CaptureFormat::Pcapng) {
        const bool written = putEnhancedPacket(m_file, timeUs, data, size);
        m_failed = m_failed || !written;
        return written;
    }
    bool ok = putRaw<std::uint32_t>(m_file, static_cast<std::uint32_t>(timeUs / 1000000));
    ok = ok && putRaw<std::uint32_t>(m_file, static_cast<std::uint32_t>(timeUs % 1000000));
    ok = ok && putRaw<std::uint32_t>(m_file, static_cast<std::uint32_t>(size));
    ok = ok && putRaw<std::uint32_t>(m_file, static_cast<std::uint32_t>(size));
    ok = ok && (size == 0 || std::fwrite(data, size, 1, m_file) == 1);
    if (!ok)
        m_failed = true;
    return ok;
}

bool PcapWriter::close()
{
    if (!m_file)
        return !m_failed;
    const bool flushed = std::fflush(m_file) == 0;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    return flushed && closed && !m_failed;
}

}  // namespace zorvik::capwrite
