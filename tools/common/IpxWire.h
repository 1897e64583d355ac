#pragma once

// The IPX and SAP wire format as the companion programs (the demo network's
// hub and servers, the capture writer and the storms it builds) name it. The
// layouts themselves have one owner each: ipx/IpxHeader.h and sap/SapWire.h.

#include <cstdint>
#include <string>

#include "ipx/IpxHeader.h"
#include "sap/SapWire.h"

namespace tools {

using ipx::IpxHeader;
using ipx::IpxNetwork;
using ipx::IpxNode;
using ipx::kBroadcastNode;
using ipx::kEchoSocket;
using ipx::kIpxHeaderSize;
using ipx::kPacketTypePep;
using ipx::kPacketTypeUnknown;
using ipx::kSapSocket;
using ipx::ReadIpxHeader;
using ipx::WriteIpxHeader;
using IpxEndpoint = ipx::IpxAddress;

using sap::kSapAllTypes;
using sap::kSapGeneralQuery;
using sap::kSapGeneralResponse;
using sap::kSapNearestQuery;
using sap::kSapNearestResponse;

// "00000010" and "000000000001": the bytes in wire order, upper-case hex.
std::string NetworkText(const IpxNetwork& network);
std::string NodeText(const IpxNode& node);

}  // namespace tools
