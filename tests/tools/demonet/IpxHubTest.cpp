#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/tools/demonet/LoopbackClient.h"
#include "tools/demonet/IpxHub.h"
#include "tools/demonet/IpxPacket.h"
#include "tools/demonet/SocketOwner.h"

using demonet::IpxHub;
using demonet::IpxNode;
using demonet::kBroadcastNode;
using namespace std::chrono_literals;

namespace {

IpxNode NodeOf(const std::vector<std::uint8_t>& packet, std::size_t offset) {
    IpxNode node{};
    std::copy(packet.begin() + static_cast<long>(offset), packet.begin() + static_cast<long>(offset) + 6,
              node.begin());
    return node;
}

std::vector<std::uint8_t> Registration() {
    demonet::IpxHeader header;
    header.destination.socket = demonet::kEchoSocket;
    header.source.socket = demonet::kEchoSocket;
    std::vector<std::uint8_t> bytes(demonet::kIpxHeaderSize);
    demonet::WriteIpxHeader(header,
                            std::span<std::uint8_t, demonet::kIpxHeaderSize>(bytes.data(), bytes.size()));
    return bytes;
}

class IpxHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_hub = std::make_unique<IpxHub>([this](const std::string& line) { m_log.push_back(line); });
        m_hub->OnJoin([this](const IpxNode& node) { m_joined.push_back(node); });
        m_hub->Open(0);
    }

    // Lets the hub handle whatever the clients have sent so far.
    void Pump(IpxHub::Clock::time_point now = IpxHub::Clock::now()) {
        pollfd descriptor{m_hub->Fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&descriptor, 1, 2000), 1) << "the hub saw no datagram";
        m_hub->ProcessIncoming(now);
    }

    std::unique_ptr<LoopbackClient> Joined() {
        auto client = std::make_unique<LoopbackClient>(m_hub->Port());
        client->Send(Registration());
        Pump();
        const auto answer = client->Receive(2s);
        EXPECT_TRUE(answer.has_value()) << "no answer to the registration";
        return client;
    }

    std::unique_ptr<IpxHub> m_hub;
    std::vector<std::string> m_log;
    std::vector<IpxNode> m_joined;
};

TEST_F(IpxHubTest, RegistrationAnswersWithTheClientsAddressAsNode) {
    LoopbackClient client(m_hub->Port());
    const auto bytes = Registration();

    // Registering twice (DOSBox retries) keeps one client with the same node.
    for (int attempt = 0; attempt < 2; ++attempt) {
        client.Send(bytes);
        Pump();
        const auto answer = client.Receive(2s);
        ASSERT_TRUE(answer.has_value());
        ASSERT_EQ(answer->size(), demonet::kIpxHeaderSize);
        const auto parsed = demonet::ReadIpxHeader(
            std::span<const std::uint8_t, demonet::kIpxHeaderSize>(answer->data(), demonet::kIpxHeaderSize));
        EXPECT_EQ(parsed.destination.node, client.ExpectedNode());
        EXPECT_EQ(parsed.destination.network, (demonet::IpxNetwork{0, 0, 0, 0}));
        EXPECT_EQ(parsed.destination.socket, demonet::kEchoSocket);
        EXPECT_EQ(parsed.length, demonet::kIpxHeaderSize);
    }
    EXPECT_EQ(m_hub->ClientCount(), 1u);
    ASSERT_EQ(m_joined.size(), 1u) << "a client registering again has not joined again";
    EXPECT_EQ(m_joined[0], client.ExpectedNode());
    ASSERT_FALSE(m_log.empty());
    EXPECT_NE(m_log.front().find("registered"), std::string::npos);
}

TEST_F(IpxHubTest, BroadcastReachesEveryOtherClientButNotTheSender) {
    auto a = Joined();
    auto b = Joined();
    auto c = Joined();

    const auto broadcast = MakePacket(kBroadcastNode, 0x4000, a->ExpectedNode(), {'h', 'e', 'y'});
    a->Send(broadcast);
    Pump();
    EXPECT_EQ(b->Receive(2s), broadcast);
    EXPECT_EQ(c->Receive(2s), broadcast);

    // A's next datagram must be this marker: had the hub echoed the broadcast, that would come first.
    const auto marker = MakePacket(a->ExpectedNode(), 0x4000, b->ExpectedNode(), {'m'});
    b->Send(marker);
    Pump();
    EXPECT_EQ(a->Receive(2s), marker);
}

