#pragma once

#include <string>

// zorvik-monitor, the real program: the storm through --transport file: with
// the events to /dev/null, side by side with the libpcap floor in rounds
// (monitor.floor_datagrams_per_s, monitor.datagrams_per_s,
// monitor.floor_ratio); the memory a tracked service costs at 1,000,000 of
// them (monitor.bytes_per_service); and how long a hops-16 announcement
// takes from the network to its `down` line (monitor.down_latency_ms).
void MeasureMonitorAgainstFloor(const std::string& monitor, const std::string& capture);
void MeasureMonitorMemory(const std::string& monitor, const std::string& dir, long services);
void MeasureMonitorLatency(const std::string& monitor, const std::string& dir);
