/*
 * Writes a capture file record by record through a stdio stream, in classic pcap or pcapng as
 * chosen at Open. Open writes the file header, each Write appends one packet record in that
 * format, and Close flushes and closes. A failed write sets a sticky flag, so Close reports it
 * even if later writes succeed. Every multi-byte field is written in host byte order, which both
 * formats allow because their magic number shows readers the order.
 */
#include "tools/capwrite/PcapWriter.h"

namespace capwrite {

namespace {

// A 1 MiB stdio buffer, so the many small field writes reach the file in large chunks.
constexpr std::size_t kBufferSize = 1 << 20;

// pcap stores its headers in the writer's byte order; the magic tells readers which.
template <typename T>
bool PutRaw(std::FILE* file, T value) {
    return std::fwrite(&value, sizeof value, 1, file) == 1;
}

// pcapng: a section header, then one interface (microsecond stamps by default).
bool PutPcapngHeader(std::FILE* file, int linkType, std::uint32_t snapLength) {
    // Section header block: type, total length 28, byte-order magic, version 1.0, section length
    // -1 (unknown), then the trailing length 28 again.
    bool ok = PutRaw<std::uint32_t>(file, 0x0A0D0D0A) && PutRaw<std::uint32_t>(file, 28);
    ok = ok && PutRaw<std::uint32_t>(file, 0x1A2B3C4D) && PutRaw<std::uint16_t>(file, 1) &&
         PutRaw<std::uint16_t>(file, 0);
    ok = ok && PutRaw<std::int64_t>(file, -1) && PutRaw<std::uint32_t>(file, 28);
    // Interface description block with no options: type 1, length 20, link type, reserved, snap
    // length, trailing 20. It becomes interface 0, the id every enhanced packet below names.
    ok = ok && PutRaw<std::uint32_t>(file, 1) && PutRaw<std::uint32_t>(file, 20);
    ok = ok && PutRaw<std::uint16_t>(file, static_cast<std::uint16_t>(linkType)) &&
         PutRaw<std::uint16_t>(file, 0);
    ok = ok && PutRaw<std::uint32_t>(file, snapLength) && PutRaw<std::uint32_t>(file, 20);
    return ok;
}

bool PutEnhancedPacket(std::FILE* file, std::uint64_t timeUs, const std::uint8_t* data, std::size_t size) {
    // Padding to a four-byte boundary; for example, size 61 gives 3.
    const std::size_t padding = (4 - size % 4) % 4;
    // 28 bytes of fixed fields before the data plus the 4-byte trailing length; the 61-byte
    // example gives 32 + 61 + 3 = 96.
    const auto total = static_cast<std::uint32_t>(32 + size + padding);
    const std::uint8_t zeros[4] = {};
    bool ok = PutRaw<std::uint32_t>(file, 6) && PutRaw<std::uint32_t>(file, total) &&
              PutRaw<std::uint32_t>(file, 0);
    ok = ok && PutRaw<std::uint32_t>(file, static_cast<std::uint32_t>(timeUs >> 32));
    ok = ok && PutRaw<std::uint32_t>(file, static_cast<std::uint32_t>(timeUs));
    ok = ok && PutRaw<std::uint32_t>(file, static_cast<std::uint32_t>(size));
    // Captured and original lengths are equal: nothing is cut to the snap length.
    ok = ok && PutRaw<std::uint32_t>(file, static_cast<std::uint32_t>(size));
    // Zero-size data skips fwrite, whose item count would then be 0 and read as a failure.
    ok = ok && (size == 0 || std::fwrite(data, size, 1, file) == 1);
    ok = ok && (padding == 0 || std::fwrite(zeros, padding, 1, file) == 1);
    return ok && PutRaw<std::uint32_t>(file, total);
}

}  // namespace

// The destructor drops Close's result; call Close directly to learn whether the file is complete.
PcapWriter::~PcapWriter() { Close(); }

bool PcapWriter::Open(const std::string& path, int linkType, CaptureFormat format, std::uint32_t snapLength) {
    // Reopening closes any earlier file first and discards that result.
    Close();
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    // setvbuf must come before any other operation on the stream, hence right after fopen.
    std::setvbuf(m_file, nullptr, _IOFBF, kBufferSize);
    m_failed = false;
    m_format = format;
    if (format == CaptureFormat::Pcapng) {
        m_failed = !PutPcapngHeader(m_file, linkType, snapLength);
        return !m_failed;
    }
    // Classic global header: magic, version 2.4, zero time zone and accuracy, snap length, link
    // type.
    bool ok = PutRaw<std::uint32_t>(m_file, 0xA1B2C3D4);
    ok = ok && PutRaw<std::uint16_t>(m_file, 2) && PutRaw<std::uint16_t>(m_file, 4);
    ok = ok && PutRaw<std::int32_t>(m_file, 0) && PutRaw<std::uint32_t>(m_file, 0);
    ok = ok && PutRaw<std::uint32_t>(m_file, snapLength) &&
         PutRaw<std::uint32_t>(m_file, static_cast<std::uint32_t>(linkType));
    m_failed = !ok;
    return ok;
}

bool PcapWriter::Write(std::uint64_t timeUs, const std::uint8_t* data, std::size_t size) {
    if (!m_file)
        return false;
    if (m_format == CaptureFormat::Pcapng) {
        const bool written = PutEnhancedPacket(m_file, timeUs, data, size);
        m_failed = m_failed || !written;
        return written;
    }
    // Splits microseconds into seconds and microseconds; for example, 1500000 gives 1 and 500000.
    // Seconds beyond 32 bits wrap.
    bool ok = PutRaw<std::uint32_t>(m_file, static_cast<std::uint32_t>(timeUs / 1000000));
    ok = ok && PutRaw<std::uint32_t>(m_file, static_cast<std::uint32_t>(timeUs % 1000000));
    ok = ok && PutRaw<std::uint32_t>(m_file, static_cast<std::uint32_t>(size));
    ok = ok && PutRaw<std::uint32_t>(m_file, static_cast<std::uint32_t>(size));
    ok = ok && (size == 0 || std::fwrite(data, size, 1, m_file) == 1);
    if (!ok)
        m_failed = true;
    return ok;
}

bool PcapWriter::Close() {
    // With no open file, the result is the last file's failure flag, which only Open resets.
    if (!m_file)
        return !m_failed;
    const bool flushed = std::fflush(m_file) == 0;
    // fclose runs even if the flush failed, so the handle is always released.
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    return flushed && closed && !m_failed;
}

}  // namespace capwrite
