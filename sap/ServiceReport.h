#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "sap/ServiceItem.h"
#include "util/AtomicWrite.h"

namespace sap {

// Takes the report's bytes piece by piece, in order (a file, a pipe, a
// string). False once a write has failed; the writer stops there.
using ReportSink = util::ByteSink;

// The record behind row i (0 is the top row); nullptr rows are skipped.
using RecordAtRow = std::function<const ServiceItem*(int row)>;

// Writes the fixed-width report of rowCount rows, in row order: header, rule,
// one line per row, two empty lines and the closing count. Lines end in CR LF,
// except the last, which ends the file. Each line is formatted in a fixed
// buffer, so writing needs no memory from the heap (a save must still work
// after memory has run out). False when the sink failed.
bool WriteReport(ReportSink& sink, int rowCount, const RecordAtRow& recordAt, int serviceCount);

// The same report as one string.
std::string FormatReport(std::span<const ServiceItem* const> rows, int serviceCount);

// One data line, without its line break.
std::string FormatReportLine(const ServiceItem& item);

}  // namespace sap
