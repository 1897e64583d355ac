#pragma once

// Network byte order, read and written in one place.

#include <cstdint>

namespace util {

inline std::uint16_t ReadBigEndian16(const std::uint8_t* in) {
    return static_cast<std::uint16_t>((in[0] << 8) | in[1]);
}

inline void WriteBigEndian16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace util
