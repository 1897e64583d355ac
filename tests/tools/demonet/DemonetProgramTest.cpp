// Starts the real zorvik-demonet and talks to it as a DOSBox client would.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/tools/demonet/ChildProcess.h"
#include "tests/tools/demonet/HubPort.h"
#include "tests/tools/demonet/LoopbackClient.h"
#include "tools/demonet/IpxPacket.h"
#include "util/BigEndian.h"

using namespace std::chrono_literals;

namespace {

// Path of the executable under test, taken from the ZORVIK_DEMONET_PATH macro.
const std::string kProgram = ZORVIK_DEMONET_PATH;

// One SAP entry as the test decodes it; the defaulted == lets EXPECT_EQ compare all three fields
// at once.
struct Advertised {
    std::uint16_t type;
    // Hex digits: 8 for the network, 12 for the node and 4 for the socket, as in
    // 0000C0DE:000000000001:0451.
    std::string address;  // network:node:socket
    std::uint16_t hops;
    bool operator==(const Advertised&) const = default;
};

// Two uppercase hex digits per byte, so bytes 0x04, 0x51 give "0451"; pair holds the two digits
// and the NUL snprintf writes.
std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char pair[3];
    for (std::size_t k = 0; k < count; ++k) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[k]);
        text += pair;
    }
    return text;
}

// TempDir ends in a path separator, so name is appended directly. The unnamed ofstream is
// destroyed at the end of the statement, which flushes and closes the file before its path is
// handed on.
std::string WriteScenario(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path) << text;
    return path;
}

