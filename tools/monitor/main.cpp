// zorvik-monitor: watches the SAP services of an IPX network over time and
// writes each change as a JSON line.

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ipx/TolvSipx.h"
#include "ipx/TolvSipxStatus.h"
#include "tools/common/ToolVersion.h"
#include "tools/monitor/EventLog.h"
#include "tools/monitor/MetricsServer.h"
#include "tools/monitor/MonitorOptions.h"
#include "tools/monitor/MonitorRun.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
// Exit code 2 is used only when the options or the TOLVSIPX value are refused, before any events
// output is opened or any capture starts.
constexpr int kExitBadArguments = 2;

int BadArguments(const std::string& message) {
    std::fprintf(stderr, "zorvik-monitor: %s\nTry 'zorvik-monitor --help' for more information.\n",
                 message.c_str());
    return kExitBadArguments;
}

// Rounds to the nearest nanosecond rather than truncating, so a fractional option is not cut
// short: 180 s gives 180000000000 ns, and 1.5e-9 s gives 2 ns because llround rounds halves away
// from zero.
std::int64_t SecondsToNs(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1e9)); }

}  // namespace

int main(int argc, char** argv) {
    monitor::MonitorOptions options;
    std::string error;
    if (!monitor::ParseMonitorOptions(std::vector<std::string>(argv + 1, argv + argc), options, error))
        return BadArguments(error);
    if (options.help) {
        std::fputs(monitor::MonitorUsage(), stdout);
        return kExitOk;
    }
    if (options.version) {
        std::fputs(tools::VersionText("zorvik-monitor").c_str(), stdout);
        return kExitOk;
    }
    // The transport option is written into TOLVSIPX and then read back below, so an option and an
    // inherited environment value are described and checked the same way.
    if (options.transport && setenv("TOLVSIPX", options.transport->c_str(), 1) != 0) {
        std::fprintf(stderr, "zorvik-monitor: cannot set TOLVSIPX: %s\n", std::strerror(errno));
        return kExitFailure;
    }

    monitor::RunSettings settings;
    const char* transport = std::getenv("TOLVSIPX");
    TolvSipxTransportInfo info{};
    // Receives the transport's target as text; for a live transport it is compared with "any" to
    // refuse a query that has no single interface.
    char target[256] = {};
    if (TolvSipxDescribeTransport(transport, &info, target, sizeof target) != TOLVSIPX_STATUS_SUCCESS)
        return BadArguments(std::string("TOLVSIPX='") + transport +
                            "' names no transport; use eth:IFNAME, eth:any, file:PATH, replay:PATH or "
                            "dosbox:HOST[:PORT]");
    // An unset or empty TOLVSIPX is shown in the events as "eth:any".
    settings.transport = transport && *transport ? transport : "eth:any";
    settings.kind = info.kind;
    if (options.query && (info.kind == TOLVSIPX_TRANSPORT_FILE || info.kind == TOLVSIPX_TRANSPORT_REPLAY))
        return BadArguments("--query cannot be used with " + settings.transport +
                            ": a capture cannot be asked; use it on eth: or dosbox:");
    // A query goes out on one interface, in the framings seen there; "any" has none of its own.
    if (options.query && info.kind == TOLVSIPX_TRANSPORT_LIVE && std::string(target) == "any")
        return BadArguments("--query cannot be used with " + settings.transport +
                            ": a query is sent on one interface; name it, e.g. eth:enp3s0");
    settings.query = options.query;
    // Only the aging time and the service limit come from the options; the retention time keeps
    // the TrackerLimits default of 24 hours.
    settings.limits.agingNs = SecondsToNs(options.agingSeconds);
    settings.limits.maxServices = options.maxServices;
    if (options.durationSeconds)
        settings.durationNs = SecondsToNs(*options.durationSeconds);

    // The listen address is checked before the events output is opened, so a bad --listen exits
    // with code 2 and writes nothing.
    std::string listenHost;
    std::uint16_t listenPort = 0;
    if (options.listen) {
        const std::string listenError = monitor::ParseListenAddress(*options.listen, listenHost, listenPort);
        if (!listenError.empty())
            return BadArguments("--listen: " + listenError);
    }

    // A write to a reader that went away is an error to report, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);

    monitor::EventLog log;
    if (!log.Open(options.events, error)) {
        std::fprintf(stderr, "zorvik-monitor: cannot write the events to %s: %s\n", options.events.c_str(),
                     error.c_str());
        return kExitFailure;
    }

    // The run is built before the metrics server because the server's fill callback holds a
    // reference to it. Since metrics is declared later, it is destroyed first, so the callback
    // never outlives the run.
    monitor::MonitorRun run(settings, log);
    monitor::MetricsServer metrics;
    if (options.listen) {
        error = metrics.Start(listenHost, listenPort,
                              [&run](monitor::MetricsSnapshot& snapshot) { run.Fill(snapshot); });
        if (!error.empty()) {
            std::fprintf(stderr, "zorvik-monitor: %s\n", error.c_str());
            return kExitFailure;
        }
        // The run's poll loop waits on the server's descriptor for at most its timeout, then calls
        // its Run to serve pending requests.
        run.SetLoopClient({[&metrics] { return metrics.Descriptor(); },
                           [&metrics] { return metrics.TimeoutMs(); }, [&metrics] { metrics.Run(); }});
    }
    // Blocks until the run ends, then passes its message to standard error and its code to the
    // shell.
    const monitor::RunEnd end = run.Run();
    if (!end.message.empty())
        std::fprintf(stderr, "zorvik-monitor: %s\n", end.message.c_str());
    return end.exitCode;
}
