/*
 * Serializes an IPX address or the 30-byte header into fixed-size output spans in wire order,
 * mirroring the inline readers: 16-bit fields big-endian, addresses as network, node, socket.
 */
#include "ipx/IpxHeader.h"

#include <algorithm>

namespace ipx {

void WriteIpxAddress(const IpxAddress& address, std::span<std::uint8_t, kAddressSize> out) {
    std::copy(address.network.begin(), address.network.end(), out.data());
    std::copy(address.node.begin(), address.node.end(), out.data() + kAddressNodeOffset);
    util::WriteBigEndian16(out.data() + kAddressSocketOffset, address.socket);
}

void WriteIpxHeader(const IpxHeader& header, std::span<std::uint8_t, kIpxHeaderSize> out) {
    util::WriteBigEndian16(out.data() + kChecksumOffset, header.checksum);
    util::WriteBigEndian16(out.data() + kLengthOffset, header.length);
    out[kTransportControlOffset] = header.transportControl;
    out[kPacketTypeOffset] = header.packetType;
    // The two addresses fill bytes 6 to 17 and 18 to 29, so together they reach the header's
    // 30-byte end.
    WriteIpxAddress(header.destination, out.subspan<kDestinationOffset, kAddressSize>());
    WriteIpxAddress(header.source, out.subspan<kSourceOffset, kAddressSize>());
}

}  // namespace ipx
