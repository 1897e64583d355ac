#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/demonet/IpxPacket.h"

namespace demonet {

using tools::kSapGeneralResponse;
inline constexpr std::size_t kSapEntriesPerDatagram = sap::kSlotCount;
inline constexpr std::uint16_t kSapHopsUnreachable = 16;
using tools::kSapAllTypes;
using tools::kSapNearestResponse;

// One advertised service as it goes on the wire.
struct SapEntry {
    std::uint16_t type = 0;
    std::string name;  // at most 47 characters; NUL-padded to 48 on the wire
    IpxEndpoint address;
    std::uint16_t hops = 0;
};

// Builds the SAP general responses that advertise entries from source as
// broadcasts on the SAP socket: complete IPX packets, seven entries at most each.
std::vector<std::vector<std::uint8_t>> BuildSapGeneralResponses(const IpxEndpoint& source,
                                                                std::span<const SapEntry> entries);

// The same, as the answer to one querier: to destination, with the
// operation given (general response 2, or nearest response 4).
std::vector<std::vector<std::uint8_t>> BuildSapResponses(const IpxEndpoint& source,
                                                         const IpxEndpoint& destination,
                                                         std::uint16_t operation,
                                                         std::span<const SapEntry> entries);

}  // namespace demonet
