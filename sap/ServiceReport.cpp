/*
 * Formats the service list as a fixed-width text report and streams it to a sink. WriteReport puts
 * out the header, the rule, one line per record and the closing count, building each line in a
 * stack buffer with snprintf. FormatLine first copies the name and address through Printable,
 * which cuts each to its column and masks control bytes. FormatReport and FormatReportLine run the
 * same code into a string.
 */
#include "sap/ServiceReport.h"

#include <algorithm>
#include <cstdio>

namespace sap {

namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kRule =
    "------------------------------------------------   ----    "
    "-------------------------    ----";
constexpr std::size_t kLineSize = 256;  // the longest line is 94 characters
constexpr std::size_t kNameWidth = 47;
constexpr std::size_t kAddressWidth = 26;

// At most width bytes of text, with control bytes (a CR or LF above all, which
// would break the report's lines) written as '.'. Bytes above 0x7F are
// ordinary 8-bit text.
template <std::size_t N>
const char* Printable(std::string_view text, char (&out)[N]) {
    static_assert(N > 0);
    // The last byte of out is kept for the NUL, so a 48-byte buffer yields at most 47 characters,
    // the width of the name column.
    const std::size_t length = std::min(text.size(), N - 1);
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        out[i] = byte < 0x20 || byte == 0x7F ? '.' : text[i];
    }
    out[length] = '\0';
    return out;
}

std::string_view FormatLine(const ServiceItem& item, char (&line)[kLineSize]) {
    char name[kNameWidth + 1];
    char address[kAddressWidth + 1];
    // Example: name "FS1", type 4 and hops 1 give "FS1" padded to 47, four spaces, "0004", four
    // spaces, the padded address, four spaces and "01".
    const int length = std::snprintf(line, sizeof line, "%-47.47s    %04X    %-26.26s    %02d",
                                     Printable(item.name, name), static_cast<unsigned>(item.type),
                                     Printable(item.address, address), static_cast<int>(item.hops));
    // snprintf returns the length it wanted, or a negative value on error. Clamping to 0..255
    // keeps the view inside the buffer either way.
    return {line, static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(sizeof line) - 1))};
}

class StringSink final : public ReportSink {
public:
    explicit StringSink(std::string& out) : m_out(out) {}
    bool Put(std::string_view bytes) override {
        m_out.append(bytes);
        return true;
    }

private:
    std::string& m_out;
};

}  // namespace

bool WriteReport(ReportSink& sink, int rowCount, const RecordAtRow& recordAt, int serviceCount) {
    char line[kLineSize];
    int length = std::snprintf(line, sizeof line, "%-47.47s    Type    %-26.26s    Hops", "Service SAP Name",
                               "Service SAP Address");
    if (!sink.Put({line, static_cast<std::size_t>(length)}) || !sink.Put(kLineBreak) || !sink.Put(kRule) ||
        !sink.Put(kLineBreak))
        return false;
    for (int row = 0; row < rowCount; ++row) {
        const ServiceItem* item = recordAt(row);
        // Rows without a record are left out of the lines but not of the closing count, which
        // comes from serviceCount.
        if (!item)
            continue;
        if (!sink.Put(FormatLine(*item, line)) || !sink.Put(kLineBreak))
            return false;
    }
    length = std::snprintf(line, sizeof line, "Object Count: %d", serviceCount);
    return sink.Put(kLineBreak) && sink.Put(kLineBreak) && sink.Put({line, static_cast<std::size_t>(length)});
}

std::string FormatReportLine(const ServiceItem& item) {
    char line[kLineSize];
    return std::string(FormatLine(item, line));
}

std::string FormatReport(std::span<const ServiceItem* const> rows, int serviceCount) {
    std::string report;
    // About 96 bytes per row: a data line of up to 94 characters plus its CR LF.
    report.reserve(200 + rows.size() * 96);
    StringSink sink(report);
    WriteReport(
        sink, static_cast<int>(rows.size()), [rows](int row) { return rows[static_cast<std::size_t>(row)]; },
        serviceCount);
    return report;
}

}  // namespace sap