// The expected map holds every name whose entry stays fixed, with GONE already at hops 16. FADING,
// whose hops change while the test listens, is tracked on its own.
TEST(DemonetProgramTest, EveryScenarioServiceArrivesThroughTheHubAsSapEntries) {
    // Nine services on one server (two datagrams), a remote one, one already down, one that goes
    // down while we listen, and a server that comes up late.
    const std::string scenario = WriteScenario("demonet-e2e.scenario", R"(
server FS1 network=0000C0DE node=000000000001
service FS1        type=0004 socket=0451
service TREE       type=0278 socket=4006
service TIME       type=026B socket=4005
service PS1        type=0007 socket=8060
service Q1         type=0003 socket=8060
service Q2         type=0003 socket=8060
service Q3         type=0003 socket=8060
service "FAR AWAY" type=0004 socket=0451 hops=3
service GONE       type=0007 socket=8061 hops=1 down=0
service FADING     type=0003 socket=8062 hops=2 down=1.5
server LATE network=0000D00D node=0080C7A41B02 start=1
service LATE-FS    type=0004 socket=0451 hops=1
)");
    ChildProcess demo(kProgram, {"--port", "0", "--scenario", scenario, "--interval", "1"});
    const std::uint16_t port = ListeningPort(demo);
    ASSERT_NE(port, 0);

    LoopbackClient client(port);
    const auto node = client.RegisterWithHub();
    ASSERT_TRUE(node.has_value()) << "the hub did not answer the registration";
    EXPECT_EQ(*node, client.ExpectedNode());

    const std::map<std::string, Advertised> expected = {
        {"FS1", {0x0004, "0000C0DE:000000000001:0451", 0}},
        {"TREE", {0x0278, "0000C0DE:000000000001:4006", 0}},
        {"TIME", {0x026B, "0000C0DE:000000000001:4005", 0}},
        {"PS1", {0x0007, "0000C0DE:000000000001:8060", 0}},
        {"Q1", {0x0003, "0000C0DE:000000000001:8060", 0}},
        {"Q2", {0x0003, "0000C0DE:000000000001:8060", 0}},
        {"Q3", {0x0003, "0000C0DE:000000000001:8060", 0}},
        {"FAR AWAY", {0x0004, "0000C0DE:000000000001:0451", 3}},
        {"GONE", {0x0007, "0000C0DE:000000000001:8061", 16}},
        {"LATE-FS", {0x0004, "0000D00D:0080C7A41B02:0451", 1}},
    };
    std::map<std::string, Advertised> seen;
    std::vector<std::uint16_t> fadingHops;
    std::size_t datagrams = 0;
    // The loop stops at ten seconds, or once every expected name has come and the latest FADING
    // entry shows hops 16.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline &&
           (seen.size() < expected.size() || fadingHops.empty() || fadingHops.back() != 16)) {
        const auto packet = client.Receive(500ms);
        if (!packet)
            continue;
        const auto& d = *packet;
        // 32 bytes are the 30-byte IPX header and the two-byte SAP operation. The checks read the
        // length at 2, the packet type at 5, the destination node at 10, the destination socket at
        // 16 and the source socket at 28.
        ASSERT_GE(d.size(), 32u);
        // Each SAP general response goes from the server's socket 0452 to socket 0452: a broadcast,
        // or, for the rounds a client hears when it joins, to that client alone.
        EXPECT_EQ(util::ReadBigEndian16(d.data() + 2), d.size()) << "IPX length";
        EXPECT_EQ(d[5], 4) << "packet type";
        const std::string destination = Hex(d.data() + 10, 6);
        EXPECT_TRUE(destination == "FFFFFFFFFFFF" || destination == Hex(node->data(), 6)) << destination;
        EXPECT_EQ(util::ReadBigEndian16(d.data() + 16), 0x0452);
        EXPECT_EQ(util::ReadBigEndian16(d.data() + 28), 0x0452);
        EXPECT_EQ(util::ReadBigEndian16(d.data() + 30), 0x0002) << "general response";
        // Entries are 64 bytes each, at most seven to a datagram, so the longest is 32 + 7 * 64 =
        // 480 bytes.
        ASSERT_EQ((d.size() - 32) % 64, 0u);
        ASSERT_LE((d.size() - 32) / 64, 7u);
        ++datagrams;
        // Each entry holds the type at 0, a 48-byte name at 2, the network at 50, the node at 54,
        // the socket at 60 and the hops at 62.
        for (std::size_t slot = 32; slot < d.size(); slot += 64) {
            const std::uint8_t* entry = d.data() + slot;
            // The NUL at byte 49 keeps the std::string built on the next line inside the name
            // field.
            ASSERT_EQ(entry[49], 0) << "the name field must end in a NUL";
            const std::string name(reinterpret_cast<const char*>(entry + 2));
            EXPECT_TRUE(
                std::all_of(entry + 2 + name.size(), entry + 50, [](std::uint8_t b) { return b == 0; }))
                << "name padding of " << name;
            const Advertised got{util::ReadBigEndian16(entry),
                                 Hex(entry + 50, 4) + ":" + Hex(entry + 54, 6) + ":" + Hex(entry + 60, 2),
                                 util::ReadBigEndian16(entry + 62)};
            // FADING's hops are collected in arrival order, to see them go from 2 to 16.
            if (name == "FADING") {
                EXPECT_EQ(got.address, "0000C0DE:000000000001:8062");
                fadingHops.push_back(got.hops);
                continue;
            }
            // The ASSERT ends the test at the first name the scenario does not hold.
            ASSERT_TRUE(expected.count(name)) << "unexpected service " << name;
            EXPECT_EQ(got, expected.at(name)) << name;
            // Repeated rounds overwrite the entry, so seen holds each name once.
            seen[name] = got;
        }
    }
    for (const auto& [name, advertised] : expected)
        EXPECT_TRUE(seen.count(name)) << name << " never arrived";
    ASSERT_FALSE(fadingHops.empty());
    EXPECT_EQ(fadingHops.front(), 2) << "FADING should be reachable before it goes down";
    EXPECT_EQ(fadingHops.back(), 16) << "FADING should be advertised with hops 16 once down";
    // FS1 sends ten entries, split seven and three over two datagrams, and LATE sends at least one
    // more, so a full set takes at least three.
    EXPECT_GE(datagrams, 3u);

    // Exit status 0 after SIGTERM shows the program handles the signal and ends normally rather
    // than being killed by it.
    demo.Signal(SIGTERM);
    const auto status = demo.Wait(5s);
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// The distinct service names (ignoring case, as Zorvik lists them) that arrive within the time.
std::set<std::string> NamesHeardWithin(const LoopbackClient& client, std::chrono::milliseconds time) {
    std::set<std::string> names;
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto packet = client.Receive(50ms);
        // Only datagrams to socket 0x0452 count, and anything shorter than the 32-byte header and
        // operation is skipped.
        if (!packet || packet->size() < 32 || util::ReadBigEndian16(packet->data() + 16) != 0x0452)
            continue;
        // slot + 64 <= size takes whole entries only, and strnlen caps a name at its 48-byte field
        // even without a NUL.
        for (std::size_t slot = 32; slot + 64 <= packet->size(); slot += 64) {
            std::string name(reinterpret_cast<const char*>(packet->data() + slot + 2),
                             strnlen(reinterpret_cast<const char*>(packet->data() + slot + 2), 48));
            // Names are folded to uppercase, so entries differing only in case count once.
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::toupper(c); });
            names.insert(name);
        }
    }
    return names;
}

