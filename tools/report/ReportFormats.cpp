#include "tools/report/ReportFormats.h"

#include <cstdio>

#include "codepage/Windows1252.h"

namespace report {

namespace {

// An unassigned byte keeps its own value (a C1 control).
char16_t Decode(unsigned char byte) { return codepage::Windows1252ToUnicode(byte).value_or(byte); }

void AppendUtf8(std::string& out, char16_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

std::string TypeHex(std::uint32_t type) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(type));
    return text;
}

void AppendCsvField(std::string& out, std::string_view text) {
    const std::string utf8 = Windows1252ToUtf8(text);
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

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char byte : text) {
        const char16_t u = Decode(byte);
        switch (u) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Every control character, C1 included, as an escape: the
            // output stays one readable line per service.
            if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(u));
                out += escape;
            } else {
                AppendUtf8(out, u);
            }
        }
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

std::string Windows1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char byte : text)
        AppendUtf8(out, Decode(byte));
    return out;
}

std::string FormatCsv(std::span<const ServiceItem* const> rows) {
    std::string out = "name,type,address,hops\r\n";
    for (const ServiceItem* item : rows) {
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

std::string FormatJson(std::span<const ServiceItem* const> rows) {
    std::string out = "[";
    bool first = true;
    for (const ServiceItem* item : rows) {
        if (!item)
            continue;
        out += first ? "\n  {\"name\": " : ",\n  {\"name\": ";
        first = false;
        AppendJsonString(out, item->name);
        out += ", \"type\": " + std::to_string(item->type) + ", \"address\": ";
        AppendJsonString(out, item->address);
        out += ", \"hops\": " + std::to_string(item->hops) + "}";
    }
    out += first ? "]\n" : "\n]\n";
    return out;
}

}  // namespace report
