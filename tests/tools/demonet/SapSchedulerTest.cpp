/*
 * Drives SapScheduler with a fake clock: tests call TakeDue, GreetClient and AnswerQuery at chosen
 * time points after m_t0 and decode every returned Action. Sent parses each datagram as a 30-byte
 * IPX header, a 2-byte operation and then 64-byte SAP entries whose name starts at offset 2 and
 * whose hops sit at offset 62. The scenarios check several behaviours: rounds repeat every
 * interval and are split into datagrams of at most seven entries, sent a gap apart. Servers with a
 * late start or a stop appear and vanish on time, and downed services are advertised at hops 16.
 * Greetings and query answers go only to the asking node, and queries are rate-limited.
 */
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/demonet/IpxPacket.h"
#include "tools/demonet/SapScheduler.h"
#include "tools/demonet/ScenarioParser.h"
#include "util/BigEndian.h"

using demonet::SapScheduler;
using namespace std::chrono_literals;

namespace {

// One decoded SAP entry, kept with the node of the server that sent it so tests can tell servers
// apart.
struct SentEntry {
    std::string server;  // the sender's node as text
    std::string name;
    std::uint16_t hops;
};

// What one TakeDue() call sent, entry by entry.
std::vector<SentEntry> Sent(const std::vector<SapScheduler::Action>& actions,
                            std::size_t* datagrams = nullptr) {
    std::vector<SentEntry> entries;
    std::size_t count = 0;
    for (const auto& action : actions) {
        const auto& d = action.datagram;
        // Actions may carry only a log line; those have an empty datagram and hold no entries.
        if (d.empty())
            continue;
        ++count;
        // The length field sits at offset 2 of the IPX header and must equal the whole datagram,
        // header included.
        EXPECT_EQ(util::ReadBigEndian16(d.data() + 2), d.size()) << "IPX length field";
        // 32 is the 30-byte header plus the 2-byte SAP operation; whatever follows must be whole
        // 64-byte entries.
        EXPECT_EQ((d.size() - 32) % 64, 0u);
        const std::string sender = demonet::NodeText(
            demonet::ReadIpxHeader(std::span<const std::uint8_t, 30>(d.data(), 30)).source.node);
        // The name is read as a C string from offset 2 of the entry, so it ends at the first NUL
        // inside the entry's name field.
        for (std::size_t slot = 32; slot + 64 <= d.size(); slot += 64)
            entries.push_back({sender, std::string(reinterpret_cast<const char*>(d.data() + slot + 2)),
                               util::ReadBigEndian16(d.data() + slot + 62)});
    }
    // Counts only non-empty datagrams, so log-only actions do not raise the datagram total.
    if (datagrams)
        *datagrams = count;
    return entries;
}

std::vector<std::string> Names(const std::vector<SentEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.name);
    return names;
}

// BIG has eight services, one more than fits a datagram, so its round needs two. S8 sits at hops 2
// until it goes down at 2.5 s. T1 is down from the start and is always sent at hops 16. LATE comes
// up only at 5 s.
constexpr const char* kScenario = R"(
server BIG network=00000001 node=000000000001
service S1 type=4 socket=451
service S2 type=4 socket=451
service S3 type=4 socket=451
service S4 type=4 socket=451
service S5 type=4 socket=451
service S6 type=4 socket=451
service S7 type=4 socket=451
service S8 type=4 socket=451 hops=2 down=2.5
server SMALL network=00000002 node=000000000002
service T1 type=7 socket=8060 down=0
server LATE network=00000003 node=000000000003 start=5
service L1 type=3 socket=8060
)";

class SapSchedulerTest : public ::testing::Test {
protected:
    demonet::Scenario m_scenario = demonet::ScenarioParser("test").Parse(kScenario);
    // Declared after m_scenario and before m_scheduler: members are initialised in declaration
    // order, and the scheduler is built from both.
    SapScheduler::Clock::time_point m_t0{};
    SapScheduler m_scheduler{m_scenario, 1s, m_t0};
};

