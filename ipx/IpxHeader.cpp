#include "ipx/IpxHeader.h"

#include <algorithm>

#include "util/BigEndian.h"

namespace ipx {

namespace {
constexpr std::size_t kNodeOffset = 4;
constexpr std::size_t kSocketOffset = 10;
}  // namespace

IpxAddress ReadIpxAddress(std::span<const std::uint8_t, kAddressSize> in) {
    IpxAddress address;
    std::copy_n(in.data(), address.network.size(), address.network.begin());
    std::copy_n(in.data() + kNodeOffset, address.node.size(), address.node.begin());
    address.socket = util::ReadBigEndian16(in.data() + kSocketOffset);
    return address;
}

void WriteIpxAddress(const IpxAddress& address, std::span<std::uint8_t, kAddressSize> out) {
    std::copy(address.network.begin(), address.network.end(), out.data());
    std::copy(address.node.begin(), address.node.end(), out.data() + kNodeOffset);
    util::WriteBigEndian16(out.data() + kSocketOffset, address.socket);
}

IpxHeader ReadIpxHeader(std::span<const std::uint8_t, kIpxHeaderSize> in) {
    IpxHeader header;
    header.checksum = util::ReadBigEndian16(in.data() + kChecksumOffset);
    header.length = util::ReadBigEndian16(in.data() + kLengthOffset);
    header.transportControl = in[kTransportControlOffset];
    header.packetType = in[kPacketTypeOffset];
    header.destination = ReadIpxAddress(in.subspan<kDestinationOffset, kAddressSize>());
    header.source = ReadIpxAddress(in.subspan<kSourceOffset, kAddressSize>());
    return header;
}

void WriteIpxHeader(const IpxHeader& header, std::span<std::uint8_t, kIpxHeaderSize> out) {
    util::WriteBigEndian16(out.data() + kChecksumOffset, header.checksum);
    util::WriteBigEndian16(out.data() + kLengthOffset, header.length);
    out[kTransportControlOffset] = header.transportControl;
    out[kPacketTypeOffset] = header.packetType;
    WriteIpxAddress(header.destination, out.subspan<kDestinationOffset, kAddressSize>());
    WriteIpxAddress(header.source, out.subspan<kSourceOffset, kAddressSize>());
}

}  // namespace ipx
