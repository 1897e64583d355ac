// The DOSBox tunnel client against a hub of our own on loopback.

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ipx/TolvSipxStatus.h"
#include "ipx/TolvSipxTesting.h"
#include "tests/ipx/FakeHub.h"
#include "tests/ipx/IpxTestSupport.h"
#include "tools/capwrite/CapturePackets.h"

namespace {

using namespace ipxtest;
namespace cw = capwrite;
using Packet = std::vector<std::uint8_t>;

Packet SapPacket(const std::string& name, std::uint16_t socket = 0x0452,
                 const std::uint8_t* sourceNode = nullptr) {
    cw::ServiceEntry entry;
    entry.name = name;
    entry.type = 4;
    cw::IpxEndpoint destination = cw::SapBroadcast();
    destination.socket = socket;
    cw::IpxEndpoint source;
    const std::uint8_t other[6] = {10, 0, 0, 9, 0x13, 0x88};
    std::memcpy(source.node, sourceNode ? sourceNode : other, 6);
    source.socket = 0x4000;
    return cw::IpxPacketBytes(destination, source, 4, cw::SapResponse({entry}));
}

class DosboxClient : public ::testing::Test {
protected:
    void SetUp() override { TolvSipxTestSetDosboxTimers(1500, 50); }
    void TearDown() override { TolvSipxTestReset(); }

    std::string Setting(std::uint16_t port) const { return "dosbox:127.0.0.1:" + std::to_string(port); }

    // Pumps the client until the check answers something other than pending.
    static TOLVSIPX_STATUS PumpUntilSettled(Receiver& receiver, int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        TOLVSIPX_STATUS status = TOLVSIPX_STATUS_PENDING;
        while (status == TOLVSIPX_STATUS_PENDING && std::chrono::steady_clock::now() < deadline)
            status = receiver.Receive(20);
        return status;
    }

