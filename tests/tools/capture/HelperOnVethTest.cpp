// The capture helper on a veth pair in a private network namespace (root
// only): it ends with status 5 when its interface goes down or away, and its
// one power, the service query, reaches the other end as the helper builds
// it, never more than once a second, whatever its caller writes; and
// zorvik-monitor --query hears a server that speaks only when asked.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ipx/CaptureHelper.h"
#include "ipx/IpxFrame.h"
#include "tests/ipx/PrivateNetwork.h"
#include "tests/tools/capture/HelperProcess.h"
#include "tools/capwrite/CapturePackets.h"

namespace {

using capturetest::HelperOptions;
using capturetest::HelperProcess;
using Bytes = std::vector<std::uint8_t>;
namespace cw = capwrite;

// What a station on the other end of the pair receives.
class StationListener {
public:
    explicit StationListener(const char* interfaceName)
        : m_fd(socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL))) {
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = ipxtest::InterfaceIndex(interfaceName);
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~StationListener() {
        if (m_fd >= 0)
            close(m_fd);
    }
    StationListener(const StationListener&) = delete;
    StationListener& operator=(const StationListener&) = delete;
    bool Valid() const { return m_fd >= 0; }

    // Frames that arrive (not those the station sends) for timeoutMs.
    std::vector<Bytes> Collect(int timeoutMs) {
        std::vector<Bytes> frames;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (auto now = std::chrono::steady_clock::now(); now < deadline;
             now = std::chrono::steady_clock::now()) {
            pollfd wait{m_fd, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            if (poll(&wait, 1, static_cast<int>(left) + 1) <= 0)
                continue;
            Bytes frame(2048);
            sockaddr_ll from{};
            socklen_t length = sizeof from;
            const ssize_t got =
                recvfrom(m_fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got > 0 && from.sll_pkttype != PACKET_OUTGOING) {
                frame.resize(static_cast<std::size_t>(got));
                frames.push_back(frame);
            }
        }
        return frames;
    }

private:
    int m_fd;
};

// Asked of the kernel: /sys/class/net shows the machine's namespace here.
Bytes HardwareAddress(const std::string& interfaceName) {
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", interfaceName.c_str());
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool known = probe >= 0 && ioctl(probe, SIOCGIFHWADDR, &request) == 0;
    if (probe >= 0)
        close(probe);
    if (!known)
        return {};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(request.ifr_hwaddr.sa_data);
    return Bytes(bytes, bytes + 6);
}

// The IPX frames among these that the helper's interface sent (the kernel
// sends its own IPv6 neighbour discovery from there too).
std::vector<Bytes> SentBy(const std::vector<Bytes>& frames, const Bytes& address) {
    std::vector<Bytes> sent;
    for (const Bytes& frame : frames) {
        ipx::IpxPacket packet;
        if (frame.size() >= 12 && std::equal(address.begin(), address.end(), frame.begin() + 6) &&
            ipx::ParseFrame(ipx::kLinkTypeEthernet, ipx::PacketBytes(frame.data(), frame.size()), packet) ==
                ipx::FrameResult::Ipx)
            sent.push_back(frame);
    }
    return sent;
}

bool IsQueryFrom(const Bytes& frame, const Bytes& address, ipx::Framing framing) {
    ipx::IpxPacket packet;
    if (ipx::ParseFrame(ipx::kLinkTypeEthernet, ipx::PacketBytes(frame.data(), frame.size()), packet) !=
        ipx::FrameResult::Ipx)
        return false;
    const Bytes payload(packet.payload.data(), packet.payload.data() + packet.payload.size());
    return packet.framing == framing && packet.destination.socket == 0x0452 &&
           packet.source.socket == 0x0452 &&
           std::equal(address.begin(), address.end(), packet.source.node.begin()) &&
           payload == Bytes{0x00, 0x01, 0xFF, 0xFF};
}

struct LinkEnd {
    const char* name;
    const char* command;  // on the helper's interface, "IF"
};

class HelperOnVeth : public testing::TestWithParam<LinkEnd> {};

// Set down, the capture socket reports the fall once and libpcap takes it
// quietly; removed after that, nothing more comes at all.
TEST_P(HelperOnVeth, EndsWithStatusFiveWhenItsInterfaceGoes) {
    std::string why;
    if (!ipxtest::EnterPrivateNetwork(why))
        GTEST_SKIP() << "helper link test skipped: " << why;
    if (!ipxtest::AddVethPair("g0", "g1"))
        GTEST_SKIP() << "helper link test skipped: cannot create a veth pair here";
    HelperProcess helper(HelperOptions{ZORVIK_CAPTURE, "g1", false, {}, false});
    ASSERT_TRUE(helper.ReadHeader(5000)) << helper.Messages();
    std::string command = GetParam().command;
    for (std::size_t at; (at = command.find("IF")) != std::string::npos;)
        command.replace(at, 2, "g1");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(helper.Wait(5000), ipx::capture_helper::kExitInterfaceDown) << "still running 5 s later";
    const std::string messages = helper.Messages();
    EXPECT_NE(messages.find("zorvik-capture: g1: "), std::string::npos) << messages;
}

INSTANTIATE_TEST_SUITE_P(Link, HelperOnVeth,
                         testing::Values(LinkEnd{"SetDownThenDeleted",
                                                 "ip link set IF down && ip link del IF"},
                                         LinkEnd{"SetDown", "ip link set IF down"}),
                         [](const testing::TestParamInfo<LinkEnd>& info) { return info.param.name; });

// The helper on q1, a station listening on q0.
class ServiceQueryOnVeth : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!ipxtest::EnterPrivateNetwork(why))
            GTEST_SKIP() << "service query test skipped: " << why;
        if (!ipxtest::AddVethPair("q0", "q1"))
            GTEST_SKIP() << "service query test skipped: cannot create a veth pair here";
        m_address = HardwareAddress("q1");
        ASSERT_EQ(m_address.size(), 6u);
    }
    Bytes m_address;
};

