// The real zorvik-demonet answering SAP queries, as a DOSBox client and as
// the IPX library's DOSBox transport ask them.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include "ipx/TolvSipx.h"
#include "ipx/TolvSipxStatus.h"
#include "tests/tools/demonet/ChildProcess.h"
#include "tests/tools/demonet/HubPort.h"
#include "tests/tools/demonet/LoopbackClient.h"
#include "tools/demonet/IpxPacket.h"
#include "util/BigEndian.h"

using namespace std::chrono_literals;

namespace {

const std::string kProgram = ZORVIK_DEMONET_PATH;

// Reads the program's output until a line holds part.
bool SawLine(ChildProcess& demo, const std::string& part, std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto line = demo.ReadLine(100ms);
        if (line && line->find(part) != std::string::npos)
            return true;
    }
    return false;
}

std::vector<std::uint8_t> Query(std::uint16_t operation, std::uint16_t type, const demonet::IpxNode& from) {
    return MakePacket(demonet::kBroadcastNode, demonet::kSapSocket, from,
                      {static_cast<std::uint8_t>(operation >> 8), static_cast<std::uint8_t>(operation),
                       static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type)});
}

struct Heard {
    std::set<std::string> general;  // names in general responses (operation 2)
    std::set<std::string> nearest;  // names in nearest responses (operation 4)
    std::size_t datagrams = 0;      // addressed to us
    std::size_t broadcasts = 0;     // the servers' rounds
};

// SAP responses that reach client within time: broadcasts counted, the
// others each addressed to it.
Heard ResponsesWithin(const LoopbackClient& client, const demonet::IpxNode& node,
                      std::chrono::milliseconds time) {
    Heard heard;
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto packet = client.Receive(20ms);
        if (!packet || packet->size() < 32 ||
            util::ReadBigEndian16(packet->data() + 16) != demonet::kSapSocket)
            continue;
        const std::uint16_t operation = util::ReadBigEndian16(packet->data() + 30);
        if (operation != 2 && operation != 4)
            continue;  // another member's query, forwarded by the hub
        if (std::equal(demonet::kBroadcastNode.begin(), demonet::kBroadcastNode.end(),
                       packet->begin() + 10)) {
            ++heard.broadcasts;
            continue;
        }
        ++heard.datagrams;
        EXPECT_TRUE(std::equal(node.begin(), node.end(), packet->begin() + 10)) << "addressed to another";
        for (std::size_t slot = 32; slot + 64 <= packet->size(); slot += 64) {
            const std::string name(reinterpret_cast<const char*>(packet->data() + slot + 2),
                                   strnlen(reinterpret_cast<const char*>(packet->data() + slot + 2), 48));
            (operation == 2 ? heard.general : heard.nearest).insert(name);
        }
    }
    return heard;
}

std::string WriteScenario(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path) << text;
    return path;
}

void Stop(ChildProcess& demo) {
    demo.Signal(SIGTERM);
    const auto status = demo.Wait(5s);
    ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// With --no-join-round a joining client hears nothing until it asks; then the
// servers answer it alone, and a server that stopped answers no more.
TEST(DemonetQueryTest, ServersAnswerTheQuerierAloneAndAStoppedServerNoMore) {
    const std::string scenario = WriteScenario("demonet-query.scenario", R"(
server FS1 network=0000C0DE node=000000000001
service FS1     type=0004 socket=0451 hops=1
service PS1     type=0007 socket=8060
server CRASH network=0000D00D node=000000000002 stop=1.5
service CRASH-FS type=0004 socket=0451
)");
    ChildProcess demo(kProgram, {"--port", "0", "--scenario", scenario, "--no-join-round"});
    const std::uint16_t port = ListeningPort(demo);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(SawLine(demo, "CRASH: round 1", 3s));  // the next rounds are a minute away
    LoopbackClient querier(port);
    const auto node = querier.RegisterWithHub();
    ASSERT_TRUE(node.has_value());
    LoopbackClient bystander(port);
    const auto otherNode = bystander.RegisterWithHub();
    ASSERT_TRUE(otherNode.has_value());
    EXPECT_EQ(ResponsesWithin(querier, *node, 300ms).datagrams, 0u) << "no greeting with --no-join-round";

    querier.Send(Query(1, 0xFFFF, *node));
    Heard heard = ResponsesWithin(querier, *node, 500ms);
    EXPECT_EQ(heard.general, (std::set<std::string>{"FS1", "PS1", "CRASH-FS"}));
    EXPECT_EQ(heard.broadcasts, 0u) << "the answer went to everyone";
    const Heard elsewhere = ResponsesWithin(bystander, *otherNode, 100ms);
    EXPECT_EQ(elsewhere.datagrams + elsewhere.broadcasts, 0u) << "the answer went to everyone";

    querier.Send(Query(3, 0x0004, *node));
    heard = ResponsesWithin(querier, *node, 500ms);
    EXPECT_EQ(heard.nearest, (std::set<std::string>{"FS1", "CRASH-FS"}));  // one from each server
    EXPECT_TRUE(heard.general.empty());

    // A member that names the querier as the sender gets nobody an answer.
    bystander.Send(Query(1, 0xFFFF, *node));
    EXPECT_EQ(ResponsesWithin(querier, *node, 300ms).datagrams, 0u) << "answered a forged querier";

    ASSERT_TRUE(SawLine(demo, "server CRASH stopped", 3s));
    querier.Send(Query(1, 0xFFFF, *node));
    heard = ResponsesWithin(querier, *node, 500ms);
    EXPECT_EQ(heard.general, (std::set<std::string>{"FS1", "PS1"}));
    Stop(demo);
}

// A member flooding queries gets a bounded number of answers, and the
// servers' rounds and the other members go on as before.
TEST(DemonetQueryTest, AQueryFloodGetsABoundedAnswerAndHoldsNoOneUp) {
    ChildProcess demo(kProgram, {"--port", "0", "--interval", "0.2", "--no-join-round"});
    const std::uint16_t port = ListeningPort(demo);
    ASSERT_NE(port, 0);
    LoopbackClient flooder(port);
    const auto node = flooder.RegisterWithHub();
    ASSERT_TRUE(node.has_value());
    LoopbackClient listener(port);
    ASSERT_TRUE(listener.RegisterWithHub().has_value());

    const auto query = Query(1, 0xFFFF, *node);
    for (int k = 0; k < 3000; ++k)
        flooder.Send(query);
    // The default site answers one query with 6 servers' datagrams; 8 queries in a burst, 2 a second after.
    const Heard heard = ResponsesWithin(flooder, *node, 1500ms);
    EXPECT_GT(heard.datagrams, 0u);
    EXPECT_LE(heard.datagrams, (8u + 2u * 2u) * 6u);

    std::size_t rounds = 0;
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until && rounds < 10) {
        const auto packet = listener.Receive(100ms);
        if (packet && packet->size() >= 32 && (*packet)[10] == 0xFF &&
            util::ReadBigEndian16(packet->data() + 30) == 2)
            ++rounds;
    }
    EXPECT_GE(rounds, 10u) << "the servers' rounds stalled under the query flood";
    EXPECT_TRUE(SawLine(demo, "lines of kind 'unanswered' left out", 3s)) << "the log was not thinned";
    Stop(demo);
}