    FakeHub m_hub;
};

TEST_F(DosboxClient, RegistersAndAnswersPingsFromItsAssignedNode) {
    const TransportSetting use(Setting(m_hub.Port()));
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    ASSERT_EQ(m_hub.Clients().size(), 1u);
    const Packet node = FakeHub::NodeOf(m_hub.Clients()[0]);

    // A ping: a broadcast to socket 2 from another client.
    Packet ping(30, 0);
    ping[0] = ping[1] = 0xFF;
    ping[3] = 30;
    std::memset(&ping[10], 0xFF, 6);
    ping[17] = 2;
    const std::uint8_t pinger[6] = {10, 0, 0, 9, 0x13, 0x88};
    std::memcpy(&ping[22], pinger, 6);
    ping[29] = 2;
    m_hub.SendToClients(ping);

    const auto answered = [&](const Packet& p) {
        return std::memcmp(&p[10], pinger, 6) == 0 && p[16] == 0 && p[17] == 2 &&
               std::memcmp(&p[22], node.data(), 6) == 0 && p[28] == 0 && p[29] == 2;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!m_hub.HasPacket(answered) && std::chrono::steady_clock::now() < deadline)
        receiver.Receive(10);
    EXPECT_TRUE(m_hub.HasPacket(answered));
    // The ping itself is never handed to the caller.
    EXPECT_EQ(TolvSipxCheckCompletion(receiver.Block()), TOLVSIPX_STATUS_PENDING);
}

TEST_F(DosboxClient, DeliversSapFromTheHubAndNothingFromStrangers) {
    const TransportSetting use(Setting(m_hub.Port()));
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    const sockaddr_in client = m_hub.Clients().at(0);

    // A stranger on the hub's own host, once plainly and once claiming the hub's node.
    const int stranger = socket(AF_INET, SOCK_DGRAM, 0);
    const Packet plain = SapPacket("STRANGER");
    sendto(stranger, plain.data(), plain.size(), 0, reinterpret_cast<const sockaddr*>(&client),
           sizeof client);
    sockaddr_in hub{};
    hub.sin_family = AF_INET;
    hub.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    hub.sin_port = htons(m_hub.Port());
    const Packet forged = SapPacket("FORGED", 0x0452, FakeHub::NodeOf(hub).data());
    sendto(stranger, forged.data(), forged.size(), 0, reinterpret_cast<const sockaddr*>(&client),
           sizeof client);
    close(stranger);

    // From the hub: another socket's traffic, a packet for another node, then SAP.
    m_hub.SendToClients(SapPacket("RIP", 0x0453));
    Packet elsewhere = SapPacket("ELSEWHERE");
    const std::uint8_t otherNode[6] = {10, 0, 0, 7, 0, 1};
    std::memcpy(&elsewhere[10], otherNode, 6);
    m_hub.SendToClients(elsewhere);
    m_hub.SendToClients(SapPacket("FROM-HUB"));

    ASSERT_EQ(PumpUntilSettled(receiver, 2000), TOLVSIPX_STATUS_SUCCESS);
    EXPECT_EQ(SapNames(receiver.Buffer()).at(0).name, "FROM-HUB");
    ASSERT_EQ(TolvSipxReceiveDatagram(receiver.Block()), TOLVSIPX_STATUS_SUCCESS);
    EXPECT_EQ(receiver.Receive(100), TOLVSIPX_STATUS_PENDING);
}

TEST_F(DosboxClient, NoHubListeningIsUnreachable) {
    std::uint16_t freePort = 0;
    {
        FakeHub gone;
        freePort = gone.Port();
    }
    const TransportSetting use(Setting(freePort));
    Receiver receiver;
    EXPECT_EQ(receiver.Start(), TOLVSIPX_STATUS_HUB_UNREACHABLE);
}

TEST_F(DosboxClient, HubThatNeverAnswersIsUnreachable) {
    TolvSipxTestSetDosboxTimers(300, 0);
    m_hub.SetAnswerRegistrations(false);
    const TransportSetting use(Setting(m_hub.Port()));
    Receiver receiver;
    EXPECT_EQ(receiver.Start(), TOLVSIPX_STATUS_HUB_UNREACHABLE);
}

// The registration's wait goes through the caller's hook when one is set: it
// is called with the socket and a timeout, the answer still gets through, and
// a hook that gives up ends the open at once.
int CountingWait(int descriptor, int timeoutMs, void* context) {
    auto* calls = static_cast<int*>(context);
    ++*calls;
    pollfd readable{descriptor, POLLIN, 0};
    ::poll(&readable, 1, timeoutMs);
    return *calls < 3 ? 1 : 0;  // gives up on the third call
}

TEST_F(DosboxClient, RegistrationWaitsThroughTheCallersHook) {
    int calls = 0;
    TolvSipxSetWaitHook(CountingWait, &calls);
    {
        const TransportSetting use(Setting(m_hub.Port()));
        Receiver receiver;
        EXPECT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
        EXPECT_GE(calls, 1);
    }
    calls = 0;
    TolvSipxTestSetDosboxTimers(60000, 0);
    m_hub.SetAnswerRegistrations(false);
    {
        const TransportSetting use(Setting(m_hub.Port()));
        Receiver receiver;
        EXPECT_EQ(receiver.Start(), TOLVSIPX_STATUS_HUB_UNREACHABLE);
        EXPECT_EQ(calls, 3);  // not the minute the timer allowed
    }
    TolvSipxSetWaitHook(nullptr, nullptr);
}

// A hostile member of the hub can send SAP-addressed datagrams of any length
// with any IPX length field. Whatever is delivered holds only bytes of that
// datagram, zero-filled after them; nothing of an earlier one is left behind.
TEST_F(DosboxClient, EveryLengthAndLengthFieldLeavesNoStaleBytes) {
    const TransportSetting use(Setting(m_hub.Port()));
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    const Packet marker = SapPacket("MARK");
    for (std::size_t length = 0; length <= 1500; ++length) {
        const std::uint8_t fill = static_cast<std::uint8_t>(0x80 | (length & 0x3F));
        Packet datagram(length, fill);
        if (length >= 30) {
            std::copy(marker.begin(), marker.begin() + 30, datagram.begin());
            const std::size_t field = length % 3 == 0 ? length : length % 3 == 1 ? 0xFFFF : 30 + length / 2;
            datagram[2] = static_cast<std::uint8_t>(field >> 8);
            datagram[3] = static_cast<std::uint8_t>(field);
        }
        m_hub.SendToClients(datagram);
        m_hub.SendToClients(marker);
        bool sawMarker = false;
        for (int tries = 0; tries < 100 && !sawMarker; ++tries) {
            if (receiver.Receive(50) != TOLVSIPX_STATUS_SUCCESS)
                continue;
            const std::uint8_t* got = receiver.Buffer();
            if (std::memcmp(got + 4, "MARK", 5) == 0) {
                sawMarker = true;
                continue;
            }
            std::size_t k = 0;
            while (k < 450 && got[k] == fill)
                ++k;
            ASSERT_LE(k, length >= 30 ? length - 30 : 0) << length;
            for (; k < 450; ++k)
                ASSERT_EQ(got[k], 0) << "stale byte at " << k << " after a datagram of " << length;
        }
        ASSERT_TRUE(sawMarker) << length;
    }
}

// A name is looked up off the caller's thread and the open goes on with its answer.
TEST_F(DosboxClient, AHostNameIsLookedUp) {
    const TransportSetting use("dosbox:localhost:" + std::to_string(m_hub.Port()));
    Receiver receiver;
    EXPECT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    EXPECT_EQ(m_hub.Clients().size(), 1u);
}

TEST_F(DosboxClient, UnknownHostIsNotFound) {
    const TransportSetting use("dosbox:zorvik-no-such-hub.invalid:213");
    Receiver receiver;
    EXPECT_EQ(receiver.Start(), TOLVSIPX_STATUS_HUB_NOT_FOUND);
}

TEST_F(DosboxClient, HubShutDownMidRunIsReported) {
    const TransportSetting use(Setting(m_hub.Port()));
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    m_hub.ShutDown();
    EXPECT_EQ(PumpUntilSettled(receiver, 3000), TOLVSIPX_STATUS_HUB_GONE);
    EXPECT_EQ(TolvSipxReceiveDatagram(receiver.Block()), TOLVSIPX_STATUS_HUB_GONE);
    EXPECT_EQ(TolvSipxGetSocketError(receiver.Handle()), TOLVSIPX_STATUS_HUB_GONE);
}

TEST_F(DosboxClient, HubFallingSilentMidRunIsReported) {
    const TransportSetting use(Setting(m_hub.Port()));
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    // Let a keepalive come back first, so the client knows this hub echoes.
    EXPECT_EQ(PumpUntilSettled(receiver, 200), TOLVSIPX_STATUS_PENDING);
    m_hub.SetMute(true);
    EXPECT_EQ(PumpUntilSettled(receiver, 3000), TOLVSIPX_STATUS_HUB_GONE);
}

// Another member of the hub, as a server on it would be: registers, reads
// what the hub forwards to it and sends through the hub.
class HubMember {
public:
    explicit HubMember(std::uint16_t hubPort) {
        m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in hub{};
        hub.sin_family = AF_INET;
        hub.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        hub.sin_port = htons(hubPort);
        connect(m_socket, reinterpret_cast<const sockaddr*>(&hub), sizeof hub);
        Packet registration(30, 0);
        registration[0] = registration[1] = 0xFF;
        registration[3] = 30;
        registration[17] = 2;
        registration[29] = 2;
        send(m_socket, registration.data(), registration.size(), 0);
        m_registered = !Next(2000, [](const Packet& p) { return p[17] == 2; }).empty();
    }
    ~HubMember() { close(m_socket); }
    HubMember(const HubMember&) = delete;
    HubMember& operator=(const HubMember&) = delete;

