#pragma once

#include <span>
#include <string>
#include <string_view>

#include "sap/ServiceItem.h"

namespace report {

enum class ReportFormat { Log, Csv, Json };

// The format for a --format value, false for an unknown one.
bool ReportFormatFromName(std::string_view name, ReportFormat& format);

// A header row (name,type,address,hops), then one row per service, CR LF
// after each row as RFC 4180 has it. Type as four hex digits as in the window
// and the report, hops in decimal. A field holding a comma, a quote, CR or LF
// is quoted, its quotes doubled.
std::string FormatCsv(std::span<const sap::ServiceItem* const> rows);

// An array with one object per service: name and address as strings, type
// and hops as numbers. Always valid JSON: control characters, quotes and
// backslashes are escaped, high bytes decoded as in tools::Windows1252ToUtf8.
std::string FormatJson(std::span<const sap::ServiceItem* const> rows);

}  // namespace report
