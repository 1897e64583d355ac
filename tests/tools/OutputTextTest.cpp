// The text helpers every companion program writes names with: UTF-8 from the
// program's code page, JSON strings, and text that is safe on a terminal.

#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tools/common/JsonString.h"
#include "tools/common/OutputText.h"

namespace {

// The code points of UTF-8 text; a character that is not valid UTF-8 fails the test.
std::u32string CodePoints(std::string_view text) {
    std::u32string points;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = 0;
        const std::size_t at = pos;
        EXPECT_TRUE(tools::NextUtf8(text, pos, c)) << "invalid UTF-8 at byte " << at;
        points += c;
    }
    return points;
}

TEST(OutputText, EveryByteOfANameReachesATerminalAsAPrintableCharacter) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::string name(1, static_cast<char>(byte));
        const std::string shown = tools::Windows1252ToTerminalUtf8(name);
        const std::u32string points = CodePoints(shown);
        ASSERT_EQ(points.size(), 1u) << byte;
        EXPECT_FALSE(tools::IsControlCharacter(points[0])) << byte;
        const bool control = byte < 0x20 || byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F ||
                             byte == 0x90 || byte == 0x9D;
        // The rest read as the code page has them, as the lossless form does.
        if (control)
            EXPECT_EQ(shown, tools::kReplacementUtf8) << byte;
        else
            EXPECT_EQ(shown, tools::Windows1252ToUtf8(name)) << byte;
    }
    EXPECT_EQ(tools::Windows1252ToUtf8("caf\xE9 \x80\x9B\x81"),
              "caf\xC3\xA9 \xE2\x82\xAC\xE2\x80\xBA\xC2\x81");
    EXPECT_EQ(tools::Windows1252ToTerminalUtf8("\x1B]0;pwned\x07\x1B[8mFS"),
              "\xEF\xBF\xBD]0;pwned\xEF\xBF\xBD\xEF\xBF\xBD[8mFS");
}

TEST(OutputText, TextFromOutsideKeepsItsCharactersAndLosesWhatATerminalWouldObey) {
    const struct {
        const char* what;
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"ASCII and UTF-8 of every length", "eth0 caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8",
         "eth0 caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8"},
        {"C0 and DEL", "a\x1B[2Jb\x7F", "a\xEF\xBF\xBD[2Jb\xEF\xBF\xBD"},
        {"C1 in UTF-8 (CSI)",
         "a\xC2\x9B"
         "8m",
         "a\xEF\xBF\xBD"
         "8m"},
        {"a raw C1 byte",
         "a\x9B"
         "8m",
         "a\xEF\xBF\xBD"
         "8m"},
        {"overlong", "\xC0\xAF\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate and beyond U+10FFFF", "\xED\xA0\x80|\xF4\x90\x80\x80",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut short at the end", "ok\xE2\x82", "ok\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"right-to-left override and line separator",
         "a\xE2\x80\xAE"
         "b\xE2\x80\xA8"
         "c",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tools::Utf8ToTerminalUtf8(c.in), c.out) << c.what;
}

TEST(JsonString, EscapesWhatJsonRequiresAndEveryControlCharacter) {
    const struct {
        std::string_view name;
        const char* json;
    } cases[] = {
        {"FS1", "\"FS1\""},
        {"say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
        {"CR\rLF\nTAB\t", "\"CR\\rLF\\nTAB\\t\""},
        {std::string_view("\x00\x1B]0;t\x07\x7F", 8), "\"\\u0000\\u001B]0;t\\u0007\\u007F\""},
        // 0x9B is a character in the code page (U+203A); the unassigned bytes are C1 controls.
        {"\x9B\x81\x8D\x8F\x90\x9D", "\"\xE2\x80\xBA\\u0081\\u008D\\u008F\\u0090\\u009D\""},
        {"caf\xE9 \x80\xFF", "\"caf\xC3\xA9 \xE2\x82\xAC\xC3\xBF\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tools::JsonString(c.name), c.json) << c.json;

    // Text that should be UTF-8: kept where valid, U+FFFD where not, controls escaped.
    std::string out;
    tools::AppendJsonUtf8String(out, "caf\xC3\xA9\xC2\x9B\xFF\"\x1B");
    EXPECT_EQ(out, "\"caf\xC3\xA9\\u009B\xEF\xBF\xBD\\\"\\u001B\"");
}

}  // namespace
