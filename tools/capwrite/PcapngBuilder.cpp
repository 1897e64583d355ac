#include "PcapngBuilder.h"

#include <cstdio>

namespace zorvik::capwrite {

namespace {

constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescription = 1;
constexpr std::uint32_t kSimplePacket = 3;
constexpr std::uint32_t kEnhancedPacket = 6;
constexpr std::uint16_t kOptionTsResolution = 9;

void put16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(Bytes& out, std::uint32_t value)
{
    put16(out, static_cast<std::uint16_t>(value));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

void padTo4(Bytes& out)
{
    while (out.size() % 4)
        out.push_back(0);
}

}  // namespace

PcapngBuilder::PcapngBuilder()
{
    section();
}

PcapngBuilder& PcapngBuilder::section()
{
    Bytes body;
    put32(body, 0x1A2B3C4D);  // byte-order magic
    put16(body, 1);
    put16(body, 0);
    put32(body, 0xFFFFFFFF);  // section length unknown (-1, 64 bits)
    put32(body, 0xFFFFFFFF);
    return block(kSectionHeader, body);
}

PcapngBuilder& PcapngBuilder::interface(int linkType, std::uint32_t snapLength,
                                        std::optional<std::uint8_t> tsResolution)
{
    Bytes body;
    put16(body, static_cast<std::uint16_t>(linkType));
    put16(body, 0);
    put32(body, snapLength);
    if (tsResolution) {
        put16(body, kOptionTsResolution);
        put16(body, 1);
        body.push_back(*tsResolution);
        padTo4(body);
        put32(body, 0);  // end of options
    }
    return block(kInterfaceDescription, body);
}

PcapngBuilder& PcapngBuilder::packet(std::uint32_t interfaceId, std::uint64_t timestamp, const Bytes& data)
{
    Bytes body;
    put32(body, interfaceId);
    put32(body, static_cast<std::uint32_t>(timestamp >> 32));
    put32(body, static_cast<std::uint32_t>(timestamp));
    put32(body, static_cast<std::uint32_t>(data.size()));
    put32(body, static_cast<std::uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    return block(kEnhancedPacket, body);
}

PcapngBuilder& PcapngBuilder::simplePacket(const Bytes& data)
{
    Bytes body;
    put32(body, static_cast<std::uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    return block(kSimplePacket, body);
}

PcapngBuilder& PcapngBuilder::block(std::uint32_t type, const Bytes& body)
{
    Bytes padded = body;
    padTo4(padded);
    const auto total = static_cast<std::uint32_t>(padded.size() + 12);
    put32(m_bytes, type);
    put32(m_bytes, total);
    m_bytes.insert(m_bytes.end(), padded.begin(), padded.end());
    put32(m_bytes, total);
    return *this;
}

bool PcapngBuilder::save(const std::string& path) const
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(m_bytes.data(), 1, m_bytes.size(), file) == m_bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace zorvik::capwrite
