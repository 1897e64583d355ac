#include "ipx/ServiceQuery.h"

#include <algorithm>

#include "ipx/IpxHeader.h"
#include "util/BigEndian.h"

namespace ipx {

void BuildServiceQuery(const std::uint8_t* sourceNode, std::uint8_t (&packet)[kServiceQueryLength]) {
    IpxHeader header;
    header.length = static_cast<std::uint16_t>(kServiceQueryLength);
    header.packetType = kPacketTypePep;  // what SAP senders put there
    // To network 0 (this one), every node, the SAP socket; from our node's SAP
    // socket, where the answers come.
    header.destination.node = kBroadcastNode;
    header.destination.socket = kSapSocket;
    std::copy_n(sourceNode, header.source.node.size(), header.source.node.begin());
    header.source.socket = kSapSocket;
    WriteIpxHeader(header, std::span<std::uint8_t, kIpxHeaderSize>(packet, kIpxHeaderSize));
    util::WriteBigEndian16(packet + kIpxHeaderSize, kSapGeneralServiceQuery);
    util::WriteBigEndian16(packet + kIpxHeaderSize + 2, kAllServiceTypes);
}

}  // namespace ipx