TEST_F(SapSchedulerTest, FirstRoundsComeAtStartUpEachServerAtItsOwnOffset) {
    std::size_t datagrams = 0;
    // At t0 only BIG's first datagram is due; its second datagram and SMALL's round wait for their
    // own offsets.
    auto sent = Sent(m_scheduler.TakeDue(m_t0), &datagrams);
    // Eight services: the first seven go at once, the eighth a gap later.
    EXPECT_EQ(datagrams, 1u);
    EXPECT_EQ(Names(sent), (std::vector<std::string>{"S1", "S2", "S3", "S4", "S5", "S6", "S7"}));
    EXPECT_EQ(m_scheduler.NextDue(), m_t0 + SapScheduler::kDatagramGap);

    // Both S8, in BIG's second datagram, and T1, in SMALL's first, fall due by 300 ms, so
    // kDatagramGap and SMALL's start offset both lie within that window.
    sent = Sent(m_scheduler.TakeDue(m_t0 + 300ms));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].name, "S8");
    EXPECT_EQ(sent[0].hops, 2);
    // The second server speaks after the first, at an offset of its own, with its down service at hops 16.
    EXPECT_EQ(sent[1].name, "T1");
    EXPECT_EQ(sent[1].server, "000000000002");
    EXPECT_EQ(sent[1].hops, 16);
}

TEST_F(SapSchedulerTest, RoundsRepeatEveryIntervalAndLateServersWaitForTheirStart) {
    std::vector<std::string> names;
    std::size_t datagrams = 0;
    // Walk through the first 4.9 seconds in small steps, as the program's loop does.
    for (auto t = m_t0; t < m_t0 + 4900ms; t += 10ms) {
        std::size_t step = 0;
        for (auto& name : Names(Sent(m_scheduler.TakeDue(t), &step)))
            names.push_back(name);
        datagrams += step;
    }
    EXPECT_EQ(std::count(names.begin(), names.end(), "S1"), 5);  // rounds at 0, 1, 2, 3 and 4 s
    EXPECT_EQ(std::count(names.begin(), names.end(), "T1"), 5);
    EXPECT_EQ(std::count(names.begin(), names.end(), "L1"), 0);
    // S8 once more for its announcement when it goes down at 2.5 s.
    EXPECT_EQ(std::count(names.begin(), names.end(), "S8"), 6);
    // Each round takes three datagrams: two for BIG and one for SMALL. Five rounds give 15, plus
    // the single datagram announcing S8 going down.
    EXPECT_EQ(datagrams, 5u * 3u + 1u);

    // By 5.5 s LATE is up and its first round has gone out, with L1 in it exactly once.
    const auto late = Sent(m_scheduler.TakeDue(m_t0 + 5s + 500ms));
    EXPECT_EQ(std::count_if(late.begin(), late.end(), [](const SentEntry& e) { return e.name == "L1"; }), 1);
}

TEST_F(SapSchedulerTest, AServiceThatGoesDownIsAnnouncedAtOnceAndStaysAtHops16) {
    // Stops just short of 2.5 s, so the call at 2500 ms below is the one that sees S8 go down.
    for (auto t = m_t0; t <= m_t0 + 2490ms; t += 10ms)
        m_scheduler.TakeDue(t);
    const auto down = m_scheduler.TakeDue(m_t0 + 2500ms);
    const auto announced = Sent(down);
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].name, "S8");
    EXPECT_EQ(announced[0].hops, 16);
    bool logged = false;
    for (const auto& action : down)
        logged = logged || action.logLine.find("S8") != std::string::npos;
    EXPECT_TRUE(logged);

    std::vector<SentEntry> later;
    // This window holds the 3 s round: S8 stays at hops 16 there, while S1 keeps its configured
    // hops of 0.
    for (auto t = m_t0 + 2510ms; t < m_t0 + 3500ms; t += 10ms)
        for (auto& entry : Sent(m_scheduler.TakeDue(t)))
            later.push_back(entry);
    const auto s8 =
        std::find_if(later.begin(), later.end(), [](const SentEntry& e) { return e.name == "S8"; });
    ASSERT_NE(s8, later.end());
    EXPECT_EQ(s8->hops, 16);
    const auto s1 =
        std::find_if(later.begin(), later.end(), [](const SentEntry& e) { return e.name == "S1"; });
    ASSERT_NE(s1, later.end());
    EXPECT_EQ(s1->hops, 0);
}

