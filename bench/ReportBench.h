#pragma once

#include <string>

// zorvik-report under a flood of distinct names (a hostile host or hub
// advertising made-up services): its peak resident memory with the default
// --max-services and with a limit above the flood, and the count of services
// it left out. Prints report.flood_services, report.peak_resident_bytes (the
// default limit), report.unlimited_peak_resident_bytes, report.left_out_services.
void MeasureReportUnderFlood(const std::string& report, const std::string& dir, long services);
