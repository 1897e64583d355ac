#include "tools/demonet/SapScheduler.h"

#include <algorithm>
#include <cstdio>

#include "tools/demonet/IpxPacket.h"
#include "tools/demonet/SapResponse.h"

namespace demonet {

namespace {

SapScheduler::Clock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<SapScheduler::Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string TypeText(std::uint16_t type) {
    char text[5] = {};
    std::snprintf(text, sizeof text, "%04X", type);
    return text;
}

std::string Plural(std::size_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

bool SapScheduler::Later::operator()(const Event& a, const Event& b) const {
    if (a.when != b.when)
        return a.when > b.when;
    return a.order > b.order;
}

SapScheduler::SapScheduler(const Scenario& scenario, Clock::duration interval, Clock::time_point start)
    : m_scenario(scenario), m_interval(interval), m_state(scenario.servers.size()) {
    const std::size_t count = m_scenario.servers.size();
    const Clock::duration step =
        count == 0 ? Clock::duration::zero() : std::min<Clock::duration>(interval / count, kMaxServerOffset);
    for (std::size_t s = 0; s < count; ++s) {
        const ScenarioServer& server = m_scenario.servers[s];
        const Clock::time_point up = start + Seconds(server.startSeconds);
        m_state[s].down.assign(server.services.size(), false);
        for (std::size_t k = 0; k < server.services.size(); ++k) {
            const auto& down = server.services[k].downAfterSeconds;
            if (!down)
                continue;
            // A service already down when its server comes up is simply advertised down.
            if (*down <= server.startSeconds)
                m_state[s].down[k] = true;
            else
                Push({start + Seconds(*down), 0, Kind::ServiceDown, s, k, {}, {}});
        }
        Push({up + step * static_cast<long>(s), 0, Kind::Round, s, 0, {}, {}});
    }
}

void SapScheduler::Push(Event event) {
    event.order = m_nextOrder++;
    m_events.push(std::move(event));
}

SapScheduler::Clock::time_point SapScheduler::NextDue() const {
    return m_events.empty() ? Clock::time_point::max() : m_events.top().when;
}

std::vector<SapScheduler::Action> SapScheduler::TakeDue(Clock::time_point now) {
    std::vector<Action> actions;
    while (!m_events.empty() && m_events.top().when <= now) {
        Event event = m_events.top();
        m_events.pop();
        switch (event.kind) {
        case Kind::Round:
            RunRound(event, actions);
            // After a long stall (a suspended machine) skip the missed rounds rather than burst them.
            event.when = std::max(event.when + m_interval, now);
            Push(std::move(event));
            break;
        case Kind::ServiceDown:
            RunServiceDown(event, actions);
            break;
        case Kind::Send:
            actions.push_back({std::move(event.logLine), std::move(event.datagram), false});
            break;
        }
    }
    return actions;
}

void SapScheduler::RunRound(const Event& event, std::vector<Action>& actions) {
    const ScenarioServer& server = m_scenario.servers[event.server];
    ServerState& state = m_state[event.server];
    if (!state.up) {
        state.up = true;
        actions.push_back({"server " + server.name + " up: network " + NetworkText(server.network) +
                               " node " + NodeText(server.node) + ", " +
                               Plural(server.services.size(), "service"),
                           {}});
    }
    ++state.rounds;
    auto datagrams = BuildRound(event.server);
    actions.push_back({server.name + ": round " + std::to_string(state.rounds) + ", " +
                           Plural(server.services.size(), "service") + " in " +
                           Plural(datagrams.size(), "datagram"),
                       {},
                       true});
    SendSpaced(std::move(datagrams), event.when, actions);
}

void SapScheduler::RunServiceDown(const Event& event, std::vector<Action>& actions) {
    const ScenarioServer& server = m_scenario.servers[event.server];
    ServerState& state = m_state[event.server];
    state.down[event.service] = true;
    if (!state.up)
        return;  // its first round will carry hops 16
    const ScenarioService& service = server.services[event.service];
    actions.push_back({server.name + ": service " + service.name + " (type " + TypeText(service.type) +
                           ") went down, announced with hops 16",
                       {}});
    SendSpaced(BuildDatagrams(event.server, {event.service}), event.when, actions);
}

std::vector<SapScheduler::Action> SapScheduler::GreetClient(const IpxNode& client, Clock::time_point now) {
    std::vector<std::vector<std::uint8_t>> datagrams;
    std::size_t servers = 0;
    std::size_t services = 0;
    for (std::size_t s = 0; s < m_scenario.servers.size(); ++s) {
        if (!m_state[s].up)
            continue;  // a server still booting speaks first when it comes up, to everyone
        ++servers;
        services += m_scenario.servers[s].services.size();
        for (auto& datagram : BuildRound(s)) {
            IpxHeader header =
                ReadIpxHeader(std::span<const std::uint8_t, kIpxHeaderSize>(datagram.data(), kIpxHeaderSize));
            header.destination.node = client;
            WriteIpxHeader(header, std::span<std::uint8_t, kIpxHeaderSize>(datagram.data(), kIpxHeaderSize));
            datagrams.push_back(std::move(datagram));
        }
    }
    std::vector<Action> actions;
    if (datagrams.empty())
        return actions;
    actions.push_back({"new client " + NodeText(client) + ": the current round of " +
                           Plural(servers, "server") + ", " + Plural(services, "service") + " in " +
                           Plural(datagrams.size(), "datagram"),
                       {}});
    SendSpaced(std::move(datagrams), now, actions, kNewClientGap);
    return actions;
}

void SapScheduler::SendSpaced(std::vector<std::vector<std::uint8_t>> datagrams, Clock::time_point t,
                              std::vector<Action>& actions, Clock::duration gap) {
    for (std::size_t k = 0; k < datagrams.size(); ++k) {
        if (k == 0)
            actions.push_back({{}, std::move(datagrams[k]), false});
        else
            Push({t + gap * static_cast<long>(k), 0, Kind::Send, 0, 0, std::move(datagrams[k]), {}});
    }
}

std::vector<std::vector<std::uint8_t>> SapScheduler::BuildRound(std::size_t server) const {
    std::vector<std::size_t> all(m_scenario.servers[server].services.size());
    for (std::size_t k = 0; k < all.size(); ++k)
        all[k] = k;
    return BuildDatagrams(server, all);
}

std::vector<std::vector<std::uint8_t>> SapScheduler::BuildDatagrams(
    std::size_t server, const std::vector<std::size_t>& services) const {
    const ScenarioServer& source = m_scenario.servers[server];
    std::vector<SapEntry> entries;
    entries.reserve(services.size());
    for (const std::size_t k : services) {
        const ScenarioService& service = source.services[k];
        SapEntry entry;
        entry.type = service.type;
        entry.name = service.name;
        entry.address = {source.network, source.node, service.socket};
        entry.hops = m_state[server].down[k] ? kSapHopsUnreachable : service.hops;
        entries.push_back(std::move(entry));
    }
    return BuildSapGeneralResponses({source.network, source.node, kSapSocket}, entries);
}

}  // namespace demonet
