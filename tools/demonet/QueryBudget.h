#pragma once

#include <chrono>
#include <cstddef>
#include <map>

#include "tools/demonet/IpxPacket.h"

namespace demonet {

// How many service queries the simulated servers answer. Each query costs a
// few bytes and its answers many datagrams, so a client that floods queries
// would turn the servers into a fire hose: each querier gets a burst and then
// a few a second, and all queriers together a larger share, the rest go
// unanswered (a real querier asks again later).
class QueryBudget {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr double kBurstPerQuerier = 8.0;
    static constexpr double kPerQuerierPerSecond = 2.0;
    static constexpr double kBurstInAll = 64.0;
    static constexpr double kInAllPerSecond = 32.0;
    // Queriers remembered at most; beyond it the idle ones (full again) are forgotten.
    static constexpr std::size_t kMaxQueriers = 256;

    // True when a query from querier at now may be answered (and counts it).
    bool Take(const IpxNode& querier, Clock::time_point now);

private:
    struct Bucket {
        double tokens = 0.0;
        Clock::time_point at;
    };
    static void Refill(Bucket& bucket, double burst, double perSecond, Clock::time_point now);
    void ForgetIdle(Clock::time_point now);

    std::map<IpxNode, Bucket> m_queriers;
    Bucket m_all{kBurstInAll, {}};
    bool m_started = false;
};

}  // namespace demonet
