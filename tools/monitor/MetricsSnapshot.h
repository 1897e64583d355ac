#pragma once

// What one scrape of /metrics shows: the monitor's tracked services and its
// counters, copied out of the tracker at the moment of the scrape, so that the
// exposition needs nothing else of the monitor.

#include <cstdint>
#include <string>
#include <vector>

namespace monitor {

struct ServiceSnapshot {
    enum class State { Up, Down, Gone };

    std::string name;  // the name's bytes as heard (Windows-1252), without the NUL
    std::uint16_t type = 0;
    std::string address;  // "NNNNNNNN:NNNNNNNNNNNN:SSSS", upper-case hex
    std::uint16_t hops = 0;
    State state = State::Up;
    double lastHeardUnixSeconds = 0;  // wall clock (or the capture's own stamp) of the last announcement
};

struct MetricsSnapshot {
    // Up, down and gone services alike: a down or gone one stays listed (at
    // 0) while the tracker keeps it, so that alerts see it fall.
    std::vector<ServiceSnapshot> services;

    std::uint64_t servicesUp = 0;
    std::uint64_t servicesDown = 0;
    std::uint64_t servicesGone = 0;

    std::uint64_t datagrams = 0;          // SAP datagrams received since start
    std::uint64_t kernelDrops = 0;        // frames the kernel dropped before the capture took them
    std::uint64_t untrackedServices = 0;  // announcements of new services refused beyond --max-services
    bool transportUp = false;
    std::string version;  // the build's version
};

}  // namespace monitor