TEST_F(ServiceQueryOnVeth, GoesOutInEthernetIIUntilOtherFramingsAreHeard) {
    StationListener station("q0");
    ASSERT_TRUE(station.Valid());
    HelperProcess helper(HelperOptions{ZORVIK_CAPTURE, "q1", false, {}, true});
    ASSERT_TRUE(helper.ReadHeader(5000)) << helper.Messages();
    ASSERT_TRUE(helper.Request("Q"));
    std::vector<Bytes> sent = SentBy(station.Collect(1500), m_address);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(IsQueryFrom(sent[0], m_address, ipx::Framing::EthernetII));

    // Servers on the segment answer in raw 802.3 and SNAP (one behind a tag, elsewhere).
    ipxtest::FrameInjector injector("q0");
    ASSERT_TRUE(injector.Valid());
    const cw::Bytes response = cw::IpxPacketBytes(cw::SapBroadcast(), {}, 4, cw::SapQuery(1));
    injector.Send(cw::EthernetFrame(cw::Framing::Raw8023, response));
    injector.Send(cw::EthernetFrame(cw::Framing::Snap, response));
    injector.Send(cw::EthernetFrame(cw::Framing::Llc8022, response, {5}));
    usleep(1200 * 1000);
    ASSERT_TRUE(helper.Request("Q"));
    sent = SentBy(station.Collect(1500), m_address);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(IsQueryFrom(sent[0], m_address, ipx::Framing::Raw8023));
    EXPECT_TRUE(IsQueryFrom(sent[1], m_address, ipx::Framing::Snap));
}