TEST(DemonetProgramTest, EveryClientHearsTheWholeDefaultSiteWithinTwoSecondsOfJoining) {
    // The default scenario at its default 60 s rounds: twenty distinct names are up from the start,
    // the warehouse comes a minute later.
    ChildProcess demo(kProgram, {"--port", "0"});
    const std::uint16_t port = ListeningPort(demo);
    ASSERT_NE(port, 0);

    // One client joins before the servers have all spoken, one after their first rounds.
    LoopbackClient early(port);
    ASSERT_TRUE(early.RegisterWithHub().has_value());
    // Two seconds of listening right after joining, the window the test promises.
    const auto earlyNames = NamesHeardWithin(early, 2s);
    // Standard output is read until the LAB-FS first-round line, or until two seconds pass with no
    // line, before the second client joins.
    while (const auto line = demo.ReadLine(2s))
        if (line->find("LAB-FS: round 1") != std::string::npos)
            break;
    LoopbackClient late(port);
    ASSERT_TRUE(late.RegisterWithHub().has_value());
    const auto lateNames = NamesHeardWithin(late, 2s);

    for (const auto* names : {&earlyNames, &lateNames}) {
        // Both clients must hear the same twenty names, whether they joined before or after the
        // servers' first rounds.
        EXPECT_EQ(names->size(), 20u);
        EXPECT_TRUE(names->count("LAB-OLD-PRN")) << "a service that is down is still listed, at hops 16";
        EXPECT_FALSE(names->count("WAREHOUSE-FS")) << "the late server is not up yet";
    }
    demo.Signal(SIGTERM);
    EXPECT_TRUE(demo.Wait(5s).has_value());
}

TEST(DemonetProgramTest, CtrlCStopsCleanlyWithTheDefaultScenario) {
    ChildProcess demo(kProgram, {"--port", "0", "--quiet"});
    ASSERT_NE(ListeningPort(demo), 0);
    // SIGINT must end the program with status 0, just as SIGTERM does in the other tests.
    demo.Signal(SIGINT);
    const auto status = demo.Wait(5s);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// One invalid run: its arguments, the expected exit status and a substring that standard error
// must contain.
struct BadRun {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* message;
};

class DemonetBadRunTest : public ::testing::TestWithParam<BadRun> {};

TEST_P(DemonetBadRunTest, FailsWithAClearMessage) {
    const BadRun& bad = GetParam();
    std::vector<std::string> arguments = bad.arguments;
    for (auto& argument : arguments)
        if (argument == "@broken")
            argument = WriteScenario("demonet-broken.scenario",
                                     "server FS network=00000001 node=000000000001\n"
                                     "service FS type=4 socket=451\n"
                                     "service BAD type=4 socket=451 hops=lots\n");
    ChildProcess demo(kProgram, arguments);
    // No signal is sent, so each bad run must end by itself within five seconds.
    const auto status = demo.Wait(5s);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), bad.exitCode);
    // Read only after the exit, when standard error is complete and ErrorOutput reaches end of
    // file.
    const std::string error = demo.ErrorOutput();
    EXPECT_NE(error.find(bad.message), std::string::npos) << error;
}

// In this table, argument errors exit with 2 and scenario errors with 1. /dev/zero gives a first
// line of NULs. For /dev/urandom only the program and file prefix is checked, since the rest of
// the message depends on the bytes read.
INSTANTIATE_TEST_SUITE_P(
    Cases, DemonetBadRunTest,
    ::testing::Values(BadRun{"UnknownOption", {"--frobnicate"}, 2, "unknown option '--frobnicate'"},
                      BadRun{"PortWithoutValue", {"--port"}, 2, "'--port' needs a value"},
                      BadRun{"PortOutOfRange", {"--port", "65536"}, 2, "--port needs a number"},
                      BadRun{"ZeroInterval", {"--interval", "0"}, 2, "--interval needs"},
                      BadRun{"IntervalNotANumber", {"--interval=abc"}, 2, "--interval needs"},
                      BadRun{"ValueOnAFlag", {"--quiet=yes"}, 2, "takes no value"},
                      BadRun{"ValueOnNoJoinRound", {"--no-join-round=1"}, 2, "takes no value"},
                      BadRun{"StrayArgument", {"stray"}, 2, "unexpected argument 'stray'"},
                      BadRun{"MissingScenario",
                             {"--scenario", "/nonexistent/x.scenario"},
                             1,
                             "/nonexistent/x.scenario: cannot open"},
                      BadRun{"BrokenScenario",
                             {"--port", "0", "--scenario", "@broken"},
                             1,
                             "demonet-broken.scenario:3: hops must be"},
                      BadRun{"ScenarioWithNul",
                             {"--port", "0", "--scenario", "/dev/zero"},
                             1,
                             "/dev/zero:1: the line holds a NUL"},
                      BadRun{"ScenarioOfRandomBytes",
                             {"--port", "0", "--scenario", "/dev/urandom"},
                             1,
                             "zorvik-demonet: /dev/urandom:"}),
    [](const ::testing::TestParamInfo<BadRun>& info) { return std::string(info.param.name); });

