// Against the real world, inside a private network namespace (root only):
// the tunnel client with Debian's dosbox as the hub, and live capture on a
// veth pair with frames of every framing injected at the other end.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ipx/TolvSipxStatus.h"
#include "ipx/TolvSipxTesting.h"
#include "tests/ipx/IpxTestSupport.h"
#include "tests/ipx/PrivateNetwork.h"
#include "tools/capwrite/CapturePackets.h"

namespace {

using namespace ipxtest;
namespace cw = capwrite;
using Packet = std::vector<std::uint8_t>;

constexpr std::uint16_t kHubPort = 21300;

std::string CommandPath(const char* name) {
    for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/bin/", "/usr/games/", "/usr/local/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// A bare 30-byte header between two nodes of network 0 (registration, ping).
Packet Header30(const std::uint8_t* destNode, std::uint16_t destSocket, const std::uint8_t* srcNode,
                std::uint16_t srcSocket) {
    cw::IpxEndpoint destination;
    std::memcpy(destination.node, destNode, 6);
    destination.socket = destSocket;
    cw::IpxEndpoint source;
    std::memcpy(source.node, srcNode, 6);
    source.socket = srcSocket;
    return cw::IpxPacketBytes(destination, source, 0, {});
}

cw::Bytes SapIpx(const std::string& name, const std::uint8_t* sourceNode = nullptr) {
    cw::ServiceEntry entry;
    entry.name = name;
    entry.type = 4;
    entry.network[3] = 1;
    cw::IpxEndpoint source;
    if (sourceNode)
        std::memcpy(source.node, sourceNode, 6);
    source.socket = 0x4000;
    return cw::IpxPacketBytes(cw::SapBroadcast(), source, 4, cw::SapResponse({entry}));
}

// A second tunnel client written here from the protocol: registers and talks
// to the hub through a plain UDP socket.
class PlainTunnelClient {
public:
    PlainTunnelClient() {
        m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in hub{};
        hub.sin_family = AF_INET;
        hub.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        hub.sin_port = htons(kHubPort);
        connect(m_socket, reinterpret_cast<sockaddr*>(&hub), sizeof hub);
    }
    ~PlainTunnelClient() { close(m_socket); }

    bool RegisterWithHub(int timeoutMs) {
        const std::uint8_t zero[6] = {};
        const Packet registration = Header30(zero, 2, zero, 2);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            send(m_socket, registration.data(), registration.size(), 0);
            Packet answer;
            if (Receive(answer, 200) && answer.size() >= 30 && answer[17] == 2) {
                std::memcpy(m_node, &answer[10], 6);
                return true;
            }
        }
        return false;
    }

    bool Receive(Packet& packet, int timeoutMs) {
        pollfd wait{m_socket, POLLIN, 0};
        if (poll(&wait, 1, timeoutMs) <= 0)
            return false;
        packet.resize(2048);
        const ssize_t got = recv(m_socket, packet.data(), packet.size(), 0);
        if (got < 0)
            return false;
        packet.resize(static_cast<std::size_t>(got));
        return true;
    }

    void SendPacket(const Packet& packet) { send(m_socket, packet.data(), packet.size(), 0); }
    const std::uint8_t* Node() const { return m_node; }

private:
    int m_socket = -1;
    std::uint8_t m_node[6] = {};
};

// Whether something listens on UDP port `port` (any address) in this namespace.
bool UdpPortBound(std::uint16_t port) {
    std::ifstream table("/proc/net/udp");
    std::string line;
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X ", port);
    while (std::getline(table, line)) {
        const auto local = line.find(':', line.find(':') + 1);  // after "sl:" comes the local address
        if (local != std::string::npos && line.compare(local, 6, wanted) == 0)
            return true;
    }
    return false;
}

class DosboxHubProcess {
public:
    explicit DosboxHubProcess(const std::string& configPath) {
        m_pid = fork();
        if (m_pid == 0) {
            const int devnull = ::open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            const std::string command = "IPXNET STARTSERVER " + std::to_string(kHubPort);
            const std::string dosbox = CommandPath("dosbox");
            execl(dosbox.c_str(), "dosbox", "-conf", configPath.c_str(), "-noconsole", "-c", command.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~DosboxHubProcess() {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            usleep(20000);
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    DosboxHubProcess(const DosboxHubProcess&) = delete;
    DosboxHubProcess& operator=(const DosboxHubProcess&) = delete;

private:
    pid_t m_pid = -1;
};

TEST(Interop, TunnelClientThroughDebianDosboxHub) {
    std::string why;
    if (!EnterPrivateNetwork(why))
        GTEST_SKIP() << "DOSBox interoperability test skipped: " << why;
    if (CommandPath("dosbox").empty())
        GTEST_SKIP() << "DOSBox interoperability test skipped: the dosbox package is not installed";
    ScratchDir dir;
    std::ofstream(dir.Path("dosbox.conf")) << "[sdl]\nfullscreen=false\n[ipx]\nipx=true\n";
    DosboxHubProcess hub(dir.Path("dosbox.conf"));
    // The emulator takes a moment to start; a closed port would be refused at once.
    const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!UdpPortBound(kHubPort) && std::chrono::steady_clock::now() < started)
        usleep(20000);
    ASSERT_TRUE(UdpPortBound(kHubPort)) << "dosbox did not start its IPX hub";

    // Allow for the emulator's start-up before the hub answers.
    TolvSipxTestSetDosboxTimers(10000, 0);
    const TransportSetting use("dosbox:127.0.0.1:" + std::to_string(kHubPort));
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);

    PlainTunnelClient server;
    ASSERT_TRUE(server.RegisterWithHub(5000));
    server.SendPacket(SapIpx("DOSBOX-SERVER", server.Node()));
    ASSERT_EQ(receiver.Receive(3000), TOLVSIPX_STATUS_SUCCESS);
    ASSERT_FALSE(SapNames(receiver.Buffer()).empty());
    EXPECT_EQ(SapNames(receiver.Buffer())[0].name, "DOSBOX-SERVER");

    // A ping from the second client is answered by ours, unicast, on socket 2.
    ASSERT_EQ(TolvSipxReceiveDatagram(receiver.Block()), TOLVSIPX_STATUS_SUCCESS);
    const std::uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    server.SendPacket(Header30(broadcast, 2, server.Node(), 2));
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        receiver.Receive(10);
        Packet packet;
        while (!answered && server.Receive(packet, 0)) {
            answered = packet.size() >= 30 && std::memcmp(&packet[10], server.Node(), 6) == 0 &&
                       packet[17] == 2 && packet[29] == 2;
        }
    }
    EXPECT_TRUE(answered);
    TolvSipxTestReset();
}

TEST(Interop, LiveCaptureOnVethWithEveryFraming) {
    std::string why;
    if (!EnterPrivateNetwork(why))
        GTEST_SKIP() << "veth live-capture test skipped: " << why;
    if (!AddVethPair("v0", "v1"))
        GTEST_SKIP() << "veth live-capture test skipped: cannot create a veth pair here";

    const TransportSetting use("eth:v1");
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);

