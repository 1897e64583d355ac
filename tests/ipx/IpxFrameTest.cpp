// The frame parser on every framing it knows and on the bad input it must
// survive: short frames, length fields that lie, unknown framings, deep tags.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipx/IpxFrame.h"
#include "tools/capwrite/CapturePackets.h"

namespace {

using namespace ipx;
using capwrite::Bytes;
using capwrite::CookedFrame;
using capwrite::EthernetFrame;
using capwrite::IpxEndpoint;
using capwrite::IpxPacketBytes;
using capwrite::kLinkEthernet;
using capwrite::kLinkLinuxSll;
using capwrite::kLinkLinuxSll2;
using capwrite::SapBroadcast;
using capwrite::SapQuery;
using capwrite::SapResponse;
using capwrite::ServiceEntry;
using W = capwrite::Framing;

// Builds a bare IPX packet carrying a SAP response with `entries` services named SERVER0, SERVER1
// and so on, all of type 4. It is sent from socket 0x4000 to the SAP broadcast address with packet
// type 4. Its payload is 2 + 64 × entries bytes behind a 30-byte IPX header, so one entry gives 66
// and seven give 450.
Bytes SapIpx(int entries = 1) {
    std::vector<ServiceEntry> list;
    for (int i = 0; i < entries; ++i) {
        ServiceEntry entry;
        entry.name = "SERVER" + std::to_string(i);
        entry.type = 4;
        list.push_back(entry);
    }
    IpxEndpoint source;
    source.node[5] = 0x42;
    source.socket = 0x4000;
    return IpxPacketBytes(SapBroadcast(), source, 4, SapResponse(list));
}

// The copy taken by value is patched and returned, so the caller's frame is untouched and cases
// can chain WithByte calls on a freshly built frame.
Bytes WithByte(Bytes bytes, std::size_t offset, std::uint8_t value) {
    bytes.at(offset) = value;
    return bytes;
}

// Used only to shorten a frame; a size past the end would add bytes instead.
Bytes Cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// An Ethernet II frame whose type is `type`, with some payload.
Bytes EthType(std::uint16_t type) {
    Bytes frame = EthernetFrame(W::EthernetII, SapIpx());
    // Bytes 12 and 13 hold the EtherType of an untagged Ethernet II frame, written high byte
    // first, so 0x0800 becomes 08 00.
    frame[12] = static_cast<std::uint8_t>(type >> 8);
    frame[13] = static_cast<std::uint8_t>(type);
    return frame;
}

// One table row. The link type and frame builder are fed to ParseFrame. `framing`, `tags` and
// `payload` are checked only when `result` is FrameResult::Ipx, so rows expecting a failure leave
// them at their defaults.
struct FrameCase {
    const char* name;
    int linkType;
    std::function<Bytes()> frame;
    FrameResult result;
    Framing framing = Framing::Bare;
    int tags = 0;
    std::size_t payload = 0;  // expected payload size when Ipx
};

class FrameCases : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameCases, GivesTheDefinedResult) {
    const FrameCase& c = GetParam();
    const Bytes frame = c.frame();
    IpxPacket packet;
    const FrameResult result = ParseFrame(c.linkType, PacketBytes(frame.data(), frame.size()), packet);
    // ASSERT ends the case on a wrong result, so the field checks below never run on an unparsed
    // packet; FrameResultName makes the failure message readable.
    ASSERT_EQ(result, c.result) << FrameResultName(result);
    if (result != FrameResult::Ipx)
        return;
    EXPECT_EQ(packet.framing, c.framing);
    EXPECT_EQ(packet.vlanTags, c.tags);
    EXPECT_EQ(packet.payload.size(), c.payload);
    // Every Ipx row is addressed through SapBroadcast, whose socket is 0x0452, so this holds only
    // if the header is decoded at the right offset.
    EXPECT_EQ(packet.destination.socket, 0x0452);
    // The payload must be a view into the caller's frame buffer, not a copy: both its start and
    // its end have to lie within the frame's bytes.
    EXPECT_GE(packet.payload.data(), frame.data());
    EXPECT_LE(packet.payload.data() + packet.payload.size(), frame.data() + frame.size());
}

