#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ipx/TolvSipx.h"
#include "tools/monitor/ServiceTracker.h"

namespace monitor {

class EventLog;

struct RunSettings {
    std::string transport;  // as shown in events: the TOLVSIPX value, "eth:any" when unset
    std::int32_t kind = TOLVSIPX_TRANSPORT_LIVE;
    TrackerLimits limits;
    bool query = false;
    std::optional<std::int64_t> durationNs;
};

// What the poll loop offers a metrics server: a descriptor to wait on, how
// long the server may wait at most, and the work to do when either comes.
struct LoopClient {
    std::function<int()> descriptor;  // -1: none
    std::function<int()> timeoutMs;   // -1: no limit
    std::function<void()> run;
};

// How a run ended: 0 done (a file: capture's end, --duration, SIGINT or
// SIGTERM), 1 the events could not be written or a file: capture failed.
struct RunEnd {
    int exitCode = 0;
    std::string message;  // for standard error, when there is one
};

class MonitorRun {
public:
    MonitorRun(const RunSettings& settings, EventLog& log);
    ~MonitorRun();
    MonitorRun(const MonitorRun&) = delete;
    MonitorRun& operator=(const MonitorRun&) = delete;

    // Installs a server driven by the loop (at most one).
    void SetLoopClient(LoopClient client);
    // Copies the tracker's services and the run's counters into snapshot.
    void Fill(MetricsSnapshot& snapshot);

    RunEnd Run();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace monitor