    bool Registered() const { return m_registered; }
    void Send(const Packet& packet) const { send(m_socket, packet.data(), packet.size(), 0); }
    // The next packet that satisfies match within timeoutMs; empty if none.
    Packet Next(int timeoutMs, const std::function<bool(const Packet&)>& match) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd readable{m_socket, POLLIN, 0};
            if (::poll(&readable, 1, 20) <= 0)
                continue;
            Packet packet(2048);
            const ssize_t received = recv(m_socket, packet.data(), packet.size(), 0);
            if (received < 30)
                continue;
            packet.resize(static_cast<std::size_t>(received));
            if (match(packet))
                return packet;
        }
        return {};
    }

private:
    int m_socket = -1;
    bool m_registered = false;
};

// The query leaves as one datagram to the hub, addressed to every node on the
// SAP socket, operation 1 for every type, from the client's node; the hub
// forwards it, and a server's answer to that node comes back as any datagram.
TEST_F(DosboxClient, ServiceQueryGoesOutThroughTheHubAndTheAnswerComesBack) {
    const TransportSetting use(Setting(m_hub.Port()));
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    const Packet node = FakeHub::NodeOf(m_hub.Clients().at(0));
    HubMember server(m_hub.Port());
    ASSERT_TRUE(server.Registered());

    ASSERT_EQ(TolvSipxSendServiceQuery(receiver.Handle()), TOLVSIPX_STATUS_SUCCESS);
    const Packet query = server.Next(2000, [](const Packet& p) { return p[16] == 0x04 && p[17] == 0x52; });
    Packet expected = {0xFF, 0xFF, 0x00, 0x22, 0x00, 0x04,  // no checksum, 34 bytes, PEP
                       0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x52,  // to all
                       0x00, 0x00, 0x00, 0x00};                                                 // from net 0
    expected.insert(expected.end(), node.begin(), node.end());
    for (const std::uint8_t byte : {0x04, 0x52, 0x00, 0x01, 0xFF, 0xFF})  // SAP socket; op 1, type FFFF
        expected.push_back(byte);
    EXPECT_EQ(query, expected);

    cw::ServiceEntry entry;
    entry.name = "ANSWER";
    entry.type = 4;
    cw::IpxEndpoint querier;
    std::memcpy(querier.node, node.data(), 6);
    querier.socket = 0x0452;
    server.Send(cw::IpxPacketBytes(querier, {}, 4, cw::SapResponse({entry})));
    ASSERT_EQ(PumpUntilSettled(receiver, 2000), TOLVSIPX_STATUS_SUCCESS);
    EXPECT_EQ(SapNames(receiver.Buffer()).at(0).name, "ANSWER");
}

