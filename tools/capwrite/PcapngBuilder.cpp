/*
 * Assembles a pcapng file in a byte vector, one block per call, so tests can lay out any sequence
 * of sections, interfaces and packets. Every method encodes a body little-endian and hands it to
 * Block, which pads it and adds the type and both length words. Calls chain, since each returns
 * the builder, and the bytes are only written out when Save is called. The constructor already
 * adds one section header, so a builder starts valid without any call.
 */
#include "tools/capwrite/PcapngBuilder.h"

#include <cstdio>

namespace capwrite {

namespace {

constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescription = 1;
constexpr std::uint32_t kSimplePacket = 3;
constexpr std::uint32_t kEnhancedPacket = 6;
constexpr std::uint16_t kOptionTsResolution = 9;

// Appends the low byte first, little-endian, matching the byte-order magic written by Section.
void Put16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(Bytes& out, std::uint32_t value) {
    Put16(out, static_cast<std::uint16_t>(value));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

void PadTo4(Bytes& out) {
    while (out.size() % 4)
        out.push_back(0);
}

}  // namespace

PcapngBuilder::PcapngBuilder() { Section(); }

PcapngBuilder& PcapngBuilder::Section() {
    Bytes body;
    // Written little-endian, it tells readers the byte order of the whole section.
    Put32(body, 0x1A2B3C4D);  // byte-order magic
    Put16(body, 1);
    Put16(body, 0);
    // Both halves are all ones, so the 64-bit -1 reads the same in either byte order.
    Put32(body, 0xFFFFFFFF);  // section length unknown (-1, 64 bits)
    Put32(body, 0xFFFFFFFF);
    return Block(kSectionHeader, body);
}

PcapngBuilder& PcapngBuilder::Interface(int linkType, std::uint32_t snapLength,
                                        std::optional<std::uint8_t> tsResolution) {
    Bytes body;
    Put16(body, static_cast<std::uint16_t>(linkType));
    Put16(body, 0);
    Put32(body, snapLength);
    // An if_tsresol option: code 9, length 1, the value byte, padding to four bytes, then a zero
    // end-of-options word. With it, the body grows from 8 to 20 bytes and the block to 32.
    if (tsResolution) {
        Put16(body, kOptionTsResolution);
        Put16(body, 1);
        body.push_back(*tsResolution);
        PadTo4(body);
        Put32(body, 0);  // end of options
    }
    return Block(kInterfaceDescription, body);
}

PcapngBuilder& PcapngBuilder::Packet(std::uint32_t interfaceId, std::uint64_t timestamp, const Bytes& data) {
    Bytes body;
    Put32(body, interfaceId);
    // Split high word first, as pcapng stores the 64-bit stamp; for example, 2^32 + 5 gives 1 then
    // 5.
    Put32(body, static_cast<std::uint32_t>(timestamp >> 32));
    Put32(body, static_cast<std::uint32_t>(timestamp));
    Put32(body, static_cast<std::uint32_t>(data.size()));
    Put32(body, static_cast<std::uint32_t>(data.size()));
    // The data is left unpadded here; Block pads it.
    body.insert(body.end(), data.begin(), data.end());
    return Block(kEnhancedPacket, body);
}

PcapngBuilder& PcapngBuilder::SimplePacket(const Bytes& data) {
    Bytes body;
    Put32(body, static_cast<std::uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    return Block(kSimplePacket, body);
}

// Works on a padded copy, so the body passed in is unchanged. The total covers the type, both
// length words and the padded body; for example, a SimplePacket of 5 bytes has a 9-byte body,
// padded to 12, for a total of 24.
PcapngBuilder& PcapngBuilder::Block(std::uint32_t type, const Bytes& body) {
    Bytes padded = body;
    PadTo4(padded);
    const auto total = static_cast<std::uint32_t>(padded.size() + 12);
    Put32(m_bytes, type);
    Put32(m_bytes, total);
    m_bytes.insert(m_bytes.end(), padded.begin(), padded.end());
    Put32(m_bytes, total);
    return *this;
}

bool PcapngBuilder::Save(const std::string& path) const {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    // A short write leaves a truncated file behind; the result is false if either the write or
    // fclose failed.
    const bool written = std::fwrite(m_bytes.data(), 1, m_bytes.size(), file) == m_bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace capwrite
