#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gather/SapReceiver.h"
#include "ipx/TolvSipx.h"

namespace tools {
class StopSignal;
}

namespace report {

struct GatherLimits {
    std::optional<double> seconds;  // stop once this long has passed (a file: capture also stops at its end)
};

enum class GatherEnd { Finished, OpenFailed, TransportFailed, OutOfMemory };

struct GatherResult {
    GatherEnd end = GatherEnd::Finished;
    TOLVSIPX_STATUS status = 0;     // the failing status for OpenFailed and TransportFailed
    const char* step = "";          // which library call failed
    std::uint64_t kernelDrops = 0;  // frames a live capture lost in the kernel
    std::string detail = {};        // the transport's own words for a TransportFailed, if any
};

// Receives SAP datagrams (gather::SapReceiver) and hands each to scan, until
// the limits are reached, a file: capture ends, a stop is requested or the
// transport fails; waits in ppoll() with the stop signals' mask between them.
GatherResult GatherForReport(const GatherLimits& limits, const tools::StopSignal& stop,
                             const gather::ScanDatagram& scan);

}  // namespace report