TEST_F(IpxHubTest, UnicastReachesOnlyTheAddressedClient) {
    auto a = Joined();
    auto b = Joined();
    auto c = Joined();

    const auto unicast = MakePacket(b->ExpectedNode(), 0x4000, a->ExpectedNode(), {'t', 'o', ' ', 'b'});
    a->Send(unicast);
    Pump();
    EXPECT_EQ(b->Receive(2s), unicast);

    const auto marker = MakePacket(kBroadcastNode, 0x4000, a->ExpectedNode(), {'m'});
    a->Send(marker);
    Pump();
    EXPECT_EQ(c->Receive(2s), marker) << "the unicast leaked to a third client";
    EXPECT_EQ(b->Receive(2s), marker);
}

TEST_F(IpxHubTest, DatagramsAreCutAt1424Bytes) {
    auto a = Joined();
    auto b = Joined();

    std::vector<std::uint8_t> payload(2000 - demonet::kIpxHeaderSize);
    for (std::size_t k = 0; k < payload.size(); ++k)
        payload[k] = static_cast<std::uint8_t>(k * 7);
    const auto big = MakePacket(kBroadcastNode, 0x4000, a->ExpectedNode(), payload);
    a->Send(big);
    Pump();
    const auto received = b->Receive(2s);
    ASSERT_TRUE(received.has_value());
    ASSERT_EQ(received->size(), demonet::kTunnelMaxDatagram);
    EXPECT_TRUE(std::equal(received->begin(), received->end(), big.begin()));

    // Exactly 1424 bytes pass whole.
    const std::vector<std::uint8_t> exact(big.begin(), big.begin() + demonet::kTunnelMaxDatagram);
    a->Send(exact);
    Pump();
    EXPECT_EQ(b->Receive(2s), exact);
}

// Every datagram length a member may send, whatever its IPX length field
// says: shorter than a header goes nowhere, the rest arrive cut at 1424.
TEST_F(IpxHubTest, EveryLengthFromAMemberIsForwardedOrDroppedWhole) {
    auto sender = Joined();
    auto receiver = Joined();
    for (std::size_t length = 0; length <= 1500; ++length) {
        std::vector<std::uint8_t> datagram(length, static_cast<std::uint8_t>(length));
        if (length >= demonet::kIpxHeaderSize) {
            auto packet = MakePacket(kBroadcastNode, 0x4000, sender->ExpectedNode(), {});
            std::copy(packet.begin(), packet.end(), datagram.begin());
            datagram[2] = 0xFF;  // an IPX length that matches nothing
            datagram[3] = 0xFF;
        }
        sender->Send(datagram);
        Pump(IpxHub::Clock::now() + std::chrono::seconds(length));  // never over the broadcast rate
        const auto got = receiver->Receive(length >= demonet::kIpxHeaderSize ? 2000ms : 0ms);
        if (length < demonet::kIpxHeaderSize) {
            EXPECT_FALSE(got.has_value()) << length;
            continue;
        }
        ASSERT_TRUE(got.has_value()) << length;
        EXPECT_EQ(got->size(), std::min(length, demonet::kTunnelMaxDatagram)) << length;
    }
    EXPECT_EQ(m_hub->ClientCount(), 2u);
}