// Payload of a one-entry SAP response: 2 bytes before the entries plus one 64-byte entry.
constexpr std::size_t kOneEntry = 2 + 64;

// Payload sizes follow the IPX length field, not the frame size. The padded query's IPX length is
// 34, so its payload is 34 − 30 = 4 bytes whatever padding the Ethernet frame adds. Setting the
// low length byte of the 480-byte seven-entry packet to 0x5C gives 348, a 318-byte payload. An IPX
// or 802.3 length past the frame's end yields Truncated, while an IPX length below the 30-byte
// header, such as 29 or 0, yields Malformed.
const FrameCase kFrameCases[] = {
    // The four framings, tagged and not.
    {"EthernetII", kLinkEthernet, [] { return EthernetFrame(W::EthernetII, SapIpx()); }, FrameResult::Ipx,
     Framing::EthernetII, 0, kOneEntry},
    {"NovellRaw", kLinkEthernet, [] { return EthernetFrame(W::Raw8023, SapIpx()); }, FrameResult::Ipx,
     Framing::Raw8023, 0, kOneEntry},
    {"Llc", kLinkEthernet, [] { return EthernetFrame(W::Llc8022, SapIpx()); }, FrameResult::Ipx,
     Framing::Llc8022, 0, kOneEntry},
    {"Snap", kLinkEthernet, [] { return EthernetFrame(W::Snap, SapIpx()); }, FrameResult::Ipx, Framing::Snap,
     0, kOneEntry},
    {"SevenEntries", kLinkEthernet, [] { return EthernetFrame(W::EthernetII, SapIpx(7)); }, FrameResult::Ipx,
     Framing::EthernetII, 0, 450},
    {"VlanEthernetII", kLinkEthernet, [] { return EthernetFrame(W::EthernetII, SapIpx(), {5}); },
     FrameResult::Ipx, Framing::EthernetII, 1, kOneEntry},
    {"VlanRaw", kLinkEthernet, [] { return EthernetFrame(W::Raw8023, SapIpx(), {5}); }, FrameResult::Ipx,
     Framing::Raw8023, 1, kOneEntry},
    {"VlanInVlanLlc", kLinkEthernet,
     [] {
         // Both nested tags are counted in vlanTags, and the LLC header must still be found behind
         // them.
         return EthernetFrame(W::Llc8022, SapIpx(), {5, 6});
     },
     FrameResult::Ipx, Framing::Llc8022, 2, kOneEntry},
    {"VlanInVlanSnap", kLinkEthernet,
     [] {
         return EthernetFrame(W::Snap, SapIpx(), {5, 6});
     },
     FrameResult::Ipx, Framing::Snap, 2, kOneEntry},
    {"QinQType", kLinkEthernet,
     [] {
         // Offsets 12 and 13 hold the outer tag's type; rewriting it to 0x88A8 checks that the
         // 802.1ad service-tag type is accepted as an outer tag.
         return WithByte(WithByte(EthernetFrame(W::EthernetII, SapIpx(), {5, 6}), 12, 0x88), 13, 0xA8);
     },
     FrameResult::Ipx, Framing::EthernetII, 2, kOneEntry},
    {"TooManyTags", kLinkEthernet,
     [] {
         // Five stacked tags exceed the depth the parser accepts, so the frame is Malformed rather
         // than searched further.
         return EthernetFrame(W::EthernetII, SapIpx(), {1, 2, 3, 4, 5});
     },
     FrameResult::Malformed},
    // Padding after a short packet is trimmed by the IPX length field.
    {"PaddedQuery", kLinkEthernet,
     [] { return EthernetFrame(W::EthernetII, IpxPacketBytes(SapBroadcast(), {}, 4, SapQuery(0xFFFF))); },
     FrameResult::Ipx, Framing::EthernetII, 0, 4},
    {"PaddedRawQuery", kLinkEthernet,
     [] { return EthernetFrame(W::Raw8023, IpxPacketBytes(SapBroadcast(), {}, 4, SapQuery(0xFFFF))); },
     FrameResult::Ipx, Framing::Raw8023, 0, 4},
    // Linux cooked frames from the `any` device.
    {"SllEthernetII", kLinkLinuxSll, [] { return CookedFrame(kLinkLinuxSll, W::EthernetII, SapIpx()); },
     FrameResult::Ipx, Framing::EthernetII, 0, kOneEntry},
    {"SllRaw", kLinkLinuxSll, [] { return CookedFrame(kLinkLinuxSll, W::Raw8023, SapIpx()); },
     FrameResult::Ipx, Framing::Raw8023, 0, kOneEntry},
    {"SllLlc", kLinkLinuxSll, [] { return CookedFrame(kLinkLinuxSll, W::Llc8022, SapIpx()); },
     FrameResult::Ipx, Framing::Llc8022, 0, kOneEntry},
    {"SllSnap", kLinkLinuxSll, [] { return CookedFrame(kLinkLinuxSll, W::Snap, SapIpx()); }, FrameResult::Ipx,
     Framing::Snap, 0, kOneEntry},
    {"Sll2EthernetII", kLinkLinuxSll2, [] { return CookedFrame(kLinkLinuxSll2, W::EthernetII, SapIpx()); },
     FrameResult::Ipx, Framing::EthernetII, 0, kOneEntry},
    {"Sll2Raw", kLinkLinuxSll2, [] { return CookedFrame(kLinkLinuxSll2, W::Raw8023, SapIpx()); },
     FrameResult::Ipx, Framing::Raw8023, 0, kOneEntry},
    {"Sll2Llc", kLinkLinuxSll2, [] { return CookedFrame(kLinkLinuxSll2, W::Llc8022, SapIpx()); },
     FrameResult::Ipx, Framing::Llc8022, 0, kOneEntry},
    {"Sll2Snap", kLinkLinuxSll2, [] { return CookedFrame(kLinkLinuxSll2, W::Snap, SapIpx()); },
     FrameResult::Ipx, Framing::Snap, 0, kOneEntry},
    {"SllVlan", kLinkLinuxSll,
     [] {
         // The SLL header is 16 bytes, with the protocol at offsets 14–15. The edits below turn
         // that protocol into 0x8100 and add a 4-byte tag, VLAN 5 followed by the IPX EtherType
         // 0x8137, so the parser must read the tag and then the inner type.
         Bytes frame = CookedFrame(kLinkLinuxSll, W::EthernetII, SapIpx());
         frame[14] = 0x81;
         frame[15] = 0x00;
         const Bytes tag = {0x00, 0x05, 0x81, 0x37};
         // Inserting at offset 16 puts the tag right after the cooked header, where the IPX packet
         // used to begin.
         frame.insert(frame.begin() + 16, tag.begin(), tag.end());
         return frame;
     },
     FrameResult::Ipx, Framing::EthernetII, 1, kOneEntry},
    {"SllOtherProtocol", kLinkLinuxSll,
     [] { return WithByte(WithByte(CookedFrame(kLinkLinuxSll, W::EthernetII, SapIpx()), 14, 0x08), 15, 0); },
     FrameResult::NotIpx},
    {"SllShorterThanHeader", kLinkLinuxSll,
     [] { return Cut(CookedFrame(kLinkLinuxSll, W::EthernetII, SapIpx()), 15); }, FrameResult::Truncated},
    {"Sll2ShorterThanHeader", kLinkLinuxSll2,
     [] { return Cut(CookedFrame(kLinkLinuxSll2, W::EthernetII, SapIpx()), 19); }, FrameResult::Truncated},
    // Bare IPX, as the tunnel delivers it.
    {"Bare", kLinkTypeBareIpx, [] { return SapIpx(); }, FrameResult::Ipx, Framing::Bare, 0, kOneEntry},
    {"BareEmpty", kLinkTypeBareIpx, [] { return Bytes{}; }, FrameResult::Truncated},
    // Frames shorter than their headers.
    {"Empty", kLinkEthernet, [] { return Bytes{}; }, FrameResult::Truncated},
    {"ShorterThanEthernetHeader", kLinkEthernet, [] { return Bytes(13, 0xFF); }, FrameResult::Truncated},
    {"IpxHeaderCut", kLinkEthernet, [] { return Cut(EthernetFrame(W::EthernetII, SapIpx()), 14 + 29); },
     FrameResult::Truncated},
    {"LlcHeaderCut", kLinkEthernet,
     [] {
         // Cut to the 14-byte Ethernet header plus two bytes.
         Bytes frame = Cut(EthernetFrame(W::Llc8022, SapIpx()), 16);
         // Setting the 802.3 length to 2 makes it agree with the two bytes left. Truncated must
         // therefore come from the 3-byte LLC header not fitting, not from a length mismatch.
         frame[12] = 0;
         frame[13] = 2;
         return frame;
     },
     FrameResult::Truncated},
    // IPX length fields that lie, both ways.
    {"IpxLengthTooLong", kLinkEthernet,
     [] { return WithByte(EthernetFrame(W::EthernetII, SapIpx()), 14 + 2, 0x05); }, FrameResult::Truncated},
    {"IpxLengthBelowHeader", kLinkEthernet,
     [] { return WithByte(WithByte(EthernetFrame(W::EthernetII, SapIpx()), 14 + 2, 0), 14 + 3, 29); },
     FrameResult::Malformed},
    {"IpxLengthZero", kLinkTypeBareIpx, [] { return WithByte(WithByte(SapIpx(), 2, 0), 3, 0); },
     FrameResult::Malformed},
    {"IpxLengthShort", kLinkEthernet,
     [] { return WithByte(EthernetFrame(W::EthernetII, SapIpx(7)), 14 + 3, 0x5C); },  // 0x015C = 348 of 480
     FrameResult::Ipx, Framing::EthernetII, 0, 348 - 30},
    // 802.3 lengths that lie.
    {"Length8023BeyondFrame", kLinkEthernet,
     [] { return WithByte(EthernetFrame(W::Raw8023, SapIpx()), 12, 0x05); }, FrameResult::Truncated},
    {"Length8023BelowIpxLength", kLinkEthernet,
     [] { return WithByte(EthernetFrame(W::Raw8023, SapIpx()), 13, 40); }, FrameResult::Truncated},
    // Other protocols and unknown framings.
    {"IPv4", kLinkEthernet, [] { return EthType(0x0800); }, FrameResult::NotIpx},
    {"UnknownLlc", kLinkEthernet,
     [] { return WithByte(WithByte(EthernetFrame(W::Llc8022, SapIpx()), 14, 0xF0), 15, 0xF0); },
     FrameResult::NotIpx},
    {"SnapOtherProtocol", kLinkEthernet,
     [] { return WithByte(EthernetFrame(W::Snap, SapIpx()), 14 + 7, 0x38); }, FrameResult::NotIpx},
    {"NeitherLengthNorType", kLinkEthernet, [] { return EthType(1536 - 1); }, FrameResult::Malformed},
    {"UnknownLinkType", 105, [] { return EthernetFrame(W::EthernetII, SapIpx()); }, FrameResult::NotIpx},
};

