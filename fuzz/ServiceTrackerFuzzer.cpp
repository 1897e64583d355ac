// The monitor's service tracker on arbitrary timelines: services of a few
// names (in either letter case), types, addresses and hop counts, heard at
// times that jump forwards, stand still or go back, against a small table
// that overflows, ages and forgets. After every step the table must agree
// with itself (counts, the services it lists, the states it answers) and the
// events must never run back in time or speak of the future.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>

#include "sap/SapWire.h"
#include "tools/monitor/ServiceTracker.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

constexpr std::int64_t kSecond = 1000000000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    monitor::TrackerLimits limits;
    limits.agingNs = 10 * kSecond;
    limits.retentionNs = 30 * kSecond;
    limits.maxServices = 6;
    std::int64_t now = 0;
    std::int64_t latest = 0;  // the clock as the tracker must see it: never back
    std::int64_t lastGone = std::numeric_limits<std::int64_t>::min();
    monitor::ServiceTracker tracker(limits, [&](const monitor::ServiceEvent& event) {
        Check(event.wallNs <= latest, "an event from the future");
        if (event.kind == monitor::ServiceEvent::Kind::Gone) {
            Check(event.wallNs >= lastGone, "gone events out of order");
            lastGone = event.wallNs;
        }
        if (event.kind != monitor::ServiceEvent::Kind::Overflow)
            Check(!event.name.empty(), "an event without a name");
    });
    monitor::MetricsSnapshot snapshot;
    for (std::size_t at = 0; at + 2 < size; at += 3) {
        const std::uint8_t op = data[at];
        const std::uint8_t a = data[at + 1];
        const std::uint8_t b = data[at + 2];
        // Time: mostly small steps, sometimes a jump forward or back.
        if (op & 0x80)
            now += static_cast<std::int64_t>(a) * kSecond;
        else if (op & 0x40)
            now -= static_cast<std::int64_t>(a & 0x0F) * kSecond;
        else
            now += static_cast<std::int64_t>(a & 0x03) * kSecond / 2;
        if (now > latest)
            latest = now;
        if ((op & 0x30) == 0x30) {
            tracker.Advance(now, now);
        } else {
            std::string name = "SRV-";
            name += static_cast<char>(((b & 0x10) ? 'a' : 'A') + (b & 0x07));
            sap::SapEntry entry;
            entry.name = name;
            entry.type = (op & 0x01) ? 4 : 7;
            entry.node[5] = (op & 0x02) ? 1 : 2;
            entry.hops = static_cast<std::uint16_t>((b >> 5) * 3);  // 0 to 21: both sides of 16
            const std::uint64_t untrackedBefore = tracker.Untracked();
            if (op & 0x08) {
                // One response naming the service twice, the second time from
                // another node: heard together, as the monitor hears a response.
                sap::SapEntry again = entry;
                again.node[5] = 3;
                const sap::SapEntry response[] = {entry, again};
                tracker.Hear(std::span<const sap::SapEntry>(response), now, now);
            } else {
                tracker.Hear(entry, now, now);
            }
            const bool tracked = tracker.Untracked() == untrackedBefore;
            Check(tracked == tracker.StateOf(entry.type, name).has_value(),
                  "a heard service neither tracked nor counted");
        }
        const std::uint64_t up = tracker.Count(monitor::ServiceState::Up);
        const std::uint64_t down = tracker.Count(monitor::ServiceState::Down);
        const std::uint64_t gone = tracker.Count(monitor::ServiceState::Gone);
        Check(up + down + gone == tracker.Tracked(), "the counts do not add up");
        Check(tracker.Tracked() <= limits.maxServices, "more services than the limit");
        tracker.Fill(snapshot);
        Check(snapshot.services.size() == tracker.Tracked(), "the listed services are not the tracked ones");
        Check(snapshot.servicesUp == up && snapshot.servicesDown == down && snapshot.servicesGone == gone,
              "the snapshot's counts differ");
        for (const monitor::ServiceSnapshot& service : snapshot.services) {
            const auto state = tracker.StateOf(service.type, service.name);
            Check(state.has_value(), "a listed service cannot be found");
            Check(static_cast<int>(*state) == static_cast<int>(service.state), "a listed state differs");
            Check((service.state == monitor::ServiceSnapshot::State::Down) == (service.hops >= 16) ||
                      service.state == monitor::ServiceSnapshot::State::Gone,
                  "up with hops 16 or down without");
        }
        Check(tracker.NextDue().has_value() == (tracker.Tracked() > 0),
              "a due time without services, or none with");
    }
    return 0;
}