TEST_F(IpxHubTest, StrangersAndGarbageGetNoAnswerAndNoDelivery) {
    auto member = Joined();
    LoopbackClient stranger(m_hub->Port());

    const std::vector<std::vector<std::uint8_t>> garbage = {
        {},                                   // empty datagram
        {0xFF, 0xFF, 0x00},                   // too short for a header
        std::vector<std::uint8_t>(29, 0x00),  // one byte short of a registration
        MakePacket(kBroadcastNode, 0x4000, stranger.ExpectedNode(),
                   {'x'}),  // well formed, but never registered
        MakePacket(member->ExpectedNode(), 0x4000, stranger.ExpectedNode(), {'y'}),
    };
    for (const auto& datagram : garbage) {
        stranger.Send(datagram);
        Pump();
    }
    EXPECT_FALSE(stranger.Receive(100ms).has_value());
    EXPECT_FALSE(member->Receive(100ms).has_value());
    EXPECT_EQ(m_hub->ClientCount(), 1u);

    // The hub still works afterwards, and the stranger may join like anyone.
    stranger.Send(Registration());
    Pump();
    const auto answer = stranger.Receive(2s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(NodeOf(*answer, 10), stranger.ExpectedNode());
    EXPECT_EQ(m_hub->ClientCount(), 2u);
}

TEST_F(IpxHubTest, InjectedBroadcastReachesEveryClient) {
    auto a = Joined();
    auto b = Joined();
    const auto packet = MakePacket(kBroadcastNode, demonet::kSapSocket, IpxNode{0, 0, 0, 0, 0, 1}, {0, 2});
    EXPECT_EQ(m_hub->Inject(packet), 2u);
    EXPECT_EQ(a->Receive(2s), packet);
    EXPECT_EQ(b->Receive(2s), packet);
}

TEST_F(IpxHubTest, SilentClientsAreDroppedAndPingAnswersKeepClientsAlive) {
    const auto t0 = IpxHub::Clock::now();
    auto quiet = Joined();
    auto lively = Joined();
    ASSERT_EQ(m_hub->ClientCount(), 2u);

    // The ping is a broadcast on socket 2 from the hub's own node.
    m_hub->Ping();
    const auto ping = lively->Receive(2s);
    ASSERT_TRUE(ping.has_value());
    ASSERT_EQ(ping->size(), demonet::kIpxHeaderSize);
    EXPECT_EQ(NodeOf(*ping, 10), kBroadcastNode);
    EXPECT_EQ(NodeOf(*ping, 22), m_hub->Node());
    ASSERT_TRUE(quiet->Receive(2s).has_value());

    // Only the lively client answers, as a DOSBox client does: a unicast back to the pinger.
    lively->Send(MakePacket(m_hub->Node(), demonet::kEchoSocket, lively->ExpectedNode(), {}));
    Pump(t0 + 20s);

    m_hub->DropSilent(t0 + 25s, 10s);
    EXPECT_EQ(m_hub->ClientCount(), 1u);
    const auto packet = MakePacket(kBroadcastNode, demonet::kSapSocket, IpxNode{0, 0, 0, 0, 0, 1}, {0, 2});
    EXPECT_EQ(m_hub->Inject(packet), 1u);
    EXPECT_EQ(lively->Receive(2s), packet);
    EXPECT_FALSE(quiet->Receive(100ms).has_value());
    EXPECT_NE(m_log.back().find("client " + demonet::AddressText(quiet->Address()) + " dropped"),
              std::string::npos)
        << m_log.back();
}

// One user's flood of registrations, each from its own port (all of them
// legitimate-looking clients), once filled every place and had every later
// client refused for good. Now a source holds a quarter of the places and a
// newcomer is always answered.
TEST_F(IpxHubTest, RegistrationFloodFromOneUserLocksNoOneOut) {
    std::vector<std::unique_ptr<LoopbackClient>> hostile;
    for (std::size_t k = 0; k < IpxHub::kDefaultMaxClients; ++k) {
        hostile.push_back(std::make_unique<LoopbackClient>(m_hub->Port()));
        hostile.back()->Send(Registration());
        Pump();
    }
    EXPECT_LE(m_hub->ClientCount(), m_hub->MaxClientsPerSource());

    LoopbackClient newcomer(m_hub->Port());
    newcomer.Send(Registration());
    Pump();
    const auto answer = newcomer.Receive(2s);
    ASSERT_TRUE(answer.has_value()) << "the newcomer was refused";
    EXPECT_EQ(NodeOf(*answer, 10), newcomer.ExpectedNode());
    // It is a member: a broadcast from the hub reaches it.
    const auto packet = MakePacket(kBroadcastNode, demonet::kSapSocket, IpxNode{0, 0, 0, 0, 0, 1}, {0, 2});
    m_hub->Inject(packet);
    EXPECT_EQ(newcomer.Receive(2s), packet);
}

// Sources told apart by port here; in the program it is the socket's owner.
TEST(IpxHubSourceTest, ASourceAtItsQuotaGivesUpItsOwnIdlestClient) {
    std::vector<std::string> log;
    std::uint16_t victimPort = 0;
    IpxHub hub([&log](const std::string& line) { log.push_back(line); }, 8,
               [&victimPort](const sockaddr_in& from) {
                   return ntohs(from.sin_port) == victimPort ? std::string("victim") : std::string("hostile");
               });
    hub.Open(0);
    ASSERT_EQ(hub.MaxClientsPerSource(), 2u);
    const auto t0 = IpxHub::Clock::now();
    const auto handle = [&hub](IpxHub::Clock::time_point now) {
        pollfd descriptor{hub.Fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&descriptor, 1, 2000), 1);
        hub.ProcessIncoming(now);
    };

    LoopbackClient victim(hub.Port());
    victimPort = ntohs(victim.Address().sin_port);
    victim.Send(Registration());
    handle(t0);
    std::vector<std::unique_ptr<LoopbackClient>> hostile;
    for (int k = 0; k < 5; ++k) {
        hostile.push_back(std::make_unique<LoopbackClient>(hub.Port()));
        hostile.back()->Send(Registration());
        handle(t0 + std::chrono::seconds(1 + k));
        ASSERT_TRUE(hostile.back()->Receive(2s).has_value()) << k;
    }
    EXPECT_EQ(hub.ClientCount(), 3u);  // the victim and the hostile source's two newest

    const auto packet = MakePacket(kBroadcastNode, demonet::kSapSocket, IpxNode{0, 0, 0, 0, 0, 1}, {0, 2});
    EXPECT_EQ(hub.Inject(packet), 3u);
    ASSERT_TRUE(victim.Receive(2s).has_value());  // the registration answer
    EXPECT_EQ(victim.Receive(2s), packet);
    for (int k = 0; k < 3; ++k)
        EXPECT_FALSE(hostile[static_cast<std::size_t>(k)]->Receive(100ms).has_value()) << k;
    for (int k = 3; k < 5; ++k)
        EXPECT_EQ(hostile[static_cast<std::size_t>(k)]->Receive(2s), packet) << k;
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) {
                                return line.find("2 clients of hostile already") != std::string::npos;
                            }),
              3);
}