    FrameInjector injector("v0");
    ASSERT_TRUE(injector.Valid()) << std::strerror(errno);

    struct Injected {
        const char* name;
        cw::Framing framing;
        std::vector<std::uint16_t> tags;
    };
    const Injected frames[] = {
        {"VETH-ETHII", cw::Framing::EthernetII, {}}, {"VETH-RAW", cw::Framing::Raw8023, {}},
        {"VETH-LLC", cw::Framing::Llc8022, {}},      {"VETH-SNAP", cw::Framing::Snap, {}},
        {"VETH-VLAN", cw::Framing::EthernetII, {7}},
    };
    std::set<std::string> expected;
    for (const Injected& frame : frames)
        expected.insert(frame.name);
    // Non-SAP IPX traffic and IPv4 go past unseen.
    cw::IpxEndpoint rip = cw::SapBroadcast();
    rip.socket = 0x0453;
    const cw::Bytes ripFrame =
        cw::EthernetFrame(cw::Framing::EthernetII, cw::IpxPacketBytes(rip, {}, 1, cw::SapQuery(1)));

    // Rounds repeat until all arrive or time runs out: a fresh link may drop the first frames.
    const auto deliver = [&](const std::set<std::string>& wanted) {
        std::set<std::string> seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (seen != wanted && std::chrono::steady_clock::now() < deadline) {
            for (const Injected& frame : frames) {
                if (!wanted.count(frame.name) || seen.count(frame.name))
                    continue;
                const cw::Bytes bytes = cw::EthernetFrame(frame.framing, SapIpx(frame.name), frame.tags);
                injector.Send(bytes);
            }
            injector.Send(ripFrame);
            while (receiver.Receive(100) == TOLVSIPX_STATUS_SUCCESS) {
                for (const SapName& entry : SapNames(receiver.Buffer()))
                    seen.insert(entry.name);
                if (TolvSipxReceiveDatagram(receiver.Block()) != TOLVSIPX_STATUS_SUCCESS)
                    return seen;
            }
        }
        return seen;
    };
    EXPECT_EQ(deliver(expected), expected);