// A caller who writes as fast as it can, its own bytes mixed with requests,
// gets one fixed query a second onto the wire and nothing of its own.
TEST_F(ServiceQueryOnVeth, AHostileCallerGetsOneFixedQueryASecond) {
    StationListener station("q0");
    ASSERT_TRUE(station.Valid());
    HelperProcess helper(HelperOptions{ZORVIK_CAPTURE, "q1", false, {}, true});
    ASSERT_TRUE(helper.ReadHeader(5000)) << helper.Messages();
    std::string junk;
    for (int i = 0; junk.size() < 4000; ++i)
        junk += "CALLER-MARK Q\xff\xff\xff\xff\xff\xff\x81\x37" + std::to_string(i);
    std::vector<Bytes> frames;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < end) {
        helper.Request(junk);
        const std::vector<Bytes> more = station.Collect(20);
        frames.insert(frames.end(), more.begin(), more.end());
    }
    const std::vector<Bytes> more = station.Collect(300);
    frames.insert(frames.end(), more.begin(), more.end());

    const std::vector<Bytes> sent = SentBy(frames, m_address);
    EXPECT_GE(sent.size(), 2u);
    EXPECT_LE(sent.size(), 3u) << "more than one query a second";
    for (const Bytes& frame : sent) {
        EXPECT_TRUE(IsQueryFrom(frame, m_address, ipx::Framing::EthernetII));
        EXPECT_EQ(frame, sent[0]);
    }
    const std::string mark = "CALLER-MARK";
    for (const Bytes& frame : frames)
        EXPECT_EQ(std::search(frame.begin(), frame.end(), mark.begin(), mark.end()), frame.end());
    EXPECT_EQ(kill(helper.Pid(), 0), 0) << "the helper ended";
}

// On every interface at once there is no one segment to ask: nothing goes out.
TEST_F(ServiceQueryOnVeth, NothingGoesOutOnAny) {
    StationListener station("q0");
    ASSERT_TRUE(station.Valid());
    HelperProcess helper(HelperOptions{ZORVIK_CAPTURE, "any", false, {}, true});
    ASSERT_TRUE(helper.ReadHeader(5000)) << helper.Messages();
    helper.Request("QQQ");
    EXPECT_TRUE(SentBy(station.Collect(1500), m_address).empty());
}

}  // namespace

namespace {

// What zorvik-monitor writes on standard output in the namespace, with the
// helper found beside it, as installed.
std::string RunMonitor(const std::vector<std::string>& arguments) {
    std::string command = "exec " ZORVIK_MONITOR;
    for (const std::string& argument : arguments)
        command += " " + argument;
    std::string out;
    if (FILE* stream = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, stream)) > 0;)
            out.append(buffer, got);
        pclose(stream);
    }
    return out;
}

// A server that answers only when asked is heard within the run only with
// --query: the answer is the query's, not a broadcast round's.
TEST(MonitorQueryOnVeth, AServerThatSpeaksOnlyWhenAskedIsHeard) {
    std::string why;
    if (!ipxtest::EnterPrivateNetwork(why))
        GTEST_SKIP() << "monitor query test skipped: " << why;
    if (!ipxtest::AddVethPair("m0", "m1"))
        GTEST_SKIP() << "monitor query test skipped: cannot create a veth pair here";
    ipxtest::QueryResponder server("m0", "ASKED-SERVER");
    ASSERT_TRUE(server.Valid());

    const std::string unasked = RunMonitor({"--transport", "eth:m1", "--duration", "2", "--events", "-"});
    EXPECT_EQ(unasked.find("ASKED-SERVER"), std::string::npos) << unasked;
    EXPECT_EQ(server.QueriesAnswered(), 0);

    const std::string asked =
        RunMonitor({"--transport", "eth:m1", "--query", "--duration", "2", "--events", "-"});
    EXPECT_NE(asked.find("\"event\":\"up\""), std::string::npos) << asked;
    EXPECT_NE(asked.find("\"name\":\"ASKED-SERVER\""), std::string::npos) << asked;
    EXPECT_EQ(server.QueriesAnswered(), 1);
}

}  // namespace