// A client's broadcasts beyond its rate are dropped rather than fanned out,
// and one call reads a bounded number of datagrams however many wait.
TEST_F(IpxHubTest, BroadcastFloodIsCutToTheRateAndEachCallIsBounded) {
    auto flooder = Joined();
    auto listener = Joined();
    const auto now = IpxHub::Clock::now();
    const auto broadcast = MakePacket(kBroadcastNode, 0x4000, flooder->ExpectedNode(), {'f'});
    std::size_t delivered = 0;
    const auto sendAndCount = [&](int count, IpxHub::Clock::time_point at) {
        for (int k = 0; k < count; ++k)
            flooder->Send(broadcast);
        pollfd descriptor{m_hub->Fd(), POLLIN, 0};
        while (::poll(&descriptor, 1, 100) == 1)
            m_hub->ProcessIncoming(at);
        while (listener->Receive(20ms))
            ++delivered;
    };
    for (int chunk = 0; chunk < 8; ++chunk)
        sendAndCount(100, now);
    EXPECT_EQ(delivered, static_cast<std::size_t>(IpxHub::kBroadcastsPerSecond));
    delivered = 0;
    sendAndCount(100, now + 1s);  // a second later the client may send again
    EXPECT_EQ(delivered, 100u);

    // More than one call's worth of datagrams waiting: the call leaves the rest.
    const int big = 1 << 20;
    ::setsockopt(m_hub->Fd(), SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    LoopbackClient stranger(m_hub->Port());
    for (std::size_t k = 0; k < IpxHub::kDatagramsPerCall + 20; ++k)
        stranger.Send(std::vector<std::uint8_t>{1});
    pollfd descriptor{m_hub->Fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&descriptor, 1, 2000), 1);
    ::usleep(50000);  // every datagram queued
    EXPECT_TRUE(m_hub->ProcessIncoming(now));
    EXPECT_FALSE(m_hub->ProcessIncoming(now));
}

