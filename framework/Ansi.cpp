/*
 * Converts between 8-bit Windows-1252 text and QString, one character per byte. Decoding goes
 * through codepage::Windows1252ToUnicode and substitutes U+FFFD for unassigned bytes. Encoding
 * maps each UTF-16 unit back, writing '?' for any character the code page lacks.
 */
#include "framework/Ansi.h"

#include "codepage/Windows1252.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;

char16_t Decode(unsigned char c, bool displayLine) {
    const std::optional<char16_t> u = codepage::Windows1252ToUnicode(c);
    if (!u)
        return kReplacement;
    // Display lines also replace C0 control bytes and DEL, so a stray tab or newline cannot break
    // a one-line label.
    if (displayLine && (c < 0x20 || c == 0x7F)) {
        return kReplacement;
    }
    return *u;
}

QString Convert(std::string_view text, bool displayLine) {
    // The result always has one QChar per input byte, so it is allocated uninitialised and then
    // filled in place.
    QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* p = out.data();
    for (unsigned char c : text) {
        *p++ = QChar(Decode(c, displayLine));
    }
    return out;
}

}  // namespace

namespace afx {

QString AnsiToQString(std::string_view text) { return Convert(text, false); }

QString AnsiToDisplayLine(std::string_view text) { return Convert(text, true); }

std::string QStringToAnsi(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (QChar ch : text) {
        const std::optional<unsigned char> byte = codepage::UnicodeToWindows1252(ch.unicode());
        // Works one UTF-16 unit at a time, so a character outside the basic plane, stored as a
        // surrogate pair, becomes two '?' bytes.
        out.push_back(byte ? static_cast<char>(*byte) : '?');
    }
    return out;
}

}  // namespace afx
