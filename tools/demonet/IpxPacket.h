#pragma once

// The demo network speaks IPX through the companion programs' one encoder.

#include <cstddef>

#include "tools/common/IpxWire.h"

namespace demonet {

using tools::IpxEndpoint;
using tools::IpxHeader;
using tools::IpxNetwork;
using tools::IpxNode;
using tools::kBroadcastNode;
using tools::kEchoSocket;
using tools::kIpxHeaderSize;
using tools::kPacketTypePep;
using tools::kPacketTypeUnknown;
using tools::kSapSocket;
using tools::NetworkText;
using tools::NodeText;
using tools::ReadIpxHeader;
using tools::WriteIpxHeader;

// The DOSBox IPX-over-UDP tunnel carries one whole IPX packet per UDP payload.
inline constexpr std::size_t kTunnelMaxDatagram = 1424;  // the hub cuts anything longer

}  // namespace demonet