    // Set down but not removed, the interface delivers nothing and libpcap
    // says nothing: the run must still learn it, and Start fails until the
    // interface is up again.
    const auto failureWithin = [&receiver](int seconds) {
        TOLVSIPX_STATUS status = TOLVSIPX_STATUS_PENDING;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (status == TOLVSIPX_STATUS_PENDING && std::chrono::steady_clock::now() < end)
            status = receiver.Receive(50);
        return status;
    };
    ASSERT_EQ(std::system("ip link set v1 down"), 0);
    EXPECT_EQ(failureWithin(3), TOLVSIPX_STATUS_INTERFACE_DOWN);
    EXPECT_EQ(TolvSipxReceiveDatagram(receiver.Block()), TOLVSIPX_STATUS_INTERFACE_DOWN);
    receiver.Stop();
    EXPECT_EQ(receiver.Start(), TOLVSIPX_STATUS_INTERFACE_DOWN);
    receiver.Stop();
    ASSERT_EQ(std::system("ip link set v1 up"), 0);
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    EXPECT_EQ(deliver({"VETH-ETHII"}), std::set<std::string>{"VETH-ETHII"});
    injector.Close();

    // The interface disappears mid-run: the run learns it.
    ASSERT_EQ(std::system("ip link del v0"), 0);
    EXPECT_EQ(failureWithin(3), TOLVSIPX_STATUS_INTERFACE_DOWN);
    EXPECT_EQ(TolvSipxReceiveDatagram(receiver.Block()), TOLVSIPX_STATUS_INTERFACE_DOWN);
}

// A router that comes up sends its whole table back to back: a burst of
// thousands of datagrams, sent here faster than anyone takes them, arrives
// whole, and the capture reports no kernel drops.
TEST(Interop, LiveBurstArrivesWhole) {
    std::string why;
    if (!EnterPrivateNetwork(why))
        GTEST_SKIP() << "veth burst test skipped: " << why;
    if (!AddVethPair("b0", "b1"))
        GTEST_SKIP() << "veth burst test skipped: cannot create a veth pair here";

    const TransportSetting use("eth:b1");
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    FrameInjector injector("b0");
    ASSERT_TRUE(injector.Valid()) << std::strerror(errno);

    // A fresh link may drop its very first frames: one probe first.
    const cw::Bytes probe = cw::EthernetFrame(cw::Framing::EthernetII, SapIpx("PROBE"));
    bool probed = false;
    for (int i = 0; i < 50 && !probed; ++i) {
        injector.Send(probe);
        probed = receiver.Receive(100) == TOLVSIPX_STATUS_SUCCESS;
    }
    ASSERT_TRUE(probed);
    while (TolvSipxReceiveDatagram(receiver.Block()) == TOLVSIPX_STATUS_SUCCESS &&
           receiver.Receive(200) == 0) {
    }

    // Every datagram full (seven entries), each entry a name of its own; all
    // of them sent before the receiver takes a single one.
    constexpr int kDatagrams = 8000;
    std::vector<cw::Bytes> burst;
    for (int d = 0; d < kDatagrams; ++d) {
        std::vector<cw::ServiceEntry> entries;
        for (int e = 0; e < 7; ++e) {
            cw::ServiceEntry entry;
            entry.name = "BURST-" + std::to_string(d) + "-" + std::to_string(e);
            entry.type = 4;
            entries.push_back(entry);
        }
        burst.push_back(
            cw::EthernetFrame(cw::Framing::EthernetII,
                              cw::IpxPacketBytes(cw::SapBroadcast(), {}, 4, cw::SapResponse(entries))));
    }
    for (const cw::Bytes& frame : burst)
        ASSERT_GT(injector.Send(frame), 0);
    injector.Close();

    std::set<std::string> names;
    int datagrams = 0;
    while (TolvSipxReceiveDatagram(receiver.Block()) == TOLVSIPX_STATUS_SUCCESS &&
           receiver.Receive(1000) == TOLVSIPX_STATUS_SUCCESS) {
        ++datagrams;
        for (const SapName& entry : SapNames(receiver.Buffer()))
            names.insert(entry.name);
    }
    EXPECT_EQ(datagrams, kDatagrams);
    EXPECT_EQ(names.size(), 7u * kDatagrams);
    std::uint64_t dropped = 1;
    EXPECT_EQ(TolvSipxGetSocketDrops(receiver.Handle(), &dropped), TOLVSIPX_STATUS_SUCCESS);
    EXPECT_EQ(dropped, 0u);
}

// What the helper cannot open is told with the statuses of the library.
TEST(Interop, LiveCaptureFailuresKeepTheirStatuses) {
    std::string why;
    if (!EnterPrivateNetwork(why))
        GTEST_SKIP() << "live failure test skipped: " << why;
    if (std::system("ip link add d0 type veth peer name d1") != 0)
        GTEST_SKIP() << "live failure test skipped: cannot create a veth pair here";
    const struct {
        const char* transport;
        TOLVSIPX_STATUS status;
    } cases[] = {
        {"eth:nosuch0", TOLVSIPX_STATUS_NO_SUCH_INTERFACE},
        {"eth:d1", TOLVSIPX_STATUS_INTERFACE_DOWN},
        {"eth:-i", TOLVSIPX_STATUS_CAPTURE_FAILED},  // the helper takes nothing but a name
        {"eth:a/b", TOLVSIPX_STATUS_CAPTURE_FAILED},
    };
    for (const auto& c : cases) {
        const TransportSetting use(c.transport);
        Receiver receiver;
        EXPECT_EQ(receiver.Start(), c.status) << c.transport;
    }
}

// The helper lets nothing but IPX out of the kernel: a local user who may
// run it learns nothing of the other traffic on the interface. Its stream is
// a pcap that tcpdump could read, and it ends when its reader goes away.
TEST(Interop, CaptureHelperPassesOnlyIpx) {
    std::string why;
    if (!EnterPrivateNetwork(why))
        GTEST_SKIP() << "capture helper test skipped: " << why;
    if (!AddVethPair("h0", "h1"))
        GTEST_SKIP() << "capture helper test skipped: cannot create a veth pair here";
    FILE* stream = popen("exec zorvik-capture h1", "r");
    ASSERT_NE(stream, nullptr);
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* reader = pcap_fopen_offline(stream, error);  // the header shows the capture is open
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_EQ(pcap_datalink(reader), DLT_EN10MB);

    FrameInjector injector("h0");
    ASSERT_TRUE(injector.Valid()) << std::strerror(errno);
    cw::Bytes ipv4(60, 0x45), arp(60, 0x01);
    std::memset(ipv4.data(), 0xFF, 6);
    std::memset(arp.data(), 0xFF, 6);
    ipv4[12] = 0x08, ipv4[13] = 0x00;
    arp[12] = 0x08, arp[13] = 0x06;
    for (int i = 0; i < 20; ++i) {
        injector.Send(ipv4);
        injector.Send(arp);
    }
    injector.Send(cw::EthernetFrame(cw::Framing::EthernetII, SapIpx("HELPER-MARK")));
    injector.Close();

    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    ASSERT_EQ(pcap_next_ex(reader, &header, &data), 1);
    ASSERT_GE(header->caplen, 14u);
    EXPECT_EQ(data[12], 0x81);  // the first frame out is the IPX one
    EXPECT_EQ(data[13], 0x37);
    pcap_close(reader);  // closes the stream: the helper ends by itself
}

// On every interface (`any`, Linux cooked frames) libpcap's filter cannot
// look behind VLAN tags: tagged IPX of every framing must still arrive.
TEST(Interop, LiveCaptureOnAnyTakesTaggedFramesOfEveryFraming) {
    std::string why;
    if (!EnterPrivateNetwork(why))
        GTEST_SKIP() << "live capture on any skipped: " << why;
    if (!AddVethPair("a0", "a1"))
        GTEST_SKIP() << "live capture on any skipped: cannot create a veth pair here";
    const TransportSetting use("eth:any");
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    FrameInjector injector("a0");
    ASSERT_TRUE(injector.Valid()) << std::strerror(errno);

    const std::pair<const char*, cw::Framing> framings[] = {{"ETHII", cw::Framing::EthernetII},
                                                            {"RAW", cw::Framing::Raw8023},
                                                            {"LLC", cw::Framing::Llc8022},
                                                            {"SNAP", cw::Framing::Snap}};
    const std::vector<std::uint16_t> tagSets[] = {{}, {7}, {7, 9}};
    std::map<std::string, cw::Bytes> frames;
    for (const auto& [name, framing] : framings) {
        for (const auto& tags : tagSets) {
            const std::string service = std::string("ANY-") + name + "-" + std::to_string(tags.size());
            frames[service] = cw::EthernetFrame(framing, SapIpx(service), tags);
        }
    }
    std::set<std::string> expected, seen;
    for (const auto& entry : frames)
        expected.insert(entry.first);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (seen != expected && std::chrono::steady_clock::now() < deadline) {
        for (const auto& [service, bytes] : frames) {
            if (!seen.count(service))
                injector.Send(bytes);
        }
        while (receiver.Receive(100) == TOLVSIPX_STATUS_SUCCESS) {
            for (const SapName& entry : SapNames(receiver.Buffer()))
                seen.insert(entry.name);
            if (TolvSipxReceiveDatagram(receiver.Block()) != TOLVSIPX_STATUS_SUCCESS)
                break;
        }
    }
    injector.Close();
    EXPECT_EQ(seen, expected);
}

}  // namespace

