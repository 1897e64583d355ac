#pragma once

// Text that a companion program writes for people and scripts: service names
// (8-bit text in the program's code page, Windows-1252) as UTF-8, and the
// control characters that a hostile name may carry kept away from terminals.

#include <cstddef>
#include <string>
#include <string_view>

namespace tools {

// A control character: C0 (U+0000 to U+001F), DEL (U+007F) or C1 (U+0080 to
// U+009F). A terminal acts on these instead of showing them.
constexpr bool IsControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// What stands in for a character that must not reach a terminal: U+FFFD, as
// the window shows it.
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Appends one character as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// Reads the UTF-8 character at pos and moves pos past it. A byte that does not
// start a valid, shortest-form sequence of a character up to U+10FFFF (a
// surrogate is none) gives false and moves pos on by that one byte.
bool NextUtf8(std::string_view text, std::size_t& pos, char32_t& c);

// 8-bit text read as Windows-1252, as UTF-8. The five bytes that code page
// leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+0081 and so on, so
// every byte maps to one character and back. Control characters pass as they
// are: for a JSON string, which escapes them, or for bytes a caller checks.
std::string Windows1252ToUtf8(std::string_view text);

// The same, for a terminal or a file that one may be shown in: every control
// character (C0, DEL and C1; also CR, LF and TAB) becomes U+FFFD, so a
// name cannot move the cursor, set a window title, hide what follows or
// break a line.
std::string Windows1252ToTerminalUtf8(std::string_view text);

// Text that should be UTF-8 but comes from outside (a file name, an interface
// name, a library's message), for a terminal: control characters, bytes that
// are not valid UTF-8 and the characters that reorder or break the lines a
// terminal shows (U+2028, U+2029, the bidirectional overrides and isolates
// U+202A to U+202E and U+2066 to U+2069) each become U+FFFD.
std::string Utf8ToTerminalUtf8(std::string_view text);

}  // namespace tools