TEST_F(SapSchedulerTest, ANewClientHearsEveryServerThatIsUpAtOnceAndAlone) {
    const demonet::IpxNode client{0x7F, 0, 0, 1, 0x9C, 0x40};
    EXPECT_TRUE(m_scheduler.GreetClient(client, m_t0 - 1ms).empty()) << "no server is up yet";

    // Well into the second interval: S8 is down, LATE has not come up.
    for (auto t = m_t0; t <= m_t0 + 2600ms; t += 10ms)
        m_scheduler.TakeDue(t);
    // At 2.605 s S8 has gone down (2.5 s) and LATE is not up until 5 s, so BIG and SMALL are the
    // two servers that greet.
    const auto now = m_t0 + 2605ms;
    const auto greeting = m_scheduler.GreetClient(client, now);
    std::vector<SentEntry> heard = Sent(greeting);
    // The rest follows a short gap apart, long before the next round (at 3 s).
    ASSERT_EQ(m_scheduler.NextDue(), now + SapScheduler::kNewClientGap);
    // The rest of the greeting comes through TakeDue, starting kNewClientGap after now, and is
    // collected over the next 50 ms.
    for (auto t = now + 1ms; t < now + 50ms; t += 1ms)
        for (auto& entry : Sent(m_scheduler.TakeDue(t)))
            heard.push_back(entry);

    std::vector<std::string> names = Names(heard);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "T1"}));
    for (const auto& entry : heard)
        EXPECT_EQ(entry.hops, entry.name == "S8" || entry.name == "T1" ? 16 : 0) << entry.name;
    // Addressed to the new client alone, so the others do not hear the round twice.
    for (const auto& action : greeting) {
        if (action.datagram.empty())
            continue;
        const auto header =
            demonet::ReadIpxHeader(std::span<const std::uint8_t, 30>(action.datagram.data(), 30));
        EXPECT_EQ(header.destination.node, client);
    }
    // The summary line rides on the first action the greeting returns.
    EXPECT_NE(greeting.front().logLine.find("2 servers"), std::string::npos) << greeting.front().logLine;
}

// Queries, answered by the servers that are up.
constexpr const char* kQueryScenario = R"(
server A network=0000000A node=00000000000A
service A-FS type=4 socket=451 hops=2
service A-FS-NEAR type=4 socket=451 hops=1
service A-PRN type=7 socket=8060
service A-GONE type=3 socket=8060 down=0
server B network=0000000B node=00000000000B
service B-FS type=4 socket=451 hops=3
service B-Q1 type=3 socket=8060
service B-Q2 type=3 socket=8060
service B-Q3 type=3 socket=8060
service B-Q4 type=3 socket=8060
service B-Q5 type=3 socket=8060
service B-Q6 type=3 socket=8060
service B-Q7 type=3 socket=8060
server LATE network=0000000C node=00000000000C start=5
service L-FS type=4 socket=451
server D network=0000000D node=00000000000D stop=2
service D-FS type=4 socket=451
)";

const demonet::IpxNode kQuerier{0x7F, 0, 0, 1, 0x9C, 0x40};
constexpr std::uint16_t kQuerierSocket = 0x4005;

// Always builds a 34-byte PEP packet: a header, the SAP operation at offset 30 and the service
// type at offset 32. The length argument lets a case write a header length field that disagrees
// with those 34 bytes.
std::vector<std::uint8_t> Query(std::uint16_t operation, std::uint16_t type,
                                const demonet::IpxNode& to = demonet::kBroadcastNode,
                                std::uint16_t socket = demonet::kSapSocket,
                                const demonet::IpxNode& from = kQuerier, std::uint16_t length = 34) {
    std::vector<std::uint8_t> packet(34);
    demonet::IpxHeader header;
    header.length = length;
    header.packetType = demonet::kPacketTypePep;
    header.destination.node = to;
    header.destination.socket = socket;
    header.source.node = from;
    header.source.socket = kQuerierSocket;
    demonet::WriteIpxHeader(header, std::span<std::uint8_t, 30>(packet.data(), 30));
    util::WriteBigEndian16(packet.data() + 30, operation);
    util::WriteBigEndian16(packet.data() + 32, type);
    return packet;
}