// The IPX library's query, sent by its DOSBox transport through the demo
// hub: the whole default site answers, and nothing came before it.
TEST(DemonetQueryTest, TheLibrarysQueryIsAnsweredWithTheWholeSite) {
    ChildProcess demo(kProgram, {"--port", "0", "--no-join-round"});
    const std::uint16_t port = ListeningPort(demo);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(SawLine(demo, "LAB-FS: round 1", 3s));  // every server is up

    ::setenv("TOLVSIPX", ("dosbox:127.0.0.1:" + std::to_string(port)).c_str(), 1);
    const std::uint8_t sapBytes[2] = {0x04, 0x52};
    std::uint16_t sap = 0;
    std::memcpy(&sap, sapBytes, 2);
    std::uint32_t handle = 0;
    ASSERT_EQ(TolvSipxOpenSocket(0, -1, &sap, &handle), TOLVSIPX_STATUS_SUCCESS);
    ::unsetenv("TOLVSIPX");
    std::uint8_t buffer[600] = {};
    TolvSipxFragment fragment{buffer, sizeof buffer};
    TolvSipxControlBlock* block = nullptr;
    ASSERT_EQ(TolvSipxAllocControlBlock(4, 0, &block), TOLVSIPX_STATUS_SUCCESS);
    *block = {handle, 0, 1, &fragment};
    ASSERT_EQ(TolvSipxReceiveDatagram(block), TOLVSIPX_STATUS_SUCCESS);

    // Receives for a while; the distinct names (ignoring case) of what came.
    const auto receive = [&](std::chrono::milliseconds time) {
        std::set<std::string> names;
        const auto deadline = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd readable{TolvSipxGetSocketDescriptor(handle), POLLIN, 0};
            ::poll(&readable, 1, 20);
            while (TolvSipxCheckCompletion(block) == TOLVSIPX_STATUS_SUCCESS) {
                std::uint32_t length = 0;
                TolvSipxGetReceivedLength(block, &length);
                for (std::size_t slot = 2; slot + 64 <= length && slot + 64 <= sizeof buffer; slot += 64) {
                    std::string name(reinterpret_cast<const char*>(buffer + slot + 2),
                                     strnlen(reinterpret_cast<const char*>(buffer + slot + 2), 48));
                    std::transform(name.begin(), name.end(), name.begin(),
                                   [](unsigned char c) { return std::toupper(c); });
                    names.insert(name);
                }
                EXPECT_EQ(TolvSipxReceiveDatagram(block), TOLVSIPX_STATUS_SUCCESS);
            }
        }
        return names;
    };
    EXPECT_TRUE(receive(300ms).empty()) << "heard something before asking";
    ASSERT_EQ(TolvSipxSendServiceQuery(handle), TOLVSIPX_STATUS_SUCCESS);
    const std::set<std::string> names = receive(1500ms);
    EXPECT_EQ(names.size(), 20u);
    EXPECT_TRUE(names.count("LAB-OLD-PRN")) << "a service that is down is answered at hops 16";
    EXPECT_TRUE(SawLine(demo, "general service query for type FFFF", 2s));

    TolvSipxFreeControlBlock(block);
    TolvSipxCloseSocket(handle);
    Stop(demo);
}

}  // namespace
