#pragma once

// The code page of every 8-bit text the program handles (service names,
// addresses, the report): Windows-1252. One table, shared by the window's
// display and the report command's UTF-8 formats.

#include <optional>

namespace codepage {

// The character a byte stands for, or nothing for the five bytes the code page
// leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D). Control bytes map to
// themselves; callers decide how to show them.
std::optional<char16_t> Windows1252ToUnicode(unsigned char byte);

// The byte for a character, or nothing when the code page lacks it.
std::optional<unsigned char> UnicodeToWindows1252(char16_t character);

}  // namespace codepage
