#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/report/ReportFormats.h"

namespace report {

// More distinct services than a real network advertises, few enough that
// storing them stays within tens of megabytes.
inline constexpr int kDefaultMaxServices = 65536;

// What the command line asks for. An empty output or "-" means standard output.
struct ReportOptions {
    std::optional<double> durationSeconds;
    std::optional<std::string> transport;  // replaces TOLVSIPX for this run
    int sortColumn = -1;                   // -1: gathering order (newest first)
    std::string output = "-";
    ReportFormat format = ReportFormat::Log;
    int maxServices = kDefaultMaxServices;  // services stored; later ones are counted only
    bool help = false;
    bool version = false;
};

// False with a one-line reason in error for anything unknown, missing or malformed.
bool ParseReportOptions(const std::vector<std::string>& args, ReportOptions& options, std::string& error);

// The sort column for a --sort value (name 0, type 1, address 2, hops 3), or -1.
int SortColumnFromName(const std::string& name);

// What a --transport or TOLVSIPX value may be, for messages.
inline constexpr const char* kTransportForms =
    "eth:IFNAME, eth:any, file:PATH, replay:PATH or dosbox:HOST[:PORT]";

const char* ReportUsage();

}  // namespace report
