#pragma once

// The SAP packet as it goes on the wire, in one place: the operations and
// the 64-byte service entry (type, name, address, hops) that
// the decoder reads and the companion programs and tests write.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sap {

// One service entry, decoded or to be encoded.
struct SapEntry {
    std::string_view name;  // decoded: points into the slot
    std::uint16_t type = 0;
    std::uint16_t hops = 0;
    std::array<std::uint8_t, 4> network{};
    std::array<std::uint8_t, 6> node{};
    std::uint16_t socket = 0;
};

// The operation word that starts every SAP packet.
inline constexpr std::uint16_t kSapGeneralQuery = 1;
inline constexpr std::uint16_t kSapGeneralResponse = 2;
inline constexpr std::uint16_t kSapNearestQuery = 3;
inline constexpr std::uint16_t kSapNearestResponse = 4;
// The service type of a query that asks for every type.
inline constexpr std::uint16_t kSapAllTypes = 0xFFFF;
inline constexpr std::size_t kOperationSize = 2;

// A response holds up to seven entries (slots) after the operation word.
inline constexpr std::size_t kSlotSize = 64;
inline constexpr std::size_t kSlotCount = 7;

// Field offsets and sizes within one entry; numbers are big-endian.
inline constexpr std::size_t kTypeOffset = 0;
inline constexpr std::size_t kNameOffset = 2;
inline constexpr std::size_t kNameFieldSize = 48;
inline constexpr std::size_t kNetworkOffset = 50;
inline constexpr std::size_t kNodeOffset = 54;
inline constexpr std::size_t kSocketOffset = 60;
inline constexpr std::size_t kHopsOffset = 62;

static_assert(kHopsOffset + 2 == kSlotSize);

// Start of slot k (0 to 6) after the operation word.
inline const std::uint8_t* SlotAt(const std::uint8_t* packet, std::size_t k) {
    return packet + kOperationSize + k * kSlotSize;
}
inline std::uint8_t* SlotAt(std::uint8_t* packet, std::size_t k) {
    return packet + kOperationSize + k * kSlotSize;
}

// The name field of a slot, up to its first NUL and never past the field.
std::string_view SlotName(const std::uint8_t* slot);

SapEntry DecodeSlot(const std::uint8_t* slot);

// Writes all 64 bytes of a slot. The name fills at most the 48-byte field and
// is NUL-padded; a caller that wants a terminating NUL keeps it to 47 bytes (a
// 48-byte name is what a hostile sender puts there).
void EncodeSlot(const SapEntry& entry, std::uint8_t* slot);

}  // namespace sap