// A hub that has gone refuses the datagram: the send says so, and the socket
// is dead from then on, its waiter woken as for a receive.
TEST_F(DosboxClient, ServiceQueryToAHubThatWentAwaySaysItIsGone) {
    TolvSipxTestSetDosboxTimers(1500, 60000);  // no keepalive finds it first
    const TransportSetting use(Setting(m_hub.Port()));
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    m_hub.ShutDown();
    // The refusal of the first datagram shows on the next one.
    TOLVSIPX_STATUS status = TOLVSIPX_STATUS_SUCCESS;
    for (int attempt = 0; attempt < 50 && status == TOLVSIPX_STATUS_SUCCESS; ++attempt) {
        status = TolvSipxSendServiceQuery(receiver.Handle());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(status, TOLVSIPX_STATUS_HUB_GONE);
    EXPECT_EQ(TolvSipxGetSocketError(receiver.Handle()), TOLVSIPX_STATUS_HUB_GONE);
    EXPECT_TRUE(receiver.DescriptorReadable(0));
    EXPECT_EQ(TolvSipxCheckCompletion(receiver.Block()), TOLVSIPX_STATUS_HUB_GONE);
    EXPECT_EQ(TolvSipxSendServiceQuery(receiver.Handle()), TOLVSIPX_STATUS_HUB_GONE);
}

}  // namespace
