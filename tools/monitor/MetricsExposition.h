#pragma once

// The monitor's metrics in Prometheus's text exposition format (version
// 0.0.4): one series per tracked service and the monitor's own counters.

#include <string>
#include <string_view>

#include "tools/monitor/MetricsSnapshot.h"

namespace monitor {

// The Content-Type header of the exposition.
inline constexpr std::string_view kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

// Appends the exposition of the snapshot to out. Names are 8-bit text read as
// Windows-1252, written as UTF-8; a label value escapes backslash, double
// quote and line feed as the format requires and carries every other
// character as it is.
void AppendExposition(const MetricsSnapshot& snapshot, std::string& out);

// A label value as the format writes it between its quotes: backslash,
// double quote and line feed escaped. The text must already be UTF-8.
void AppendLabelValue(std::string_view utf8, std::string& out);

}  // namespace monitor
