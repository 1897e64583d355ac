#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace monitor {

struct MonitorOptions {
    std::optional<std::string> transport;  // --transport; else the TOLVSIPX variable
    std::optional<std::string> listen;     // --listen HOST:PORT, as given
    std::string events = "-";              // --events FILE, or - for standard output
    double agingSeconds = 180;
    std::uint64_t maxServices = 65536;
    bool query = false;
    std::optional<double> durationSeconds;
    bool help = false;
    bool version = false;
};

// false: error says what is wrong with the arguments.
bool ParseMonitorOptions(const std::vector<std::string>& args, MonitorOptions& options, std::string& error);

const char* MonitorUsage();

}  // namespace monitor