// A registered client that floods broadcasts used to hold the program in its
// receive loop: the servers' rounds waited for the flood, and so did SIGTERM.
TEST(DemonetProgramTest, BroadcastFloodNeitherDelaysRoundsNorTheStop) {
    // With rounds every 0.2 s, ten SAP datagrams within three seconds is a reachable target if
    // nothing stalls.
    ChildProcess demo(kProgram, {"--port", "0", "--silence", "0", "--interval", "0.2", "--quiet"});
    const std::uint16_t port = ListeningPort(demo);
    ASSERT_NE(port, 0);
    // Every member gets each broadcast: the flood costs the hub once per member.
    std::vector<std::unique_ptr<LoopbackClient>> members;
    // Sixty members turn each flooded broadcast into sixty deliveries.
    for (int k = 0; k < 60; ++k) {
        members.push_back(std::make_unique<LoopbackClient>(port));
        ASSERT_TRUE(members.back()->RegisterWithHub().has_value());
    }
    LoopbackClient listener(port);
    ASSERT_TRUE(listener.RegisterWithHub().has_value());
    // Two flooders, so that the flood goes on while either waits for the CPU.
    std::vector<std::unique_ptr<LoopbackClient>> flooders;
    std::vector<demonet::IpxNode> flooderNodes;
    for (int k = 0; k < 2; ++k) {
        flooders.push_back(std::make_unique<LoopbackClient>(port));
        const auto node = flooders.back()->RegisterWithHub();
        ASSERT_TRUE(node.has_value());
        flooderNodes.push_back(*node);
    }

    std::atomic<bool> flooding{true};
    std::vector<std::thread> floods;
    for (int k = 0; k < 2; ++k) {
        // Each thread sends 1000-byte broadcasts to socket 0x4000 from its own registered node
        // until flooding is cleared or 20 seconds pass. A runtime_error from Send ends the thread.
        floods.emplace_back([&, k] {
            const auto packet =
                MakePacket(demonet::kBroadcastNode, 0x4000, flooderNodes[static_cast<std::size_t>(k)],
                           std::vector<std::uint8_t>(1000));
            const auto end = std::chrono::steady_clock::now() + 20s;
            try {
                while (flooding && std::chrono::steady_clock::now() < end)
                    flooders[static_cast<std::size_t>(k)]->Send(packet);
            } catch (const std::runtime_error&) {
                // the hub has gone
            }
        });
    }

    // Rounds keep coming (one every 0.2 s per server) while the flood goes on.
    std::size_t sapDatagrams = 0;
    const auto until = std::chrono::steady_clock::now() + 3s;
    // Counts datagrams addressed to the SAP socket, stopping at ten or after three seconds.
    while (std::chrono::steady_clock::now() < until && sapDatagrams < 10) {
        const auto packet = listener.Receive(100ms);
        if (packet && packet->size() >= 32 &&
            util::ReadBigEndian16(packet->data() + 16) == demonet::kSapSocket)
            ++sapDatagrams;
    }
    EXPECT_GE(sapDatagrams, 10u) << "the servers' rounds stalled under the flood";

    // The stop is asked for while both threads still flood. flooding is cleared only after Wait
    // returns, so a timeout here means the flood held up SIGTERM.
    demo.Signal(SIGTERM);
    const auto status = demo.Wait(5s);
    flooding = false;
    // The threads are joined before the asserts, so none outlives the locals it captures by
    // reference.
    for (std::thread& flood : floods)
        flood.join();
    ASSERT_TRUE(status.has_value()) << "SIGTERM waited for the flood to end";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST(DemonetProgramTest, PortInUseIsReported) {
    ChildProcess first(kProgram, {"--port", "0", "--quiet"});
    const std::uint16_t port = ListeningPort(first);
    ASSERT_NE(port, 0);
    ChildProcess second(kProgram, {"--port", std::to_string(port)});
    const auto status = second.Wait(5s);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(second.ErrorOutput().find("cannot bind 127.0.0.1:" + std::to_string(port)), std::string::npos);
    // The first copy is stopped only after the second has been checked, so the port stays taken
    // throughout.
    first.Signal(SIGTERM);
    EXPECT_TRUE(first.Wait(5s).has_value());
}

}  // namespace