// A registration replayed without end once wrote a log line each time.
TEST_F(IpxHubTest, RepeatedLogLinesAreThinnedOutAndCounted) {
    auto client = Joined();
    m_log.clear();
    const auto now = IpxHub::Clock::now();
    for (int k = 0; k < 1000; ++k) {
        client->Send(Registration());
        Pump(now);
        client->Receive(2s);
    }
    EXPECT_LE(m_log.size(), static_cast<std::size_t>(IpxHub::kLogBurst)) << m_log.back();
    m_hub->FlushLog(now + 10s);
    ASSERT_FALSE(m_log.empty());
    EXPECT_NE(m_log.back().find(" lines of kind 'again' left out"), std::string::npos) << m_log.back();
    const std::size_t shown = m_log.size() - 1;
    EXPECT_EQ(std::stoul(m_log.back()), 1000 - shown);
}

// A registration forged to come from the hub's own address (raw sockets, so
// root only) must not make the hub a client of itself.
TEST_F(IpxHubTest, RegistrationForgedFromTheHubsOwnAddressIsIgnored) {
    const int raw = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP);
    if (raw < 0)
        GTEST_SKIP() << "forging a source needs a raw socket (root)";
    auto member = Joined();
    const auto registration = Registration();
    std::vector<std::uint8_t> udp(8 + registration.size());
    const std::uint16_t port = htons(m_hub->Port());
    std::memcpy(&udp[0], &port, 2);  // source port: the hub's own
    std::memcpy(&udp[2], &port, 2);
    const std::uint16_t length = htons(static_cast<std::uint16_t>(udp.size()));
    std::memcpy(&udp[4], &length, 2);  // checksum 0: none
    std::copy(registration.begin(), registration.end(), udp.begin() + 8);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::sendto(raw, udp.data(), udp.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(udp.size()));
    ::close(raw);
    Pump();
    EXPECT_EQ(m_hub->ClientCount(), 1u);
    const auto packet = MakePacket(kBroadcastNode, demonet::kSapSocket, IpxNode{0, 0, 0, 0, 0, 1}, {0, 2});
    EXPECT_EQ(m_hub->Inject(packet), 1u);
}

// What goes to every node or to a node no client holds is for the program's
// own servers too, with the node it really came from; a datagram naming
// another node as its source is forwarded but not handed on, so that no
// answer goes to a client that never asked.
TEST_F(IpxHubTest, ServersGetBroadcastsAndUnheldNodesFromTheirRealSenderOnly) {
    std::vector<std::pair<std::vector<std::uint8_t>, IpxNode>> forServers;
    m_hub->OnServerDatagram([&](std::span<const std::uint8_t> datagram, const IpxNode& sender) {
        forServers.emplace_back(std::vector<std::uint8_t>(datagram.begin(), datagram.end()), sender);
    });
    auto asker = Joined();
    auto other = Joined();
    const IpxNode server{0, 0, 0, 0, 0, 1};
    const auto broadcast =
        MakePacket(kBroadcastNode, demonet::kSapSocket, asker->ExpectedNode(), {0, 1, 0xFF, 0xFF});
    const auto toServer = MakePacket(server, demonet::kSapSocket, asker->ExpectedNode(), {0, 1, 0, 4});
    const auto toClient =
        MakePacket(other->ExpectedNode(), demonet::kSapSocket, asker->ExpectedNode(), {0, 1, 0, 4});
    const auto forged =
        MakePacket(kBroadcastNode, demonet::kSapSocket, other->ExpectedNode(), {0, 1, 0xFF, 0xFF});
    for (const auto* packet : {&broadcast, &toServer, &toClient, &forged}) {
        asker->Send(*packet);
        Pump();
    }
    ASSERT_EQ(forServers.size(), 2u);
    EXPECT_EQ(forServers[0].first, broadcast);
    EXPECT_EQ(forServers[0].second, asker->ExpectedNode());
    EXPECT_EQ(forServers[1].first, toServer);
    // The members still get what was sent to them, the forged broadcast included.
    EXPECT_EQ(other->Receive(2s), broadcast);
    EXPECT_EQ(other->Receive(2s), toClient);
    EXPECT_EQ(other->Receive(2s), forged);
    EXPECT_TRUE(std::any_of(m_log.begin(), m_log.end(), [](const std::string& line) {
        return line.find("as its source") != std::string::npos;
    }));
}

