/*
 * Turns a Scenario into timed Actions: log lines, datagrams, or both. A priority queue of events
 * (server rounds, services going down, single queued datagrams, stops) is ordered by time and then
 * by push order. TakeDue pops whatever is due and hands it to the Run handlers, which update the
 * per-server state in m_state and append Actions. Output of more than one datagram goes through
 * SendSpaced: the first datagram is returned at once and the rest become Send events, which are
 * dropped if their server stops first. GreetClient and AnswerQuery build replies on demand through
 * the same Entries path. Because of that shared path, a service's down flag means hops 16 in
 * everything sent afterwards.
 */
#include "tools/demonet/SapScheduler.h"

#include <algorithm>
#include <cstdio>

#include "tools/demonet/IpxPacket.h"
#include "tools/demonet/SapResponse.h"
#include "util/BigEndian.h"

namespace demonet {

namespace {

SapScheduler::Clock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<SapScheduler::Clock::duration>(std::chrono::duration<double>(seconds));
}

// Four upper-case hex digits with leading zeros, so type 4 gives "0004". A 16-bit value always
// fits the five bytes together with the NUL.
std::string TypeText(std::uint16_t type) {
    char text[5] = {};
    std::snprintf(text, sizeof text, "%04X", type);
    return text;
}

// Count and word, with an s unless the count is exactly one: "0 services", "1 datagram", "3
// servers".
std::string Plural(std::size_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

// std::priority_queue keeps on top the event this comparator ranks last. The earliest time
// therefore comes out first, and at equal times the event with the smaller order, that is the one
// pushed first.
bool SapScheduler::Later::operator()(const Event& a, const Event& b) const {
    if (a.when != b.when)
        return a.when > b.when;
    return a.order > b.order;
}

SapScheduler::SapScheduler(const Scenario& scenario, Clock::duration interval, Clock::time_point start)
    : m_scenario(scenario), m_interval(interval), m_state(scenario.servers.size()) {
    const std::size_t count = m_scenario.servers.size();
    // Servers are spread over the interval but no more than kMaxServerOffset apart. For example, a
    // 60 s interval and 3 servers give 20 s, which is capped to 250 ms. With no servers the step
    // is zero, which also keeps the division from running on zero.
    const Clock::duration step =
        count == 0 ? Clock::duration::zero() : std::min<Clock::duration>(interval / count, kMaxServerOffset);
    for (std::size_t s = 0; s < count; ++s) {
        const ScenarioServer& server = m_scenario.servers[s];
        const Clock::time_point up = start + Seconds(server.startSeconds);
        // One flag per service, indexed like server.services. Entries turns a set flag into hops
        // 16.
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
        // The offset is the server's index times step, so servers with the same start time still
        // speak apart. This first Round is also what marks the server up.
        Push({up + step * static_cast<long>(s), 0, Kind::Round, s, 0, {}, {}});
        // If the stop comes before the first round's offset time, that round finds the server
        // stopped and the server never comes up.
        if (server.stopSeconds)
            Push({start + Seconds(*server.stopSeconds), 0, Kind::Stop, s, 0, {}, {}});
    }
}

void SapScheduler::Push(Event event) {
    // Any order set by the caller is overwritten, so callers pass 0. The running counter gives
    // every event a distinct order.
    event.order = m_nextOrder++;
    m_events.push(std::move(event));
}

SapScheduler::Clock::time_point SapScheduler::NextDue() const {
    // With nothing queued, the latest representable time is returned, so nothing is ever found
    // due.
    return m_events.empty() ? Clock::time_point::max() : m_events.top().when;
}

std::vector<SapScheduler::Action> SapScheduler::TakeDue(Clock::time_point now) {
    std::vector<Action> actions;
    // Events pushed inside this loop, such as a rescheduled round or Send events at now plus a
    // gap, are taken in the same call if they are already due.
    while (!m_events.empty() && m_events.top().when <= now) {
        // top() is const, so the event is copied before pop() destroys it.
        Event event = m_events.top();
        m_events.pop();
        switch (event.kind) {
        case Kind::Round:
            // The round is dropped without being pushed again, which ends this server's rounds for
            // good.
            if (m_state[event.server].stopped)
                break;  // no more rounds
            RunRound(event, actions);
            // After a long stall (a suspended machine) skip the missed rounds rather than burst them.
            event.when = std::max(event.when + m_interval, now);
            // Push gives the rescheduled round a new order, so it queues behind events already
            // waiting for the same time.
            Push(std::move(event));
            break;
        case Kind::ServiceDown:
            RunServiceDown(event, actions);
            break;
        case Kind::Send:
            // Datagrams queued by SendSpaced are dropped once their server has stopped, so a stop
            // cuts a round off mid-way.
            if (!m_state[event.server].stopped)
                actions.push_back({std::move(event.logLine), std::move(event.datagram), false, {}});
            break;
        case Kind::Stop:
            RunStop(event, actions);
            break;
        }
    }
    return actions;
}

// On a server's first round, up is set and its addresses are logged. Every round then counts
// itself and sends all the server's services, with those flagged down at hops 16.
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
    // startsRound marks this line as the heading of the datagrams that follow.
    actions.push_back({server.name + ": round " + std::to_string(state.rounds) + ", " +
                           Plural(server.services.size(), "service") + " in " +
                           Plural(datagrams.size(), "datagram"),
                       {},
                       true,
                       {}});
    // For example, a round built into three datagrams goes out at event.when, then 55 ms later,
    // then 110 ms later.
    SendSpaced(std::move(datagrams), event.when, actions);
}

// Nothing is sent. The server's queued Send events are dropped when due, its next Round is not
// rescheduled, and GreetClient and AnswerQuery skip it because up is now false.
void SapScheduler::RunStop(const Event& event, std::vector<Action>& actions) {
    ServerState& state = m_state[event.server];
    state.up = false;
    state.stopped = true;
    actions.push_back({"server " + m_scenario.servers[event.server].name +
                           " stopped without a word, as a crashed server does",
                       {}});
}

void SapScheduler::RunServiceDown(const Event& event, std::vector<Action>& actions) {
    const ScenarioServer& server = m_scenario.servers[event.server];
    ServerState& state = m_state[event.server];
    // The flag is set even on a server that is not yet up or has stopped, so any later round
    // carries hops 16.
    state.down[event.service] = true;
    if (!state.up)
        return;  // its first round will carry hops 16
    const ScenarioService& service = server.services[event.service];
    actions.push_back({server.name + ": service " + service.name + " (type " + TypeText(service.type) +
                           ") went down, announced with hops 16",
                       {}});
    // Only this one service goes out, as a general-response broadcast of its own.
    SendSpaced(BuildDatagrams(event.server, {event.service}), event.when, actions);
}

// Each up server's round is built as broadcasts. Then only the destination node in each IPX header
// is replaced by the client's node; network and socket stay as built.
std::vector<SapScheduler::Action> SapScheduler::GreetClient(const IpxNode& client, Clock::time_point now) {
    std::vector<Outgoing> datagrams;
    std::size_t servers = 0;
    std::size_t services = 0;
    for (std::size_t s = 0; s < m_scenario.servers.size(); ++s) {
        if (!m_state[s].up)
            continue;  // a server still booting speaks first when it comes up, to everyone
        ++servers;
        services += m_scenario.servers[s].services.size();
        for (auto& outgoing : BuildRound(s)) {
            std::vector<std::uint8_t>& datagram = outgoing.datagram;
            IpxHeader header =
                ReadIpxHeader(std::span<const std::uint8_t, kIpxHeaderSize>(datagram.data(), kIpxHeaderSize));
            header.destination.node = client;
            WriteIpxHeader(header, std::span<std::uint8_t, kIpxHeaderSize>(datagram.data(), kIpxHeaderSize));
            datagrams.push_back(std::move(outgoing));
        }
    }
    std::vector<Action> actions;
    // With no server up, the client gets neither a line nor a datagram.
    if (datagrams.empty())
        return actions;
    actions.push_back({"new client " + NodeText(client) + ": the current round of " +
                           Plural(servers, "server") + ", " + Plural(services, "service") + " in " +
                           Plural(datagrams.size(), "datagram"),
                       {}});
    // The queued datagrams keep their server index, so a stop before they are due still silences
    // them.
    SendSpaced(std::move(datagrams), now, actions, kNewClientGap);
    return actions;
}

std::vector<SapScheduler::Action> SapScheduler::AnswerQuery(std::span<const std::uint8_t> packet,
                                                            const IpxNode& querier, Clock::time_point now) {
    std::vector<Action> actions;
    // An IPX header followed by two big-endian words.
    constexpr std::size_t kQuerySize = kIpxHeaderSize + 4;  // the operation and the service type
    // Packets too short to hold both words are ignored without a log line.
    if (packet.size() < kQuerySize)
        return actions;
    const IpxHeader header = ReadIpxHeader(packet.first<kIpxHeaderSize>());
    // The length field says where the packet ends; bytes after it are padding.
    if (header.length < kQuerySize || header.length > packet.size() ||
        header.destination.socket != kSapSocket)
        return actions;
    const std::uint16_t operation = util::ReadBigEndian16(packet.data() + kIpxHeaderSize);
    const std::uint16_t type = util::ReadBigEndian16(packet.data() + kIpxHeaderSize + 2);
    const bool general = operation == tools::kSapGeneralQuery;
    if (!general && operation != tools::kSapNearestQuery)
        return actions;  // responses of other members, and whatever else
    const std::string what = std::string(general ? "general" : "nearest") + " service query for type " +
                             TypeText(type) + " from " + NodeText(querier);
    // The budget is checked per querier before any server is consulted. A refused query yields
    // only a log line, whose kind "unanswered" lets the caller thin such lines out.
    if (!m_queryBudget.Take(querier, now)) {
        actions.push_back(
            {what + " not answered: more queries than the servers answer", {}, false, "unanswered"});
        return actions;
    }

    std::vector<Outgoing> answers;
    std::size_t servers = 0;
    std::size_t services = 0;
    for (std::size_t s = 0; s < m_scenario.servers.size(); ++s) {
        const ScenarioServer& server = m_scenario.servers[s];
        // A query addressed to one node is answered only by the server with that node. A broadcast
        // query is answered by every server that is up.
        if (!m_state[s].up ||
            (header.destination.node != kBroadcastNode && header.destination.node != server.node))
            continue;
        // A server with nothing matching stays silent, for example on a nearest query when all its
        // services of that type are down.
        const std::vector<std::size_t> asked = Asked(s, operation, type);
        if (asked.empty())
            continue;
        ++servers;
        services += asked.size();
        // Each reply goes from the server's address on the SAP socket to the querier's source
        // address, network and socket included.
        for (auto& datagram :
             BuildSapResponses({server.network, server.node, kSapSocket}, header.source,
                               general ? kSapGeneralResponse : kSapNearestResponse, Entries(s, asked)))
            answers.push_back({s, std::move(datagram)});
    }
    // The summary line is logged even when no server answers. Its kind "query" marks it as a line
    // a client can make repeat at will.
    actions.push_back(
        {what + ": " +
             (servers == 0 ? std::string("no server answers")
                           : Plural(servers, "server") + " answer with " + Plural(services, "service") +
                                 " in " + Plural(answers.size(), "datagram")),
         {},
         false,
         "query"});
    SendSpaced(std::move(answers), now, actions, kNewClientGap);
    return actions;
}

std::vector<std::size_t> SapScheduler::Asked(std::size_t server, std::uint16_t operation,
                                             std::uint16_t type) const {
    const std::vector<ScenarioService>& services = m_scenario.servers[server].services;
    std::vector<std::size_t> asked;
    // In a general query, type FFFF (kSapAllTypes) matches every service.
    if (operation == tools::kSapGeneralQuery) {
        // Every service of the type, reachable or not, as the server's rounds carry them.
        for (std::size_t k = 0; k < services.size(); ++k) {
            if (type == kSapAllTypes || services[k].type == type)
                asked.push_back(k);
        }
        return asked;
    }
    // The nearest reachable service of one type; a query for every type names none.
    if (type == kSapAllTypes)
        return asked;
    // best starts at services.size(), meaning none found. For example, matching services at hops
    // 3, 1, 1 yield index 1, because only a strictly smaller hop count replaces the current best.
    std::size_t best = services.size();
    for (std::size_t k = 0; k < services.size(); ++k) {
        // Skips other types, services flagged down, and services whose configured hops already
        // mark them unreachable (16 or more).
        if (services[k].type != type || m_state[server].down[k] || services[k].hops >= kSapHopsUnreachable)
            continue;
        if (best == services.size() || services[k].hops < services[best].hops)
            best = k;
    }
    if (best != services.size())
        asked.push_back(best);
    return asked;
}

// The first datagram is not checked against a stop, because each caller passes only datagrams of
// servers that are up. The rest are checked when their Send event comes due, at t + k × gap.
void SapScheduler::SendSpaced(std::vector<Outgoing> datagrams, Clock::time_point t,
                              std::vector<Action>& actions, Clock::duration gap) {
    for (std::size_t k = 0; k < datagrams.size(); ++k) {
        if (k == 0)
            actions.push_back({{}, std::move(datagrams[k].datagram), false, {}});
        else
            Push({t + gap * static_cast<long>(k),
                  0,
                  Kind::Send,
                  datagrams[k].server,
                  0,
                  std::move(datagrams[k].datagram),
                  {}});
    }
}

std::vector<SapScheduler::Outgoing> SapScheduler::BuildRound(std::size_t server) const {
    // Indices 0 to n-1, so a round carries every service of the server, in scenario order.
    std::vector<std::size_t> all(m_scenario.servers[server].services.size());
    for (std::size_t k = 0; k < all.size(); ++k)
        all[k] = k;
    return BuildDatagrams(server, all);
}

// BuildSapGeneralResponses splits the entries into as many datagrams as it needs. Each datagram is
// tagged with its server so that its later Send can be dropped after a stop.
std::vector<SapScheduler::Outgoing> SapScheduler::BuildDatagrams(
    std::size_t server, const std::vector<std::size_t>& services) const {
    const ScenarioServer& source = m_scenario.servers[server];
    std::vector<Outgoing> datagrams;
    for (auto& datagram :
         BuildSapGeneralResponses({source.network, source.node, kSapSocket}, Entries(server, services)))
        datagrams.push_back({server, std::move(datagram)});
    return datagrams;
}

std::vector<SapEntry> SapScheduler::Entries(std::size_t server,
                                            const std::vector<std::size_t>& services) const {
    const ScenarioServer& source = m_scenario.servers[server];
    std::vector<SapEntry> entries;
    entries.reserve(services.size());
    for (const std::size_t k : services) {
        const ScenarioService& service = source.services[k];
        SapEntry entry;
        entry.type = service.type;
        entry.name = service.name;
        entry.address = {source.network, source.node, service.socket};
        // A service flagged down is advertised with hops 16 whatever its configured hops; all
        // others keep the scenario's value.
        entry.hops = m_state[server].down[k] ? kSapHopsUnreachable : service.hops;
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace demonet