struct QueryCase {
    const char* what;
    std::vector<std::uint8_t> packet;
    std::uint16_t responseOperation;   // 0: nothing is sent
    std::vector<std::string> entries;  // "server node's last byte:name:hops", sorted
    const char* logPart;               // nullptr: no line at all
};

// gtest calls this to print a parameter, so failures show the case's description instead of its
// raw bytes.
void PrintTo(const QueryCase& c, std::ostream* out) { *out << c.what; }

class SapSchedulerQueryTest : public ::testing::TestWithParam<QueryCase> {
protected:
    demonet::Scenario m_scenario = demonet::ScenarioParser("test").Parse(kQueryScenario);
    SapScheduler::Clock::time_point m_t0{};
    SapScheduler m_scheduler{m_scenario, 1s, m_t0};
};

TEST_P(SapSchedulerQueryTest, AnswersGoToTheQuerierAloneFromEachServerThatHasWhatIsAsked) {
    const QueryCase& c = GetParam();
    // After 1 s every server is up except LATE (starts at 5 s), and D (stops at 2 s) is still up.
    // A-GONE has been down from the start.
    for (auto t = m_t0; t <= m_t0 + 1000ms; t += 10ms)
        m_scheduler.TakeDue(t);  // every server but LATE is up; A-GONE is down
    const auto now = m_t0 + 1005ms;
    std::vector<SapScheduler::Action> actions = m_scheduler.AnswerQuery(c.packet, kQuerier, now);
    std::vector<std::string> lines;
    for (const auto& action : actions) {
        if (!action.logLine.empty()) {
            lines.push_back(action.logLine);
            // Every log line an answer produces must be of the "query" kind.
            EXPECT_EQ(action.logKind, "query") << "a querier can repeat it, so it is thinned";
        }
    }
    // The rest of the answer follows a short gap apart, before the next round (at 2 s).
    for (auto t = now + 1ms; t < now + 100ms; t += 1ms)
        for (auto& action : m_scheduler.TakeDue(t))
            actions.push_back(std::move(action));

    std::vector<std::string> entries;
    for (const auto& action : actions) {
        const auto& d = action.datagram;
        if (d.empty())
            continue;
        const auto header = demonet::ReadIpxHeader(std::span<const std::uint8_t, 30>(d.data(), 30));
        EXPECT_EQ(header.destination.node, kQuerier);
        EXPECT_EQ(header.destination.socket, kQuerierSocket);
        EXPECT_EQ(header.source.socket, demonet::kSapSocket);
        EXPECT_EQ(header.length, d.size());
        // Operation 2 is the general-service response and 4 the nearest-service response, matching
        // query operations 1 and 3.
        EXPECT_EQ(util::ReadBigEndian16(d.data() + 30), c.responseOperation);
        ASSERT_EQ((d.size() - 32) % 64, 0u);
        if (c.responseOperation == 4) {
            EXPECT_EQ(d.size(), 32u + 64u) << "a nearest response names one service";
        }
        for (std::size_t slot = 32; slot + 64 <= d.size(); slot += 64) {
            char last[4];
            // The last byte of the answering server's node, as two hex digits, keys each entry as
            // "0A:name:hops".
            std::snprintf(last, sizeof last, "%02X", header.source.node[5]);
            entries.push_back(std::string(last) + ":" + reinterpret_cast<const char*>(d.data() + slot + 2) +
                              ":" + std::to_string(util::ReadBigEndian16(d.data() + slot + 62)));
        }
    }
    // Sorting makes the comparison independent of the order of servers and datagrams.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, c.entries);
    if (c.logPart == nullptr) {
        // gtest evaluates the streamed message only when the check fails, so front() runs only
        // when lines holds something.
        EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.logPart), std::string::npos) << lines[0];
    }
}

