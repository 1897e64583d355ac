#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sap/SapWire.h"

namespace sap {

// One SAP datagram payload as the IPX library delivers it: the operation word,
// then seven 64-byte service entry slots.
inline constexpr std::size_t kReceiveBufferSize = 450;
inline constexpr std::size_t kAddressTextLength = 26;

static_assert(kOperationSize + kSlotCount * kSlotSize == kReceiveBufferSize);

// Slots that a datagram payload of this length holds completely, 0 to 7.
std::size_t WholeSlots(std::size_t payloadLength);

// Clears the slots of a received buffer that the datagram does not hold
// completely, so that the scan skips them: in a slot that the datagram ends
// inside, the missing bytes (zero-filled) would make up an address and hops.
void ClearCutSlots(std::uint8_t* buffer, std::size_t payloadLength);

std::string TypeText(std::uint16_t type);        // "%04X"
std::string AddressText(const SapEntry& entry);  // network:node:socket, 26 characters
std::string HopsText(std::uint16_t hops);        // "%d"

}  // namespace sap
