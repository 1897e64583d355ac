#include "tools/report/ReportFormats.h"

#include <cstdio>

#include "tools/common/JsonString.h"
#include "tools/common/OutputText.h"

namespace report {

namespace {

std::string TypeHex(std::uint32_t type) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(type));
    return text;
}

void AppendCsvField(std::string& out, std::string_view text) {
    const std::string utf8 = tools::Windows1252ToUtf8(text);
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) {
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
    std::string out = "name,type,address,hops\r\n";
    for (const sap::ServiceItem* item : rows) {
        if (!item)
            continue;
        AppendCsvField(out, item->name);
        out += ',';
        out += TypeHex(item->type);
        out += ',';
        AppendCsvField(out, item->address);
        out += ',';
        out += std::to_string(item->hops);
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
        out += first ? "\n  {\"name\": " : ",\n  {\"name\": ";
        first = false;
        tools::AppendJsonString(out, item->name);
        out += ", \"type\": " + std::to_string(item->type) + ", \"address\": ";
        tools::AppendJsonString(out, item->address);
        out += ", \"hops\": " + std::to_string(item->hops) + "}";
    }
    out += first ? "]\n" : "\n]\n";
    return out;
}

}  // namespace report
