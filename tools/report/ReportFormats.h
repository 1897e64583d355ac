#pragma once

#include <span>
#include <string>
#include <string_view>

#include "sap/ServiceItem.h"

namespace report {

enum class ReportFormat { Log, Csv, Json };

// The format for a --format value, false for an unknown one.
bool ReportFormatFromName(std::string_view name, ReportFormat& format);

// A header row (name,type,address,hops,type_name), then one row per service,
// CR LF after each row as RFC 4180 has it. Type as four hex digits as in the
// window and the report, hops in decimal, type_name the type in words (empty
// for a type without a well-known name). Names as UTF-8 (read as
// Windows-1252), every control character in them (C0, DEL, C1) as U+FFFD, so
// that the text is safe on a terminal and each row one line. A field holding
// a comma or a quote is quoted, its quotes doubled.
std::string FormatCsv(std::span<const sap::ServiceItem* const> rows);

// An array with one object per service: name, type (four hex digits, as a
// string), type_name (null for a type without a well-known name), address
// (network:node:socket), network, node, socket (hex digits, as strings) and
// hops (a number). Always valid JSON: quotes, backslashes and every control
// character are escaped, high bytes read as Windows-1252, as UTF-8.
std::string FormatJson(std::span<const sap::ServiceItem* const> rows);

// The fixed-width report made fit to read as it comes (a terminal, a pipe):
// bytes 0x80 to 0x9F, which an 8-bit terminal takes as control characters,
// as '.', like the control bytes the report already writes so, and a line
// break after the last line.
std::string ReportForReading(std::string report);

// The report in the format; for a stream (see ReportOutput::IsStream) the
// log as ReportForReading makes it. CSV and JSON are the same either way.
std::string FormatReportAs(ReportFormat format, std::span<const sap::ServiceItem* const> rows,
                           int serviceCount, bool stream);

}  // namespace report
