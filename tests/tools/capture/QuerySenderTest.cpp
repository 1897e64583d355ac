// The one frame the capture helper sends, and when it sends it: a SAP General
// Service Query in each framing, and at most one per interval however often
// a caller asks.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "ipx/IpxFrame.h"
#include "tools/capture/QuerySender.h"
#include "tools/capwrite/CapturePackets.h"

namespace {

using capture::Frame;
using capture::ServiceQuerySender;
using namespace std::chrono_literals;

// kOwn is the interface address: every query frame must carry it as its Ethernet source and as the
// IPX source node.
constexpr capture::MacAddress kOwn = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// One framing to test, with the name gtest prints for that instance.
struct FramingCase {
    const char* name;
    ipx::Framing framing;
};

class QueryFrame : public testing::TestWithParam<FramingCase> {};

// Whatever the framing, the query is a 60-byte frame, the Ethernet minimum without checksum, from
// kOwn to the all-ones broadcast MAC. Parsed back, its IPX length is 34: the 30-byte IPX header
// plus the four-byte SAP query body. It goes from socket 0x0452 to socket 0x0452 on every node of
// destination network 0.
TEST_P(QueryFrame, IsAGeneralQueryBroadcastFromTheInterface) {
    const Frame frame = capture::ServiceQueryFrame(GetParam().framing, kOwn);
    EXPECT_EQ(frame.size(), 60u);
    EXPECT_EQ(Frame(frame.begin(), frame.begin() + 6), Frame(6, 0xFF));
    EXPECT_EQ(Frame(frame.begin() + 6, frame.begin() + 12), Frame(kOwn.begin(), kOwn.end()));
    ipx::IpxPacket packet;
    ASSERT_EQ(ipx::ParseFrame(ipx::kLinkTypeEthernet, ipx::PacketBytes(frame.data(), frame.size()), packet),
              ipx::FrameResult::Ipx);
    EXPECT_EQ(packet.framing, GetParam().framing);
    EXPECT_EQ(packet.vlanTags, 0);
    EXPECT_EQ(packet.length, 34);
    EXPECT_EQ(packet.transportControl, 0);
    EXPECT_EQ(packet.destination.socket, 0x0452);
    EXPECT_EQ(Frame(packet.destination.node.begin(), packet.destination.node.end()), Frame(6, 0xFF));
    EXPECT_EQ(Frame(packet.destination.network.begin(), packet.destination.network.end()), Frame(4, 0));
    EXPECT_EQ(packet.source.socket, 0x0452);  // the answers come back to SAP's socket
    EXPECT_EQ(Frame(packet.source.node.begin(), packet.source.node.end()), Frame(kOwn.begin(), kOwn.end()));
    EXPECT_EQ(Frame(packet.payload.data(), packet.payload.data() + packet.payload.size()),
              (Frame{0x00, 0x01, 0xFF, 0xFF}));
}

// Each instance is named by its case's name field, so a failure reports the framing it ran with.
INSTANTIATE_TEST_SUITE_P(Framings, QueryFrame,
                         testing::Values(FramingCase{"EthernetII", ipx::Framing::EthernetII},
                                         FramingCase{"Raw8023", ipx::Framing::Raw8023},
                                         FramingCase{"Llc8022", ipx::Framing::Llc8022},
                                         FramingCase{"Snap", ipx::Framing::Snap}),
                         [](const testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

// Parses a frame the sender produced and returns only the framing recorded in the parsed packet.
ipx::Framing FramingOf(const Frame& frame) {
    ipx::IpxPacket packet;
    ipx::ParseFrame(ipx::kLinkTypeEthernet, ipx::PacketBytes(frame.data(), frame.size()), packet);
    return packet.framing;
}

// Traces the throttle at 1000 ms. The first request goes at once, and a request made at 300 ms
// waits 1000 - 300 = 700 ms. A DueInMs of -1 means nothing is waiting.
TEST(QuerySender, SendsAtMostOneQueryPerInterval) {
    ServiceQuerySender sender(1000ms);
    sender.SetOwnAddress(kOwn);
    const auto start = ServiceQuerySender::Clock::now();
    EXPECT_EQ(sender.DueInMs(start), -1);
    EXPECT_TRUE(sender.TakeDue(start).empty()) << "nobody asked";

    // A hundred requests before any TakeDue fold into a single pending send.
    for (int i = 0; i < 100; ++i)
        sender.Request();
    const auto first = sender.TakeDue(start);
    ASSERT_EQ(first.size(), 1u);
    // With no framings noted, the query goes out as Ethernet II.
    EXPECT_EQ(first[0], capture::ServiceQueryFrame(ipx::Framing::EthernetII, kOwn));
    EXPECT_TRUE(sender.TakeDue(start).empty()) << "a hundred requests together are one";

    sender.Request();
    EXPECT_EQ(sender.DueInMs(start + 300ms), 700);
    EXPECT_TRUE(sender.TakeDue(start + 300ms).empty());
    EXPECT_TRUE(sender.TakeDue(start + 999ms).empty());
    EXPECT_EQ(sender.TakeDue(start + 1000ms).size(), 1u) << "the waiting request goes when its turn comes";
    // Once the waiting request has gone, nothing is pending, so DueInMs is -1 however much later
    // it is asked.
    EXPECT_EQ(sender.DueInMs(start + 5000ms), -1);
}

// Noted frames choose the framings. The sender's own query and a frame that arrived behind a VLAN
// tag do not count. So of the four noted only Raw 802.3 and SNAP remain, and the default Ethernet
// II is not added to them.
TEST(QuerySender, AsksInTheFramingsOtherStationsUse) {
    ServiceQuerySender sender(1000ms);
    sender.SetOwnAddress(kOwn);
    const auto noteFrom = [&sender](capwrite::Framing framing, std::vector<std::uint16_t> tags,
                                    const capture::MacAddress& source) {
        capwrite::Bytes frame = capwrite::EthernetFrame(
            framing, capwrite::IpxPacketBytes(capwrite::SapBroadcast(), {}, 4, {}), tags);
        // Overwrite the Ethernet source address, bytes 6 to 11, so the frame appears to come from
        // the given station.
        std::copy(source.begin(), source.end(), frame.begin() + 6);
        sender.NoteFrame(ipx::PacketBytes(frame.data(), frame.size()));
    };
    const capture::MacAddress other = {0x02, 0x99, 0x99, 0x99, 0x99, 0x99};
    noteFrom(capwrite::Framing::EthernetII, {}, kOwn);  // its own query, captured going out
    noteFrom(capwrite::Framing::Llc8022, {7}, other);   // behind a tag: another segment
    noteFrom(capwrite::Framing::Raw8023, {}, other);
    noteFrom(capwrite::Framing::Snap, {}, other);
    sender.Request();
    // One Request gives one frame per chosen framing, in the order checked below.
    const auto frames = sender.TakeDue(ServiceQuerySender::Clock::now());
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(FramingOf(frames[0]), ipx::Framing::Raw8023);
    EXPECT_EQ(FramingOf(frames[1]), ipx::Framing::Snap);
}

}  // namespace
