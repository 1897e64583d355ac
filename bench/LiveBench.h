#pragma once

#include <string>

// Live capture under a burst (root only; prints why it skips otherwise):
// moves the bench into a private network namespace with a veth pair, sends
// 40,000 SAP responses with a distinct name in every entry at top speed from
// a child process, and captures them at the other end at the same time with
// tcpdump (the floor), with zorvik-report (found in programFolder) and with the
// real main window (offscreen), both through the capture helper. Prints
// live.pps, live.tcpdump_frames, live.tcpdump_kernel_drops,
// live.report.services_ratio, live.report.kernel_drops and
// live.program.services_ratio. Leaves the bench in the namespace: run it last.
void MeasureLiveBurst(const std::string& programFolder);
