/*
 * Builds the IPX datagrams of SAP responses. BuildSapResponses splits the entries into groups of
 * at most kSapEntriesPerDatagram. For each group it writes, into a zero-filled buffer, an IPX
 * header, the operation in big-endian order and one encoded slot per entry.
 * BuildSapGeneralResponses does the same with the general-response operation, sent to the
 * broadcast node on the SAP socket.
 */
#include "tools/demonet/SapResponse.h"

#include <algorithm>
#include <string_view>

#include "util/BigEndian.h"

namespace demonet {

std::vector<std::vector<std::uint8_t>> BuildSapGeneralResponses(const IpxEndpoint& source,
                                                                std::span<const SapEntry> entries) {
    return BuildSapResponses(source, {{}, kBroadcastNode, kSapSocket}, kSapGeneralResponse, entries);
}

std::vector<std::vector<std::uint8_t>> BuildSapResponses(const IpxEndpoint& source,
                                                         const IpxEndpoint& destination,
                                                         std::uint16_t operation,
                                                         std::span<const SapEntry> entries) {
    std::vector<std::vector<std::uint8_t>> datagrams;
    // No entries give no datagrams. Otherwise the last datagram takes the remainder, so with N
    // entries per datagram, 2N + 1 entries give two full datagrams and a third holding a single
    // entry.
    for (std::size_t first = 0; first < entries.size(); first += kSapEntriesPerDatagram) {
        const std::size_t count = std::min(kSapEntriesPerDatagram, entries.size() - first);
        // The IPX length field is set to this exact size, so a short last datagram is not padded
        // out to a full one.
        const std::size_t size = kIpxHeaderSize + sap::kOperationSize + count * sap::kSlotSize;
        std::vector<std::uint8_t> datagram(size, 0);

        IpxHeader header;
        header.length = static_cast<std::uint16_t>(size);
        header.packetType = kPacketTypePep;
        header.destination = destination;
        header.source = source;
        WriteIpxHeader(header, std::span<std::uint8_t, kIpxHeaderSize>(datagram.data(), kIpxHeaderSize));
        std::uint8_t* const sapPacket = datagram.data() + kIpxHeaderSize;
        util::WriteBigEndian16(sapPacket, operation);

        for (std::size_t k = 0; k < count; ++k) {
            const SapEntry& entry = entries[first + k];
            // Leave at least one NUL in the name field, whatever the caller passed.
            sap::SapEntry wire;
            wire.name =
                std::string_view(entry.name.data(), std::min(entry.name.size(), sap::kNameFieldSize - 1));
            wire.type = entry.type;
            wire.network = entry.address.network;
            wire.node = entry.address.node;
            wire.socket = entry.address.socket;
            wire.hops = entry.hops;
            sap::EncodeSlot(wire, sap::SlotAt(sapPacket, k));
        }
        datagrams.push_back(std::move(datagram));
    }
    return datagrams;
}

}  // namespace demonet
