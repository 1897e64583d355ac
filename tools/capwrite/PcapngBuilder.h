#pragma once

// Builds a pcapng capture block by block in memory (little-endian), so that
// tests and seeds can make files that a plain pcap writer cannot: several
// interfaces, their timestamp resolution, blocks that readers must skip.

#include <cstdint>
#include <optional>
#include <string>

#include "tools/capwrite/CapturePackets.h"

namespace capwrite {

class PcapngBuilder {
public:
    // Starts with a section header.
    PcapngBuilder();

    PcapngBuilder& Section();
    // An interface description; tsResolution is the if_tsresol option byte
    // (a power of ten, or of two when its top bit is set). Left out, readers
    // take microseconds.
    PcapngBuilder& Interface(int linkType, std::uint32_t snapLength = 0,
                             std::optional<std::uint8_t> tsResolution = std::nullopt);
    // An enhanced packet block; the timestamp counts in the interface's units.
    PcapngBuilder& Packet(std::uint32_t interfaceId, std::uint64_t timestamp, const Bytes& data);
    // A simple packet block (no interface id, no timestamp).
    PcapngBuilder& SimplePacket(const Bytes& data);
    // Any block, its body given as is (padded to four bytes).
    PcapngBuilder& Block(std::uint32_t type, const Bytes& body);

    const Bytes& Contents() const { return m_bytes; }
    // false with errno set when the file cannot be written.
    bool Save(const std::string& path) const;

private:
    Bytes m_bytes;
};

}  // namespace capwrite