// Each row's name becomes the test name, so names must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Parser, FrameCases, ::testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IpxFrame, DecodesEveryHeaderField) {
    IpxEndpoint destination = SapBroadcast();
    IpxEndpoint source;
    const std::uint8_t network[4] = {0x13, 0, 0, 1};
    const std::uint8_t node[6] = {0, 0x20, 0xAF, 0x39, 0x79, 0xE2};
    std::copy(network, network + 4, source.network);
    std::copy(node, node + 6, source.node);
    source.socket = 0x4000;
    // A one-tag SNAP frame carries a 4-byte SAP query, so the IPX length must read 30 + 4 = 34.
    // The distinct network and node bytes expose swapped or misplaced fields.
    const Bytes frame = EthernetFrame(W::Snap, IpxPacketBytes(destination, source, 4, SapQuery(4)), {7});
    IpxPacket packet;
    ASSERT_EQ(ParseFrame(kLinkEthernet, PacketBytes(frame.data(), frame.size()), packet), FrameResult::Ipx);
    EXPECT_EQ(packet.checksum, 0xFFFF);
    EXPECT_EQ(packet.length, 34);
    EXPECT_EQ(packet.packetType, 4);
    EXPECT_EQ(packet.destination.socket, 0x0452);
    EXPECT_EQ(packet.destination.node[0], 0xFF);
    EXPECT_EQ(packet.source.socket, 0x4000);
    EXPECT_EQ(0, std::memcmp(packet.source.network.data(), network, 4));
    EXPECT_EQ(0, std::memcmp(packet.source.node.data(), node, 6));
    ASSERT_EQ(packet.payload.size(), 4u);
    // SapQuery(4) puts the requested type 4 in the last of the four payload bytes.
    EXPECT_EQ(packet.payload.data()[3], 4);
}