// A-GONE is down and so appears at hops 16; LATE is missing because it is not up yet. The general
// case's log counts four datagrams: one for A's four services, two for B's eight and one for D's
// single service.
const std::vector<std::string> kEveryServiceUp = {
    "0A:A-FS-NEAR:1", "0A:A-FS:2", "0A:A-GONE:16", "0A:A-PRN:0", "0B:B-FS:3", "0B:B-Q1:0", "0B:B-Q2:0",
    "0B:B-Q3:0",      "0B:B-Q4:0", "0B:B-Q5:0",    "0B:B-Q6:0",  "0B:B-Q7:0", "0D:D-FS:0"};

INSTANTIATE_TEST_SUITE_P(
    Cases, SapSchedulerQueryTest,
    ::testing::Values(
        QueryCase{
            "general for every type", Query(1, 0xFFFF), 2, kEveryServiceUp,
            "general service query for type FFFF from 7F0000019C40: 3 servers answer with 13 services in "
            "4 datagrams"},
        QueryCase{"general for one type, down ones at hops 16",
                  Query(1, 3),
                  2,
                  {"0A:A-GONE:16", "0B:B-Q1:0", "0B:B-Q2:0", "0B:B-Q3:0", "0B:B-Q4:0", "0B:B-Q5:0",
                   "0B:B-Q6:0", "0B:B-Q7:0"},
                  "2 servers answer"},
        QueryCase{
            "general to one server", Query(1, 4, {0, 0, 0, 0, 0, 0x0B}), 2, {"0B:B-FS:3"}, "1 server answer"},
        QueryCase{"general for a type nobody has", Query(1, 0x026B), 0, {}, "no server answers"},
        QueryCase{"nearest: the fewest hops of each server",
                  Query(3, 4),
                  4,
                  {"0A:A-FS-NEAR:1", "0B:B-FS:3", "0D:D-FS:0"},
                  "nearest service query for type 0004"},
        QueryCase{"nearest: not a service that is down", Query(3, 3), 4, {"0B:B-Q1:0"}, "1 server answer"},
        QueryCase{"nearest for every type names none", Query(3, 0xFFFF), 0, {}, "no server answers"},
        QueryCase{
            "to a server not up yet", Query(1, 0xFFFF, {0, 0, 0, 0, 0, 0x0C}), 0, {}, "no server answers"},
        QueryCase{"a response is no query", Query(2, 0xFFFF), 0, {}, nullptr},
        QueryCase{"an unknown operation", Query(5, 0xFFFF), 0, {}, nullptr},
        QueryCase{"length field short of the type",
                  Query(1, 0xFFFF, demonet::kBroadcastNode, demonet::kSapSocket, kQuerier, 33),
                  0,
                  {},
                  nullptr},
        QueryCase{"length field beyond the datagram",
                  Query(1, 0xFFFF, demonet::kBroadcastNode, demonet::kSapSocket, kQuerier, 200),
                  0,
                  {},
                  nullptr},
        QueryCase{"another socket", Query(1, 0xFFFF, demonet::kBroadcastNode, 0x0453), 0, {}, nullptr}),
    [](const ::testing::TestParamInfo<QueryCase>& info) {
        // gtest accepts only letters, digits and underscores in parameter names, so every other
        // character of the description becomes '_'.
        std::string name = info.param.what;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
            '_');
        return name;
    });