// A UDP socket bound to 127.0.0.1 that user uid created (a child process
// that becomes that user creates it and hands it over), so that the kernel's
// table names that user as its owner. -1 when that cannot be done.
int SocketOfUser(uid_t uid) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) < 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(1);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(1);
        char byte = 0;
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
        ::_exit(::sendmsg(pair[1], &message, 0) == 1 ? 0 : 1);
    }
    ::close(pair[1]);
    int fd = -1;
    if (child > 0) {
        char byte = 0;
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(pair[0], &message, MSG_CMSG_CLOEXEC) == 1 && CMSG_FIRSTHDR(&message) != nullptr)
            std::memcpy(&fd, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof fd);
        ::waitpid(child, nullptr, 0);
    }
    ::close(pair[0]);
    return fd;
}

// A dual-stack IPv6 UDP socket bound to the IPv4-mapped address
// ::ffff:127.0.0.last (or to :: when last is 0), and the IPv4 address and
// port it sends from. -1 when IPv6 is off.
int DualStackSocket(std::uint8_t last, sockaddr_in& sendsFrom) {
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int no = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    if (last != 0) {
        const std::uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, last};
        std::memcpy(&address.sin6_addr, mapped, sizeof mapped);
    }
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    sendsFrom = {};
    sendsFrom.sin_family = AF_INET;
    sendsFrom.sin_addr.s_addr = htonl(last != 0 ? 0x7F000000u | last : INADDR_LOOPBACK);
    sendsFrom.sin_port = address.sin6_port;
    return fd;
}

// The hub the sockets below send to.
const sockaddr_in kPeer{AF_INET, htons(9), {htonl(INADDR_LOOPBACK)}, {}};

// The owner of a socket is found for an IPv4 socket, unconnected or
// connected to the hub, and for a dual-stack IPv6 socket that sends from an
// IPv4 address; a freed port has none.
TEST(SocketOwnerTest, FindsTheOwnerOfALocalSocketAndNoOneForAFreePort) {
    LoopbackClient client(9);
    const auto owner = demonet::LocalUdpSocketOwner(client.Address(), kPeer);
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(*owner, ::geteuid());
    EXPECT_EQ(demonet::LocalUdpSocketOwnerFromTables(client.Address()), ::geteuid());
    sockaddr_in freed{};
    {
        LoopbackClient other(9);  // bound once, closed now
        freed = other.Address();
    }
    EXPECT_FALSE(demonet::LocalUdpSocketOwner(freed, kPeer).has_value());
    EXPECT_FALSE(demonet::LocalUdpSocketOwnerFromTables(freed).has_value());
    // Connected to the hub, as the IPX library's client is.
    const int connected = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(connected, reinterpret_cast<const sockaddr*>(&kPeer), sizeof kPeer), 0);
    sockaddr_in own{};
    socklen_t ownLength = sizeof own;
    ::getsockname(connected, reinterpret_cast<sockaddr*>(&own), &ownLength);
    EXPECT_EQ(demonet::LocalUdpSocketOwner(own, kPeer), ::geteuid());
    ::close(connected);

    for (const std::uint8_t last : {7, 0}) {
        sockaddr_in from{};
        const int v6 = DualStackSocket(last, from);
        if (v6 < 0)
            GTEST_SKIP() << "IPv6 is off here";
        const auto v6Owner = demonet::LocalUdpSocketOwner(from, kPeer);
        const auto v6OwnerFromTables = demonet::LocalUdpSocketOwnerFromTables(from);
        ::close(v6);
        EXPECT_EQ(v6OwnerFromTables, ::geteuid()) << (last ? "::ffff:127.0.0.7" : "::");
        ASSERT_TRUE(v6Owner.has_value()) << (last ? "::ffff:127.0.0.7" : "::");
        EXPECT_EQ(*v6Owner, ::geteuid());
    }
    if (::geteuid() == 0) {
        const int theirs = SocketOfUser(65534);
        ASSERT_GE(theirs, 0);
        const LoopbackClient nobody(9, theirs);
        EXPECT_EQ(demonet::LocalUdpSocketOwner(nobody.Address(), kPeer), uid_t{65534});
    }
}

