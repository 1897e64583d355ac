/*
 * Rations answers to service queries with two token buckets, one per querying node in m_queriers
 * and one shared by all in m_all. Take refills both to now and charges one token from each, but
 * only when both have one.
 */
#include "tools/demonet/QueryBudget.h"

#include <algorithm>
#include <iterator>

namespace demonet {

void QueryBudget::Refill(Bucket& bucket, double burst, double perSecond, Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - bucket.at).count();
    if (seconds > 0.0) {
        bucket.tokens = std::min(burst, bucket.tokens + seconds * perSecond);
        bucket.at = now;
    }
}

void QueryBudget::ForgetIdle(Clock::time_point now) {
    for (auto it = m_queriers.begin(); it != m_queriers.end();) {
        Refill(it->second, kBurstPerQuerier, kPerQuerierPerSecond, now);
        // A bucket back at its full burst behaves like a fresh one, so forgetting it changes
        // nothing but frees room.
        it = it->second.tokens >= kBurstPerQuerier ? m_queriers.erase(it) : std::next(it);
    }
}

bool QueryBudget::Take(const IpxNode& querier, Clock::time_point now) {
    if (!m_started) {
        m_all.at = now;
        m_started = true;
    }
    auto it = m_queriers.find(querier);
    if (it == m_queriers.end()) {
        if (m_queriers.size() >= kMaxQueriers)
            ForgetIdle(now);
        if (m_queriers.size() >= kMaxQueriers)
            return false;  // every remembered querier is busy: a flood of new nodes
        // A newcomer starts with a full bucket: it may ask 8 times at once, then once every half
        // second, while all queriers together get 64 at once and then 32 a second.
        it = m_queriers.emplace(querier, Bucket{kBurstPerQuerier, now}).first;
    }
    Bucket& own = it->second;
    Refill(own, kBurstPerQuerier, kPerQuerierPerSecond, now);
    Refill(m_all, kBurstInAll, kInAllPerSecond, now);
    if (own.tokens < 1.0 || m_all.tokens < 1.0)
        return false;
    own.tokens -= 1.0;
    m_all.tokens -= 1.0;
    return true;
}

}  // namespace demonet
