#pragma once

// The 30-byte IPX header as it goes on the wire, big-endian: read and written
// here for the library's frame parser, the DOSBox tunnel and the companion
// programs alike.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "util/BigEndian.h"

namespace ipx {

inline constexpr std::size_t kIpxHeaderSize = 30;

// Field offsets within the header.
inline constexpr std::size_t kChecksumOffset = 0;
inline constexpr std::size_t kLengthOffset = 2;
inline constexpr std::size_t kTransportControlOffset = 4;
inline constexpr std::size_t kPacketTypeOffset = 5;
inline constexpr std::size_t kDestinationOffset = 6;
inline constexpr std::size_t kSourceOffset = 18;

// An address is network (4 bytes), node (6), socket (2, big-endian).
inline constexpr std::size_t kAddressSize = 12;
inline constexpr std::size_t kAddressNodeOffset = 4;
inline constexpr std::size_t kAddressSocketOffset = 10;

// Well-known sockets.
inline constexpr std::uint16_t kEchoSocket = 0x0002;  // the DOSBox tunnel's registration and pings
inline constexpr std::uint16_t kSapSocket = 0x0452;

inline constexpr std::uint16_t kNoChecksum = 0xFFFF;
inline constexpr std::uint8_t kPacketTypeUnknown = 0;
inline constexpr std::uint8_t kPacketTypePep = 4;

using IpxNetwork = std::array<std::uint8_t, 4>;
using IpxNode = std::array<std::uint8_t, 6>;

inline constexpr IpxNode kBroadcastNode = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct IpxAddress {
    IpxNetwork network{};
    IpxNode node{};
    std::uint16_t socket = 0;
};

struct IpxHeader {
    std::uint16_t checksum = kNoChecksum;
    std::uint16_t length = kIpxHeaderSize;  // header plus payload
    std::uint8_t transportControl = 0;
    std::uint8_t packetType = kPacketTypeUnknown;
    IpxAddress destination;
    IpxAddress source;
};

// The reads are inline and fill the caller's header in place: the frame
// parser reads one for every frame (out of line, through a copy, parsing took
// 324 instructions a frame instead of 273; callgrind, ipx::ParseFrame).
inline void ReadIpxAddress(std::span<const std::uint8_t, kAddressSize> in, IpxAddress& address) {
    std::memcpy(address.network.data(), in.data(), address.network.size());
    std::memcpy(address.node.data(), in.data() + kAddressNodeOffset, address.node.size());
    address.socket = util::ReadBigEndian16(in.data() + kAddressSocketOffset);
}
void WriteIpxAddress(const IpxAddress& address, std::span<std::uint8_t, kAddressSize> out);

inline void ReadIpxHeader(std::span<const std::uint8_t, kIpxHeaderSize> in, IpxHeader& header) {
    header.checksum = util::ReadBigEndian16(in.data() + kChecksumOffset);
    header.length = util::ReadBigEndian16(in.data() + kLengthOffset);
    header.transportControl = in[kTransportControlOffset];
    header.packetType = in[kPacketTypeOffset];
    ReadIpxAddress(in.subspan<kDestinationOffset, kAddressSize>(), header.destination);
    ReadIpxAddress(in.subspan<kSourceOffset, kAddressSize>(), header.source);
}
inline IpxHeader ReadIpxHeader(std::span<const std::uint8_t, kIpxHeaderSize> in) {
    IpxHeader header;
    ReadIpxHeader(in, header);
    return header;
}
void WriteIpxHeader(const IpxHeader& header, std::span<std::uint8_t, kIpxHeaderSize> out);

}  // namespace ipx
