#pragma once

// The program's one case fold: ASCII only, the letters A to Z to a to z, every
// other byte as it is (whatever the locale; names on the wire are 8-bit text).

#include <cstdint>
#include <string_view>

namespace util {

inline char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Eight bytes at once: each byte from 'A' to 'Z' gets its 0x20 bit.
inline std::uint64_t FoldAsciiWord(std::uint64_t x) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    const std::uint64_t low7 = x & (0x7F * kOnes);
    const std::uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;
    const std::uint64_t pastZ = low7 + (0x80 - 'Z' - 1) * kOnes;
    const std::uint64_t upper = atLeastA & ~pastZ & ~x & (0x80 * kOnes);
    return x | (upper >> 2);
}

// True when the texts are equal but for the case of A to Z. Inline: the
// service table's name set asks it for every entry of every datagram.
inline bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    if (a == b)
        return true;  // the usual case: the same name advertised again
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

// Case-insensitive ordering of 8-bit texts: A-Z fold to a-z, then bytes compare
// as unsigned values. So the punctuation between 'Z' and 'a' ([ \ ] ^ _ `)
// sorts before every letter: "A_B" < "AAB".
int CompareNoCase(std::string_view a, std::string_view b);

}  // namespace util
