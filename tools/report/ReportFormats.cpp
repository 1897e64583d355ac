/*
 * Renders the gathered services as the fixed-width log, CSV or JSON, and maps --format names to
 * ReportFormat. FormatReportAs dispatches by format; CSV and JSON walk the rows once, skipping
 * null entries, and build one string. The log comes from sap::FormatReport and, for a stream, goes
 * through ReportForReading. SplitAddress breaks the colon-separated address into the separate JSON
 * fields.
 */
#include "tools/report/ReportFormats.h"

#include <cstdio>

#include "sap/ServiceReport.h"
#include "sap/ServiceTypeNames.h"
#include "tools/common/JsonString.h"
#include "tools/common/OutputText.h"

namespace report {

namespace {

std::string TypeHex(std::uint32_t type) {
    char text[16];
    // At least four hex digits, more when needed: type 0x4 gives "0004", 0x12345 gives "12345".
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(type));
    return text;
}

void AppendCsvField(std::string& out, std::string_view utf8) {
    // Only a comma or a quote calls for quoting; a,"b is written as "a,""b".
    if (utf8.find_first_of(",\"") == std::string_view::npos) {
        out += utf8;
        return;
    }
    out += '"';
    for (char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// The address's parts, as the address text holds them: "NNNNNNNN:NNNNNNNNNNNN:SSSS".
struct AddressParts {
    std::string_view network, node, socket;
};

AddressParts SplitAddress(std::string_view address) {
    AddressParts parts;
    const std::size_t first = address.find(':');
    // With no first colon, npos carries through so the address counts as having no parts.
    const std::size_t second = first == std::string_view::npos ? first : address.find(':', first + 1);
    // Fewer than two colons leaves all three parts empty; "a:b:c:d" gives network a, node b,
    // socket "c:d".
    if (second == std::string_view::npos)
        return parts;
    parts.network = address.substr(0, first);
    parts.node = address.substr(first + 1, second - first - 1);
    parts.socket = address.substr(second + 1);
    return parts;
}

}  // namespace

bool ReportFormatFromName(std::string_view name, ReportFormat& format) {
    if (name == "log")
        format = ReportFormat::Log;
    else if (name == "csv")
        format = ReportFormat::Csv;
    else if (name == "json")
        format = ReportFormat::Json;
    else
        return false;
    return true;
}

std::string FormatCsv(std::span<const sap::ServiceItem* const> rows) {
    std::string out = "name,type,address,hops,type_name\r\n";
    for (const sap::ServiceItem* item : rows) {
        // Null entries are skipped, so the row count may be less than rows.size().
        if (!item)
            continue;
        AppendCsvField(out, tools::Windows1252ToTerminalUtf8(item->name));
        out += ',';
        out += TypeHex(item->type);
        out += ',';
        AppendCsvField(out, tools::Windows1252ToTerminalUtf8(item->address));
        out += ',';
        out += std::to_string(item->hops);
        out += ',';
        AppendCsvField(out, sap::ServiceTypeName(item->type));
        out += "\r\n";
    }
    return out;
}

std::string FormatJson(std::span<const sap::ServiceItem* const> rows) {
    std::string out = "[";
    bool first = true;
    for (const sap::ServiceItem* item : rows) {
        if (!item)
            continue;
        // Only objects after the first are preceded by a comma.
        out += first ? "\n  {\"name\": " : ",\n  {\"name\": ";
        first = false;
        tools::AppendJsonString(out, item->name);
        out += ", \"type\": ";
        tools::AppendJsonString(out, TypeHex(item->type));
        out += ", \"type_name\": ";
        const std::string_view typeName = sap::ServiceTypeName(item->type);
        // A type with no known name is null rather than an empty string.
        if (typeName.empty())
            out += "null";
        else
            tools::AppendJsonString(out, typeName);
        const AddressParts parts = SplitAddress(item->address);
        out += ", \"address\": ";
        tools::AppendJsonString(out, item->address);
        out += ", \"network\": ";
        tools::AppendJsonString(out, parts.network);
        out += ", \"node\": ";
        tools::AppendJsonString(out, parts.node);
        out += ", \"socket\": ";
        tools::AppendJsonString(out, parts.socket);
        out += ", \"hops\": " + std::to_string(item->hops) + "}";
    }
    // No rows gives "[]\n"; otherwise the closing bracket stands on its own line.
    out += first ? "]\n" : "\n]\n";
    return out;
}

std::string ReportForReading(std::string report) {
    for (char& c : report) {
        const auto byte = static_cast<unsigned char>(c);
        // CR and LF survive so the line layout stays; other C0 bytes, DEL and 0x80 to 0x9F become
        // '.', e.g. 0x85.
        if ((byte < 0x20 && c != '\r' && c != '\n') || (byte >= 0x7F && byte <= 0x9F))
            c = '.';
    }
    report += "\r\n";
    return report;
}

std::string FormatReportAs(ReportFormat format, std::span<const sap::ServiceItem* const> rows,
                           int serviceCount, bool stream) {
    switch (format) {
    case ReportFormat::Csv:
        return FormatCsv(rows);
    case ReportFormat::Json:
        return FormatJson(rows);
    case ReportFormat::Log:
        break;
    }
    // serviceCount reaches only the log; CSV and JSON ignore it.
    std::string report = sap::FormatReport(rows, serviceCount);
    return stream ? ReportForReading(std::move(report)) : report;
}

}  // namespace report
