#pragma once

// The one SAP query the library sends: a General Service Query for every
// service type, as an IPX packet to every node of the local network on the
// SAP socket. Servers answer it with a General Service Response to the
// querier's address, so it comes from the SAP socket of the sending node.

#include <cstddef>
#include <cstdint>

#include "ipx/IpxHeader.h"

namespace ipx {

inline constexpr std::uint16_t kSapGeneralServiceQuery = 1;
inline constexpr std::uint16_t kAllServiceTypes = 0xFFFF;
// The IPX header, then the operation and the service type.
inline constexpr std::size_t kServiceQueryLength = kIpxHeaderSize + 4;

// Writes the whole packet, header first, with sourceNode (6 bytes) as the
// sender on network 0 (this network).
void BuildServiceQuery(const std::uint8_t* sourceNode, std::uint8_t (&packet)[kServiceQueryLength]);

}  // namespace ipx
