/*
 * Converts single bytes between Windows-1252 and UTF-16 code units. Both directions pass the ASCII
 * and 0xA0 to 0xFF ranges through unchanged and use one 32-entry table only for the range 0x80 to
 * 0x9F.
 */
#include "codepage/Windows1252.h"

namespace codepage {

namespace {

// 0x80 to 0x9F, the only bytes that differ from Latin-1; 0 marks an unassigned byte.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

std::optional<char16_t> Windows1252ToUnicode(unsigned char byte) {
    if (byte < 0x80 || byte > 0x9F)
        return byte;
    const char16_t character = kHigh[byte - 0x80];
    // A zero entry marks an unassigned byte, so zero is never returned as a character from the
    // table.
    if (character == 0)
        return std::nullopt;
    return character;
}

std::optional<unsigned char> UnicodeToWindows1252(char16_t character) {
    // Characters 0x80 to 0x9F are not passed through, because those bytes stand for other
    // characters here. The table is searched instead, and a match at index i gives byte 0x80 + i.
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF))
        return static_cast<unsigned char>(character);
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == character)
            return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

}  // namespace codepage