// Every prefix of every framing: never a read outside the prefix, and a
// packet only once the prefix holds all of it.
TEST(IpxFrame, EveryPrefixOfAFrameStaysInBounds) {
    // Two tags and two entries per framing, so the full payload is 2 + 2 × 64 = 130 bytes.
    for (const W framing : {W::EthernetII, W::Raw8023, W::Llc8022, W::Snap}) {
        const Bytes full = EthernetFrame(framing, SapIpx(2), {9, 10});
        // Zero serves as "none yet": the Empty row shows a zero-byte frame is Truncated, so no
        // real first success has size 0.
        std::size_t firstComplete = 0;
        for (std::size_t size = 0; size <= full.size(); ++size) {
            // A copy of exactly `size` bytes, so that the sanitizers see any overread.
            const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
            IpxPacket packet;
            if (ParseFrame(kLinkEthernet, PacketBytes(prefix.data(), prefix.size()), packet) ==
                FrameResult::Ipx) {
                if (!firstComplete)
                    firstComplete = size;
                // Any accepted prefix must already give the full payload, not a shorter one.
                EXPECT_EQ(packet.payload.size(), 2u + 2 * 64);
            }
        }
        // The first success must come at the full size, so no prefix missing even one byte may be
        // accepted.
        EXPECT_EQ(firstComplete, full.size()) << capwrite::FramingName(framing);
    }
}

