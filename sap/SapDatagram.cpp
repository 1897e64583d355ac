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
    // Written digit by digit rather than by snprintf, as are the type and the
    // hops: every new row of a storm formats all three, and printf's passes
    // made this one alone 5,460 instructions instead of 316 (callgrind,
    // `zorvik-bench --only program`).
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
