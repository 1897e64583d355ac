#include "tools/demonet/DemoNetwork.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include <poll.h>
#include <signal.h>

#include "tools/common/StopSignal.h"
#include "tools/demonet/IpxHub.h"
#include "tools/demonet/SapScheduler.h"

namespace demonet {

namespace {

using Clock = std::chrono::steady_clock;

Clock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

timespec Timeout(Clock::duration wait) {
    wait = std::max(wait, Clock::duration::zero());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(wait - seconds);
    timespec result{};
    result.tv_sec = static_cast<time_t>(seconds.count());
    result.tv_nsec = static_cast<long>(nanoseconds.count());
    return result;
}

}  // namespace

DemoNetwork::DemoNetwork(DemoOptions options, Scenario scenario, std::string scenarioName, std::ostream& out,
                         std::ostream& err)
    : m_options(std::move(options)),
      m_scenario(std::move(scenario)),
      m_scenarioName(std::move(scenarioName)),
      m_out(out),
      m_err(err) {}

void DemoNetwork::Event(const std::string& line) {
    if (m_options.quiet)
        return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
    char stamp[32] = {};
    std::snprintf(stamp, sizeof stamp, "[%9.3f] ", elapsed);
    m_out << stamp << line << std::endl;
}

int DemoNetwork::Run() {
    // Signals are caught before anything else, so a stop right at start-up is still clean.
    const tools::StopSignal stop;
    m_start = Clock::now();

    IpxHub hub([this](const std::string& line) { Event(line); });
    // Clients that joined since the last pass; they hear every server at once.
    std::vector<IpxNode> joined;
    hub.OnJoin([&joined](const IpxNode& node) { joined.push_back(node); });
    // Datagrams for the servers since the last pass, with the node that sent each.
    std::vector<std::pair<std::vector<std::uint8_t>, IpxNode>> forServers;
    hub.OnServerDatagram([&forServers](std::span<const std::uint8_t> datagram, const IpxNode& sender) {
        forServers.emplace_back(std::vector<std::uint8_t>(datagram.begin(), datagram.end()), sender);
    });
    try {
        hub.Open(m_options.port);
    } catch (const std::system_error& error) {
        m_err << "zorvik-demonet: " << error.what() << std::endl;
        return 1;
    }
    // Scripts and tests read the port from this line, so it is printed even with --quiet.
    m_out << "zorvik-demonet: hub listening on 127.0.0.1:" << hub.Port() << std::endl;

    std::size_t serviceCount = 0;
    for (const ScenarioServer& server : m_scenario.servers)
        serviceCount += server.services.size();
    char interval[32] = {};
    std::snprintf(interval, sizeof interval, "%g", m_options.intervalSeconds);
    Event("scenario " + m_scenarioName + ": " + std::to_string(m_scenario.servers.size()) + " servers, " +
          std::to_string(serviceCount) + " services; a round every " + interval + " s");

    SapScheduler scheduler(m_scenario, Seconds(m_options.intervalSeconds), m_start);
    const bool dropsSilent = m_options.silenceSeconds > 0.0;
    const Clock::duration silence = Seconds(m_options.silenceSeconds);
    // Pinging a few times per silence period keeps every answering client well inside it.
    const Clock::duration pingEvery = std::max<Clock::duration>(silence / 4, std::chrono::milliseconds(50));
    Clock::time_point nextPing = m_start + pingEvery;

    // Each pass does a bounded amount of work, so that the servers' rounds,
    // the pings and a stop request come in time however fast datagrams arrive.
    bool moreWaiting = false;
    while (!stop.Requested()) {
        Clock::time_point now = Clock::now();
        std::vector<SapScheduler::Action> due = scheduler.TakeDue(now);
        if (m_options.joinRound) {
            for (const IpxNode& node : joined)
                for (SapScheduler::Action& action : scheduler.GreetClient(node, now))
                    due.push_back(std::move(action));
        }
        joined.clear();
        for (const auto& [datagram, sender] : forServers)
            for (SapScheduler::Action& action : scheduler.AnswerQuery(datagram, sender, now))
                due.push_back(std::move(action));
        forServers.clear();
        for (SapScheduler::Action& action : due) {
            if (!action.logKind.empty())
                hub.LogThinned(action.logKind, action.logLine, now);
            else if (action.startsRound)
                Event(action.logLine + ", to " + std::to_string(hub.ClientCount()) +
                      (hub.ClientCount() == 1 ? " client" : " clients"));
            else if (!action.logLine.empty())
                Event(action.logLine);
            if (!action.datagram.empty())
                hub.Inject(action.datagram);
        }
        if (dropsSilent && now >= nextPing) {
            hub.DropSilent(now, silence);
            hub.Ping();
            nextPing = now + pingEvery;
        }
        hub.FlushLog(now);

        Clock::time_point wake = scheduler.NextDue();
        if (dropsSilent)
            wake = std::min(wake, nextPing);
        pollfd descriptor{hub.Fd(), POLLIN, 0};
        const timespec timeout =
            moreWaiting ? timespec{}
                        : Timeout(wake == Clock::time_point::max() ? std::chrono::hours(1) : wake - now);
        const int ready = ::ppoll(&descriptor, 1, &timeout, stop.WaitMask());
        if (ready < 0 && errno != EINTR) {
            m_err << "zorvik-demonet: waiting for datagrams failed: " << std::strerror(errno) << std::endl;
            return 1;
        }
        moreWaiting = ready > 0 && (descriptor.revents & POLLIN) && hub.ProcessIncoming(Clock::now());
        stop.TakePending();
    }

    Event(std::string("stopping on ") + (stop.SignalNumber() == SIGINT ? "SIGINT" : "SIGTERM"));
    return 0;
}

}  // namespace demonet