TEST(PacketBytes, RefusesRangesOutsideTheView) {
    const std::uint8_t data[4] = {1, 2, 3, 4};
    const PacketBytes bytes(data, sizeof data);
    const std::uint8_t* p = nullptr;
    // Fetch accepts a range only when offset + length stays within the 4 bytes. An empty range at
    // the very end (4, 0) is allowed; one starting past it (5, 0) is not.
    EXPECT_TRUE(bytes.Fetch(0, 4, &p));
    EXPECT_TRUE(bytes.Fetch(4, 0, &p));
    EXPECT_FALSE(bytes.Fetch(1, 4, &p));
    EXPECT_FALSE(bytes.Fetch(5, 0, &p));
    // With SIZE_MAX as offset or length, offset + length would wrap to a small number, so these
    // check that the bound holds without that overflow.
    EXPECT_FALSE(bytes.Fetch(SIZE_MAX, 2, &p));
    EXPECT_FALSE(bytes.Fetch(2, SIZE_MAX, &p));
    std::uint16_t value = 0;
    // U16 reads big-endian: offsets 2 and 3 hold 3 and 4, giving 0x0304. At offset 3 only one byte
    // remains, so it fails.
    EXPECT_TRUE(bytes.U16(2, value));
    EXPECT_EQ(value, 0x0304);
    EXPECT_FALSE(bytes.U16(3, value));
    // Sub clamps instead of failing: an offset past the end yields an empty view.
    EXPECT_EQ(bytes.Sub(3).size(), 1u);
    EXPECT_EQ(bytes.Sub(9).size(), 0u);
    EXPECT_EQ(bytes.Sub(1, 2).size(), 2u);
}

}  // namespace