// One user's 70 clients from dual-stack IPv6 sockets, each bound to its own
// ::ffff:127.0.0.N, were each taken for a source of its own (the IPv4 table
// does not list them): they filled the hub, and another user, who held the
// most places with two clients, lost them. Their owner is found now, and the
// quarter per source holds.
TEST(IpxHubQuotaTest, ClientsFromMappedIpv6SocketsCountAsTheirOwnersAndCrowdNoOneOut) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to create the other user's sockets";
    std::vector<std::string> log;
    IpxHub hub([&log](const std::string& line) { log.push_back(line); });
    hub.Open(0);
    const auto handle = [&hub] {
        pollfd descriptor{hub.Fd(), POLLIN, 0};
        for (int wait = 2000; ::poll(&descriptor, 1, wait) == 1; wait = 0)
            hub.ProcessIncoming(IpxHub::Clock::now());
    };
    std::vector<std::unique_ptr<LoopbackClient>> victims;
    for (int k = 0; k < 2; ++k) {
        const int fd = SocketOfUser(65534);
        ASSERT_GE(fd, 0);
        victims.push_back(std::make_unique<LoopbackClient>(hub.Port(), fd));
        victims.back()->Send(Registration());
        handle();
        ASSERT_TRUE(victims.back()->Receive(2s).has_value());
    }

    sockaddr_in hubAddress{};
    hubAddress.sin_family = AF_INET;
    hubAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    hubAddress.sin_port = htons(hub.Port());
    std::vector<int> hostile;
    for (int k = 0; k < 70; ++k) {
        sockaddr_in from{};
        const int fd = DualStackSocket(static_cast<std::uint8_t>(2 + k), from);
        if (fd < 0)
            GTEST_SKIP() << "IPv6 is off here";
        hostile.push_back(fd);
        const auto registration = Registration();
        ASSERT_EQ(::sendto(fd, registration.data(), registration.size(), 0,
                           reinterpret_cast<const sockaddr*>(&hubAddress), sizeof hubAddress),
                  static_cast<ssize_t>(registration.size()));
        handle();
    }
    EXPECT_LE(hub.ClientCount(), 2 + hub.MaxClientsPerSource());
    const auto packet = MakePacket(kBroadcastNode, demonet::kSapSocket, IpxNode{0, 0, 0, 0, 0, 1}, {0, 2});
    hub.Inject(packet);
    for (const auto& victim : victims)
        EXPECT_EQ(victim->Receive(2s), packet) << "the other user's client was dropped";
    for (const int fd : hostile)
        ::close(fd);
}

// A datagram whose sender has no socket here (forged through a raw socket)
// could come from anyone under any loopback address: all such senders share
// one quota instead of one each.
TEST(IpxHubQuotaTest, SendersWithNoOwnerShareOneQuota) {
    EXPECT_EQ(demonet::LocalSourceOf(sockaddr_in{AF_INET, htons(9), {htonl(0x7F000063)}, {}}, kPeer),
              demonet::kUnidentifiedSource);
    EXPECT_EQ(demonet::LocalSourceOf(sockaddr_in{AF_INET, htons(9), {htonl(0x7F000064)}, {}}, kPeer),
              demonet::kUnidentifiedSource);
}

}  // namespace