TEST(SapSchedulerQueryLimits, AQuerierGetsABurstThenAFewASecondAndAllTogetherNoMore) {
    const demonet::Scenario scenario = demonet::ScenarioParser("test").Parse(kQueryScenario);
    const SapScheduler::Clock::time_point t0{};
    SapScheduler scheduler(scenario, 1s, t0);
    // At 0.5 s the first round has gone out, so the servers are up before any query is asked.
    scheduler.TakeDue(t0 + 500ms);
    // Asks a nearest query for type 4 and reports whether any datagram was sent. A refused query
    // must come back as a single "unanswered" action whose log line says it was not answered.
    const auto answered = [&](const demonet::IpxNode& querier, SapScheduler::Clock::time_point t) {
        const auto actions = scheduler.AnswerQuery(
            Query(3, 4, demonet::kBroadcastNode, demonet::kSapSocket, querier), querier, t);
        const bool sent =
            std::any_of(actions.begin(), actions.end(), [](const auto& a) { return !a.datagram.empty(); });
        if (!sent) {
            EXPECT_EQ(actions.size(), 1u);
            EXPECT_EQ(actions.at(0).logKind, "unanswered");
            EXPECT_NE(actions.at(0).logLine.find("not answered"), std::string::npos);
        }
        return sent;
    };
    const auto t = t0 + 600ms;
    int count = 0;
    for (int k = 0; k < 20; ++k)
        count += answered(kQuerier, t) ? 1 : 0;
    // Twenty identical queries at one instant: only the first eight are answered.
    EXPECT_EQ(count, 8);
    count = 0;
    for (int k = 0; k < 5; ++k)
        count += answered(kQuerier, t + 1s) ? 1 : 0;
    // One second later the same querier gets two more answers.
    EXPECT_EQ(count, 2) << "two a second after the burst";

    // A flood from many nodes at once: all queriers together get a larger burst, no more.
    count = 0;
    // k runs to 199, so the two bytes built from k>>8 and k give 200 distinct nodes, each new to
    // the limiter.
    for (int k = 0; k < 200; ++k)
        count +=
            answered({0x7F, 0, 0, 2, static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)}, t + 1s)
                ? 1
                : 0;
    // The total across all these nodes lands between 60 and 64, however many separate queriers
    // there are.
    EXPECT_LE(count, 64);
    EXPECT_GE(count, 60);
}

// A server that stops falls silent at once, mid-round too, and answers nothing after.
TEST(SapSchedulerStop, AStoppedServerSendsNothingMoreAndAnswersNoQuery) {
    // EIGHT's eight services need two datagrams a round. It stops at 1.02 s: after the first
    // datagram of the 1 s round has gone, but before the second falls due.
    const demonet::Scenario scenario = demonet::ScenarioParser("test").Parse(R"(
server EIGHT network=00000001 node=000000000001 stop=1.02
service E1 type=4 socket=451
service E2 type=4 socket=451
service E3 type=4 socket=451
service E4 type=4 socket=451
service E5 type=4 socket=451
service E6 type=4 socket=451
service E7 type=4 socket=451
service E8 type=4 socket=451
server STAYS network=00000002 node=000000000002
service S1 type=4 socket=451
)");
    const SapScheduler::Clock::time_point t0{};
    SapScheduler scheduler(scenario, 1s, t0);
    std::vector<std::string> names;
    std::vector<std::string> lines;
    for (auto t = t0; t < t0 + 4s; t += 5ms) {
        const auto due = scheduler.TakeDue(t);
        for (const auto& action : due)
            if (!action.logLine.empty())
                lines.push_back(action.logLine);
        for (auto& name : Names(Sent(due)))
            names.push_back(name);
        // Only the query at 0.5 s, while EIGHT is up, may carry E1. The answer's first datagram is
        // checked here and not added to names, but its follow-up datagram comes out of TakeDue.
        if (t == t0 + 500ms || t == t0 + 1500ms) {
            const auto answer = Sent(scheduler.AnswerQuery(Query(1, 0xFFFF), kQuerier, t));
            const bool fromEight =
                std::any_of(answer.begin(), answer.end(), [](const SentEntry& e) { return e.name == "E1"; });
            EXPECT_EQ(fromEight, t == t0 + 500ms) << "up at 0.5 s, stopped at 1.5 s";
        }
    }
    // Rounds at 0 s (both datagrams) and 1 s (the first only: it stopped before the second); the
    // second datagram of the answer at 0.5 s, E8, comes through here too.
    EXPECT_EQ(std::count(names.begin(), names.end(), "E1"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "E8"), 2);
    // STAYS never stops, so its rounds at 0, 1, 2 and 3 s give at least four S1 entries.
    EXPECT_GE(std::count(names.begin(), names.end(), "S1"), 4);
    // The stop is logged exactly once, not once per round after it.
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& line) { return line.find("EIGHT stopped") != std::string::npos; }),
              1);
    // At 4 s only STAYS is up, so a new client hears S1 alone.
    const auto greeting = Sent(scheduler.GreetClient(kQuerier, t0 + 4s));
    EXPECT_EQ(Names(greeting), (std::vector<std::string>{"S1"}));
}

}  // namespace