namespace {

// The live half of active discovery, through the library as the monitor uses
// it: the query goes out through the capture helper, and a server that speaks
// only when asked is heard at once. On `any` there is no one segment to ask.
TEST(Interop, LiveServiceQueryIsAnsweredAtOnce) {
    std::string why;
    if (!EnterPrivateNetwork(why))
        GTEST_SKIP() << "live query test skipped: " << why;
    if (!AddVethPair("s0", "s1"))
        GTEST_SKIP() << "live query test skipped: cannot create a veth pair here";
    QueryResponder server("s0", "ASKED-SERVER");
    ASSERT_TRUE(server.Valid());
    {
        const TransportSetting use("eth:any");
        Receiver receiver;
        ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
        EXPECT_EQ(TolvSipxSendServiceQuery(receiver.Handle()), TOLVSIPX_STATUS_CANNOT_SEND);
        EXPECT_EQ(TolvSipxGetSocketError(receiver.Handle()), TOLVSIPX_STATUS_SUCCESS) << "the socket goes on";
    }

    const TransportSetting use("eth:s1");
    Receiver receiver;
    ASSERT_EQ(receiver.Start(), TOLVSIPX_STATUS_SUCCESS);
    EXPECT_NE(receiver.Receive(1500), TOLVSIPX_STATUS_SUCCESS) << "the server spoke unasked";
    ASSERT_EQ(TolvSipxSendServiceQuery(receiver.Handle()), TOLVSIPX_STATUS_SUCCESS);
    ASSERT_EQ(receiver.Receive(3000), TOLVSIPX_STATUS_SUCCESS);
    const std::vector<SapName> names = SapNames(receiver.Buffer());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].name, "ASKED-SERVER");
    EXPECT_EQ(server.QueriesAnswered(), 1);
}

}  // namespace
