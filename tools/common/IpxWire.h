#pragma once

// The bytes of IPX headers and SAP entries as they go on the wire, written
// and read in one place for every companion program: the demo network's hub
// and servers, the capture writer and the storms it builds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tools {

inline constexpr std::size_t kIpxHeaderSize = 30;

inline constexpr std::uint16_t kEchoSocket = 0x0002;  // tunnel registration and ping
inline constexpr std::uint16_t kSapSocket = 0x0452;
inline constexpr std::uint8_t kPacketTypeUnknown = 0;
inline constexpr std::uint8_t kPacketTypePep = 4;

inline constexpr std::uint16_t kSapGeneralQuery = 1;
inline constexpr std::uint16_t kSapGeneralResponse = 2;
inline constexpr std::uint16_t kSapNearestQuery = 3;
inline constexpr std::size_t kSapEntrySize = 64;
inline constexpr std::size_t kSapNameFieldSize = 48;

using IpxNetwork = std::array<std::uint8_t, 4>;
using IpxNode = std::array<std::uint8_t, 6>;

inline constexpr IpxNode kBroadcastNode = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct IpxEndpoint {
    IpxNetwork network{};
    IpxNode node{};
    std::uint16_t socket = 0;
};

struct IpxHeader {
    std::uint16_t checksum = 0xFFFF;  // no checksum, as IPX senders say
    std::uint16_t length = kIpxHeaderSize;
    std::uint8_t transportControl = 0;
    std::uint8_t packetType = kPacketTypeUnknown;
    IpxEndpoint destination;
    IpxEndpoint source;
};

void PutBigEndian16(std::uint8_t* out, std::uint16_t value);
std::uint16_t GetBigEndian16(const std::uint8_t* in);

// The 30-byte big-endian header.
void WriteIpxHeader(const IpxHeader& header, std::span<std::uint8_t, kIpxHeaderSize> out);
IpxHeader ReadIpxHeader(std::span<const std::uint8_t, kIpxHeaderSize> in);

// One 64-byte SAP entry: type, name, address, hops. The name fills at most the
// 48-byte field and is NUL-padded; a caller that wants a terminating NUL keeps
// it to 47 bytes (a 48-byte name is what a hostile sender puts there).
void WriteSapEntry(std::uint16_t type, std::string_view name, const IpxEndpoint& address, std::uint16_t hops,
                   std::span<std::uint8_t, kSapEntrySize> out);

// "00000010" and "000000000001": the bytes in wire order, upper-case hex.
std::string NetworkText(const IpxNetwork& network);
std::string NodeText(const IpxNode& node);

}  // namespace tools
