#include "sap/SapDatagram.h"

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

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The lowest `digits` hexadecimal digits of value, upper case, zero-padded.
std::string HexDigits(unsigned value, std::size_t digits) {
    std::string text(digits, '0');
    for (std::size_t at = digits; at-- > 0; value >>= 4)
        text[at] = kHexDigits[value & 0x0F];
    return text;
}
}  // namespace

std::string TypeText(std::uint16_t type) { return HexDigits(type, 4); }

std::string AddressText(const SapEntry& entry) {
    // Written digit by digit rather than by snprintf, as is the type: every
    // new service of a storm formats both, in the window's row and in the
    // monitor's "up" line. With snprintf zorvik-monitor keeps up with 0.71 to
    // 0.77 of the storm's floor instead of 0.80 to 0.84 (monitor.floor_ratio),
    // below the 0.8 it must reach; the window with 0.54 to 0.57 instead of 0.60
    // to 0.65 (program.floor_ratio; alternating runs of zorvik-bench, idle
    // machine).
    std::string text(kAddressTextLength, ':');
    std::size_t at = 0;
    const auto put = [&text, &at](std::uint8_t byte) {
        text[at++] = kHexDigits[byte >> 4];
        text[at++] = kHexDigits[byte & 0x0F];
    };
    for (std::uint8_t byte : entry.network)
        put(byte);
    ++at;
    for (std::uint8_t byte : entry.node)
        put(byte);
    ++at;
    put(static_cast<std::uint8_t>(entry.socket >> 8));
    put(static_cast<std::uint8_t>(entry.socket & 0xFF));
    return text;
}

std::string HopsText(std::uint16_t hops) { return std::to_string(hops); }

}  // namespace sap
