#include "tools/common/JsonString.h"

#include "codepage/Windows1252.h"
#include "tools/common/OutputText.h"

namespace tools {

namespace {

void AppendJsonCharacter(std::string& out, char32_t c) {
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        break;
    }
    // Every control character as an escape, C1 and DEL included though JSON
    // would allow them raw: a reader that prints the line prints no control.
    if (IsControlCharacter(c)) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\u00";
        out += kHex[(c >> 4) & 0xF];
        out += kHex[c & 0xF];
        return;
    }
    AppendUtf8(out, c);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view windows1252) {
    out += '"';
    for (unsigned char byte : windows1252)
        AppendJsonCharacter(out, codepage::Windows1252ToUnicode(byte).value_or(byte));
    out += '"';
}

void AppendJsonUtf8String(std::string& out, std::string_view utf8) {
    out += '"';
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c = 0;
        if (NextUtf8(utf8, pos, c))
            AppendJsonCharacter(out, c);
        else
            out += kReplacementUtf8;
    }
    out += '"';
}

std::string JsonString(std::string_view windows1252) {
    std::string out;
    AppendJsonString(out, windows1252);
    return out;
}

}  // namespace tools
