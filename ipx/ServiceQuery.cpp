#include "ipx/ServiceQuery.h"

#include <cstring>

#include "ipx/IpxFrame.h"

namespace ipx {

namespace {

constexpr std::uint8_t kPacketTypePep = 4;  // what SAP senders put there

void PutBigEndian16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value);
}

}  // namespace

void BuildServiceQuery(const std::uint8_t* sourceNode, std::uint8_t (&packet)[kServiceQueryLength]) {
    static_assert(kServiceQueryLength == kIpxHeaderLength + 4);
    std::memset(packet, 0, sizeof packet);
    PutBigEndian16(packet + 0, 0xFFFF);  // no checksum
    PutBigEndian16(packet + 2, static_cast<std::uint16_t>(kServiceQueryLength));
    packet[5] = kPacketTypePep;
    // Destination: network 0 (this one), every node, the SAP socket.
    std::memset(packet + 10, 0xFF, 6);
    PutBigEndian16(packet + 16, kSapSocket);
    // Source: network 0, our node, the SAP socket, where the answers come.
    std::memcpy(packet + 22, sourceNode, 6);
    PutBigEndian16(packet + 28, kSapSocket);
    PutBigEndian16(packet + 30, kSapGeneralServiceQuery);
    PutBigEndian16(packet + 32, kAllServiceTypes);
}

}  // namespace ipx
