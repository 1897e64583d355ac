#include "sap/SapDatagram.h"

#include <cstdio>
#include <cstring>

namespace sap {

std::size_t WholeSlots(std::size_t payloadLength) {
    if (payloadLength < kOperationSize)
        return 0;
    const std::size_t whole = (payloadLength - kOperationSize) / kSlotSize;
    return whole < kSlotCount ? whole : kSlotCount;
}

void ClearCutSlots(std::uint8_t* buffer, std::size_t payloadLength) {
    const std::size_t kept = kOperationSize + WholeSlots(payloadLength) * kSlotSize;
    std::memset(buffer + kept, 0, kReceiveBufferSize - kept);
}

std::string TypeText(std::uint16_t type) {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", type);
    return text;
}

std::string AddressText(const SapEntry& entry) {
    char text[kAddressTextLength + 1];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X:%02X%02X%02X%02X%02X%02X:%04X", entry.network[0],
                  entry.network[1], entry.network[2], entry.network[3], entry.node[0], entry.node[1],
                  entry.node[2], entry.node[3], entry.node[4], entry.node[5], entry.socket);
    return std::string(text, kAddressTextLength);
}

std::string HopsText(std::uint16_t hops) { return std::to_string(hops); }

}  // namespace sap
