#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <queue>
#include <span>
#include <string>
#include <vector>

#include "tools/demonet/IpxPacket.h"
#include "tools/demonet/QueryBudget.h"
#include "tools/demonet/SapResponse.h"
#include "tools/demonet/Scenario.h"

namespace demonet {

// Decides when each simulated server sends what. Each server sends a full
// round of its services when it comes up and then every interval, at its own
// offset so that the servers do not all speak at once; a round of more than
// seven services takes several datagrams, a short gap apart. A service that
// goes down is announced at once with hops 16 and keeps that in later rounds.
// A client that joins hears a full round from every server that is up at once,
// as a router answers a new neighbour, instead of waiting for the next round.
// Servers answer service queries as real ones do, with a response to the
// querier alone; a server that stops falls silent at once, mid-round too.
class SapScheduler {
public:
    using Clock = std::chrono::steady_clock;

    // What is due: a datagram to send through the hub, a line to print, or both.
    struct Action {
        std::string logLine;
        std::vector<std::uint8_t> datagram;
        bool startsRound = false;  // the line announces a round about to go out
        // Empty: the line is always printed. Otherwise a kind of line that a
        // client can make the servers repeat at will, to be thinned out.
        std::string logKind = {};
    };

    static constexpr Clock::duration kDatagramGap = std::chrono::milliseconds(55);
    static constexpr Clock::duration kMaxServerOffset = std::chrono::milliseconds(250);
    // Datagrams of the rounds for a new client go out closer together: they go
    // to one client only, and its receive buffer is the limit.
    static constexpr Clock::duration kNewClientGap = std::chrono::milliseconds(2);

    SapScheduler(const Scenario& scenario, Clock::duration interval, Clock::time_point start);

    Clock::time_point NextDue() const;
    // Everything due at or before now, in time order.
    std::vector<Action> TakeDue(Clock::time_point now);
    // The current round of every server that is up, addressed to client alone:
    // the first datagram now, the rest queued a short gap apart.
    std::vector<Action> GreetClient(const IpxNode& client, Clock::time_point now);
    // The answers of the servers that are up to a SAP query (a whole IPX
    // packet) that the client with node querier sent, to every node or to one
    // server's node: a General Service Query (operation 1) for every type
    // (FFFF) or one type is answered by each server that has such services,
    // with all of them (general responses, operation 2); a Nearest Service
    // Query (operation 3) for one type by each server with such a service
    // that is reachable, with the one with the fewest hops (a nearest
    // response, operation 4). Anything else is no query and gets nothing;
    // queries beyond the budget (see QueryBudget) get a log line only.
    std::vector<Action> AnswerQuery(std::span<const std::uint8_t> packet, const IpxNode& querier,
                                    Clock::time_point now);

private:
    enum class Kind { Round, ServiceDown, Send, Stop };

    struct Event {
        Clock::time_point when;
        std::uint64_t order = 0;  // keeps events of the same time in the order they were made
        Kind kind = Kind::Round;
        std::size_t server = 0;
        std::size_t service = 0;
        std::vector<std::uint8_t> datagram;
        std::string logLine;
    };
    struct Later {
        bool operator()(const Event& a, const Event& b) const;
    };
    struct ServerState {
        bool up = false;
        bool stopped = false;  // for good: up stays false
        std::uint64_t rounds = 0;
        std::vector<bool> down;
    };
    // One datagram of a server, to go out after the ones before it.
    struct Outgoing {
        std::size_t server = 0;
        std::vector<std::uint8_t> datagram;
    };

    void Push(Event event);
    void RunRound(const Event& event, std::vector<Action>& actions);
    void RunServiceDown(const Event& event, std::vector<Action>& actions);
    void RunStop(const Event& event, std::vector<Action>& actions);
    // Queues datagrams from t on, a gap apart; the first goes out at once.
    // Those of a server that has stopped by their time stay unsent.
    void SendSpaced(std::vector<Outgoing> datagrams, Clock::time_point t, std::vector<Action>& actions,
                    Clock::duration gap = kDatagramGap);
    std::vector<SapEntry> Entries(std::size_t server, const std::vector<std::size_t>& services) const;
    std::vector<Outgoing> BuildDatagrams(std::size_t server, const std::vector<std::size_t>& services) const;
    std::vector<Outgoing> BuildRound(std::size_t server) const;
    // The services of server that a query of operation and type asks for.
    std::vector<std::size_t> Asked(std::size_t server, std::uint16_t operation, std::uint16_t type) const;

    Scenario m_scenario;
    Clock::duration m_interval;
    std::vector<ServerState> m_state;
    std::priority_queue<Event, std::vector<Event>, Later> m_events;
    std::uint64_t m_nextOrder = 0;
    QueryBudget m_queryBudget;
};

}  // namespace demonet
