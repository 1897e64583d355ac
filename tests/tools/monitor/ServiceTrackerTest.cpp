// The monitor's service states over time, as tables of timelines: what is
// heard when, and the events that must come of it, at the times they fell due.

#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/monitor/ServiceTracker.h"

namespace {

using monitor::ServiceEvent;
using monitor::ServiceState;
using monitor::ServiceTracker;
using monitor::TrackerLimits;

constexpr std::int64_t kSecond = 1000000000;
// The wall clock runs ahead of the monotonic one by this much, so that a
// test sees which of the two an event's time comes from.
constexpr std::int64_t kWallOffset = 1000 * kSecond;

// One step of a timeline: a service heard at `at` seconds, or (name null) only the clock moving on.
struct Step {
    double at;
    const char* name = nullptr;
    std::uint16_t type = 4;
    std::uint8_t node = 1;
    std::uint16_t hops = 1;
};

struct Timeline {
    const char* title;
    std::vector<Step> steps;
    // "SECONDS EVENT NAME TYPE nNODE hHOPS", and for changed " was nNODE hHOPS".
    std::vector<std::string> events;
    std::uint64_t maxServices = 65536;
};

void PrintTo(const Timeline& t, std::ostream* out) { *out << t.title; }

std::string Describe(const ServiceEvent& event) {
    char text[200];
    const double seconds = static_cast<double>(event.wallNs - kWallOffset) / kSecond;
    if (event.kind == ServiceEvent::Kind::Overflow) {
        std::snprintf(text, sizeof text, "%g overflow %llu", seconds,
                      static_cast<unsigned long long>(event.limit));
        return text;
    }
    std::snprintf(text, sizeof text, "%g %s %.*s %04X n%u h%u", seconds, monitor::EventName(event.kind),
                  static_cast<int>(event.name.size()), event.name.data(), event.type, event.address[9],
                  event.hops);
    std::string line = text;
    if (event.kind == ServiceEvent::Kind::Changed) {
        std::snprintf(text, sizeof text, " was n%u h%u", event.previousAddress[9], event.previousHops);
        line += text;
    }
    return line;
}

sap::SapEntry Entry(const Step& step) {
    sap::SapEntry entry;
    entry.name = step.name;
    entry.type = step.type;
    entry.hops = step.hops;
    entry.network[3] = 1;
    entry.node[5] = step.node;
    entry.socket = 0x0451;
    return entry;
}

// Plays the steps entry by entry, or (asResponses) with the services heard
// at one time given together, as the entries of one response.
std::vector<std::string> Play(const std::vector<Step>& steps, TrackerLimits limits,
                              ServiceTracker** keep = nullptr, bool asResponses = false) {
    std::vector<std::string> seen;
    static std::optional<ServiceTracker> tracker;
    tracker.reset();
    tracker.emplace(limits, [&seen](const ServiceEvent& event) { seen.push_back(Describe(event)); });
    for (std::size_t k = 0; k < steps.size();) {
        const Step& step = steps[k];
        const auto mono = static_cast<std::int64_t>(step.at * kSecond);
        if (!step.name) {
            tracker->Advance(mono, mono + kWallOffset);
            ++k;
            continue;
        }
        std::vector<sap::SapEntry> response{Entry(step)};
        for (++k; asResponses && k < steps.size() && steps[k].name && steps[k].at == step.at; ++k)
            response.push_back(Entry(steps[k]));
        if (response.size() == 1)
            tracker->Hear(response.front(), mono, mono + kWallOffset);
        else
            tracker->Hear(std::span<const sap::SapEntry>(response), mono, mono + kWallOffset);
    }
    if (keep)
        *keep = &*tracker;
    return seen;
}

class Timelines : public ::testing::TestWithParam<Timeline> {};

TEST_P(Timelines, GiveTheirEvents) {
    const Timeline& t = GetParam();
    TrackerLimits limits;
    limits.maxServices = t.maxServices;
    EXPECT_EQ(Play(t.steps, limits), t.events);
    EXPECT_EQ(Play(t.steps, limits, nullptr, true), t.events) << "heard as responses";
}

const Timeline kTimelines[] = {
    {"HeardAgainUnchangedIsNoNews", {{0, "FS1"}, {60, "FS1"}, {120, "FS1"}}, {"0 up FS1 0004 n1 h1"}},
    {"HopsOrAddressChangeWhileUp",
     {{0, "FS1"}, {60, "FS1", 4, 1, 2}, {120, "FS1", 4, 9, 2}},
     {"0 up FS1 0004 n1 h1", "60 changed FS1 0004 n1 h2 was n1 h1", "120 changed FS1 0004 n9 h2 was n1 h2"}},
    {"HopsSixteenIsDownAndSaidOnce",
     {{0, "FS1"}, {10, "FS1", 4, 1, 16}, {11, "FS1", 4, 1, 16}, {12, "FS1", 4, 1, 17}},
     {"0 up FS1 0004 n1 h1", "10 down FS1 0004 n1 h16"}},
    {"HopsFifteenIsStillUp", {{0, "FS1", 4, 1, 15}}, {"0 up FS1 0004 n1 h15"}},
    {"DownHeardReachableIsUpAgain",
     {{0, "FS1"}, {10, "FS1", 4, 1, 16}, {70, "FS1", 4, 1, 3}},
     {"0 up FS1 0004 n1 h1", "10 down FS1 0004 n1 h16", "70 up FS1 0004 n1 h3"}},
    {"DownThatStaysSilentStaysDown",
     {{0, "FS1"}, {10, "FS1", 4, 1, 16}, {1000}},
     {"0 up FS1 0004 n1 h1", "10 down FS1 0004 n1 h16"}},
    {"FirstHeardUnreachableIsDown", {{5, "GOING", 4, 1, 16}}, {"5 down GOING 0004 n1 h16"}},
    {"SilencePastTheAgingTimeIsGoneWhenItFellDue",
     {{0, "FS1"}, {60, "FS1"}, {239.9}, {500}},
     {"0 up FS1 0004 n1 h1", "240 gone FS1 0004 n1 h1"}},
    {"GoneHeardAgainIsUp",
     {{0, "FS1"}, {200}, {300, "FS1"}},
     {"0 up FS1 0004 n1 h1", "180 gone FS1 0004 n1 h1", "300 up FS1 0004 n1 h1"}},
    {"GoneHeardUnreachableIsDown",
     {{0, "FS1"}, {200}, {300, "FS1", 4, 1, 16}},
     {"0 up FS1 0004 n1 h1", "180 gone FS1 0004 n1 h1", "300 down FS1 0004 n1 h16"}},
    {"GoneTimesComeInTheOrderTheyFellDue",
     {{0, "A"}, {10, "B"}, {20, "C"}, {25, "A"}, {400}},
     {"0 up A 0004 n1 h1", "10 up B 0004 n1 h1", "20 up C 0004 n1 h1", "190 gone B 0004 n1 h1",
      "200 gone C 0004 n1 h1", "205 gone A 0004 n1 h1"}},
    {"GoneIsToldWhenDueEvenForAServiceHeardAgainBeforeOthers",
     {{0, "A"}, {10, "C"}, {50, "A"}, {60, "E"}, {80, "B"}, {181}, {245}, {300}},
     {"0 up A 0004 n1 h1", "10 up C 0004 n1 h1", "60 up E 0004 n1 h1", "80 up B 0004 n1 h1",
      "190 gone C 0004 n1 h1", "230 gone A 0004 n1 h1", "240 gone E 0004 n1 h1", "260 gone B 0004 n1 h1"}},
    {"NamesCompareWithoutCaseOfAToZ",
     {{0, "File-Server"}, {1, "FILE-SERVER", 4, 1, 1}, {2, "file-server", 4, 1, 1}},
     {"0 up File-Server 0004 n1 h1"}},
    {"OtherLettersKeepTheirCase",
     {{0, "CAF\xC9"}, {1, "caf\xE9"}},
     {"0 up CAF\xC9 0004 n1 h1", "1 up caf\xE9 0004 n1 h1"}},
    {"OneNameUnderTwoTypesIsTwoServices",
     {{0, "SRV", 4}, {1, "SRV", 7}, {2, "srv", 4, 1, 5}},
     {"0 up SRV 0004 n1 h1", "1 up SRV 0007 n1 h1", "2 changed SRV 0004 n1 h5 was n1 h1"}},
    {"ClockGoingBackCountsAsTheLastTime",
     {{100, "FS1"}, {50, "FS1"}, {279}, {281}},
     {"100 up FS1 0004 n1 h1", "280 gone FS1 0004 n1 h1"}},
    {"OverflowIsToldOnceAndNewServicesAreCounted",
     {{0, "A"}, {1, "B"}, {2, "C"}, {3, "D"}, {4, "a", 4, 1, 2}},
     {"0 up A 0004 n1 h1", "1 up B 0004 n1 h1", "2 overflow 2", "4 changed A 0004 n1 h2 was n1 h1"},
     2},
    {"FullTableForgetsTheLongestDownOrGoneForANewService",
     {{0, "A"}, {1, "B"}, {2, "B", 4, 1, 16}, {200, "A"}, {201, "C"}, {202, "D"}, {203, "E"}},
     {"0 up A 0004 n1 h1", "1 up B 0004 n1 h1", "2 down B 0004 n1 h16", "180 gone A 0004 n1 h1",
      "200 up A 0004 n1 h1", "201 up C 0004 n1 h1", "202 up D 0004 n1 h1", "203 overflow 3"},
     3},
};

INSTANTIATE_TEST_SUITE_P(Tracker, Timelines, ::testing::ValuesIn(kTimelines),
                         [](const ::testing::TestParamInfo<Timeline>& info) {
                             return std::string(info.param.title);
                         });

// A down or gone service keeps its place (and its metrics series) for 24
// hours, then is forgotten; heard after that, it is new.
TEST(TrackerRetention, DownAndGoneAreKeptForADayThenForgotten) {
    ServiceTracker* tracker = nullptr;
    const double day = 24 * 3600;
    std::vector<std::string> events =
        Play({{0, "DOWN"}, {0, "GONE"}, {1, "DOWN", 4, 1, 16}}, TrackerLimits{}, &tracker);
    tracker->Advance(static_cast<std::int64_t>(200 * kSecond), 0);
    EXPECT_EQ(tracker->StateOf(4, "down"), ServiceState::Down);
    EXPECT_EQ(tracker->StateOf(4, "GONE"), ServiceState::Gone);
    EXPECT_EQ(tracker->Count(ServiceState::Gone), 1u);
    tracker->Advance(static_cast<std::int64_t>((1 + day) * kSecond) - 1, 0);
    EXPECT_EQ(tracker->Tracked(), 2u);
    tracker->Advance(static_cast<std::int64_t>((1 + day) * kSecond), 0);
    EXPECT_EQ(tracker->StateOf(4, "DOWN"), std::nullopt);
    EXPECT_EQ(tracker->StateOf(4, "GONE"), ServiceState::Gone);
    tracker->Advance(static_cast<std::int64_t>((180 + day) * kSecond), 0);
    EXPECT_EQ(tracker->Tracked(), 0u);
    EXPECT_EQ(tracker->Count(ServiceState::Gone), 0u);
    EXPECT_EQ(tracker->NextDue(), std::nullopt);
}

// Full table: the overflow is told again only after the table has emptied
// well below its limit; the refused announcements are all counted.
TEST(TrackerOverflow, IsToldAgainAfterTheTableEmptied) {
    std::vector<std::string> seen;
    TrackerLimits limits;
    limits.maxServices = 2;
    limits.agingNs = 10 * kSecond;
    limits.retentionNs = 100 * kSecond;
    ServiceTracker tracker(limits, [&seen](const ServiceEvent& event) { seen.push_back(Describe(event)); });
    const auto hear = [&](double at, const char* name) {
        const auto mono = static_cast<std::int64_t>(at * kSecond);
        tracker.Hear(Entry({at, name}), mono, mono + kWallOffset);
    };
    hear(0, "A");
    hear(0, "B");
    hear(1, "C");
    hear(2, "D");
    EXPECT_EQ(tracker.Untracked(), 2u);
    hear(200, "E");  // A and B went at 10 and were forgotten at 110
    hear(201, "F");
    hear(202, "G");
    EXPECT_EQ(tracker.Untracked(), 3u);
    const std::vector<std::string> expected = {
        "0 up A 0004 n1 h1",    "0 up B 0004 n1 h1",   "1 overflow 2",        "10 gone A 0004 n1 h1",
        "10 gone B 0004 n1 h1", "200 up E 0004 n1 h1", "201 up F 0004 n1 h1", "202 overflow 2"};
    EXPECT_EQ(seen, expected);
}

// A flood of distinct names against a small table: memory stays where the
// limit puts it, however many names come, and the index stays usable.
TEST(TrackerFlood, DistinctNamesBeyondTheLimitCostNothing) {
    TrackerLimits limits;
    limits.maxServices = 1000;
    ServiceTracker tracker(limits, [](const ServiceEvent&) {});
    char name[16];
    for (int i = 0; i < 1000; ++i) {
        std::snprintf(name, sizeof name, "N%06d", i);
        tracker.Hear(Entry({0, name}), 0, 0);
    }
    const std::size_t full = tracker.HeapBytes();
    for (int i = 1000; i < 200000; ++i) {
        std::snprintf(name, sizeof name, "N%06d", i);
        tracker.Hear(Entry({1, name}), kSecond, kSecond);
    }
    EXPECT_EQ(tracker.HeapBytes(), full);
    EXPECT_EQ(tracker.Tracked(), 1000u);
    EXPECT_EQ(tracker.Untracked(), 199000u);
    EXPECT_EQ(tracker.StateOf(4, "n000999"), ServiceState::Up);
}

// A storm heard a response at a time (more entries than one response holds,
// a name twice in one, the table growing in between) gives the events and
// the table that hearing entry by entry gives.
TEST(TrackerResponses, GiveWhatEntriesOneByOneGive) {
    std::vector<Step> steps;
    char names[3000][12];
    for (int i = 0; i < 3000; ++i) {
        std::snprintf(names[i], sizeof names[i], "S%d", (i * 7919) % 1100);
        const double at = i / 9;  // nine entries share a time
        steps.push_back({at, names[i], static_cast<std::uint16_t>(4 + i % 2),
                         static_cast<std::uint8_t>(i % 3), static_cast<std::uint16_t>(i % 23 == 0 ? 16 : 1)});
    }
    TrackerLimits limits;
    limits.maxServices = 1000;
    limits.agingNs = 100 * kSecond;
    const std::vector<std::string> one = Play(steps, limits);
    ServiceTracker* tracker = nullptr;
    const std::vector<std::string> together = Play(steps, limits, &tracker, true);
    EXPECT_GT(one.size(), 2000u);
    EXPECT_EQ(together, one);
    EXPECT_EQ(tracker->Tracked(), 1000u);
}

// Services coming and going for a long time (index removals without
// tombstones) leave every remaining one findable.
TEST(TrackerChurn, EveryServiceStaysFindableAfterMuchComingAndGoing) {
    TrackerLimits limits;
    limits.agingNs = 10 * kSecond;
    limits.retentionNs = 10 * kSecond;
    ServiceTracker tracker(limits, [](const ServiceEvent&) {});
    char name[16];
    for (int round = 0; round < 50; ++round) {
        const std::int64_t at = round * 100 * kSecond;
        for (int i = 0; i < 300; ++i) {
            std::snprintf(name, sizeof name, "R%d-%d", round, i);
            tracker.Hear(Entry({0, name}), at, at);
        }
        for (int i = 0; i < 300; ++i) {
            std::snprintf(name, sizeof name, "R%d-%d", round, i);
            ASSERT_EQ(tracker.StateOf(4, name), ServiceState::Up) << name;
        }
        ASSERT_EQ(tracker.Tracked(), 300u);  // the round before is gone and forgotten
    }
}

}  // namespace
