// The one IPX/SAP encoder (ipx/IpxHeader, sap/SapWire) as the companion programs use it: the bytes it writes,
// checked against hand-written wire images.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sap/SapWire.h"
#include "tools/capwrite/CapturePackets.h"
#include "tools/common/IpxWire.h"
#include "util/BigEndian.h"

namespace {

TEST(IpxWire, HeaderGoesOutBigEndianAndReadsBack) {
    tools::IpxHeader header;
    header.length = 0x0102;
    header.transportControl = 3;
    header.packetType = tools::kPacketTypePep;
    header.destination = {{0xDE, 0xAD, 0xBE, 0xEF}, tools::kBroadcastNode, tools::kSapSocket};
    header.source = {{0, 0, 0, 1}, {0x00, 0x80, 0xC7, 0xA4, 0x1B, 0x02}, 0x4000};
    std::array<std::uint8_t, 30> bytes{};
    tools::WriteIpxHeader(header, bytes);
    const std::array<std::uint8_t, 30> expected = {
        0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04,  // checksum, length, hops, type
        0xDE, 0xAD, 0xBE, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x52,  // destination
        0x00, 0x00, 0x00, 0x01, 0x00, 0x80, 0xC7, 0xA4, 0x1B, 0x02, 0x40, 0x00,  // source
    };
    EXPECT_EQ(bytes, expected);

    const tools::IpxHeader back = tools::ReadIpxHeader(bytes);
    EXPECT_EQ(back.length, 0x0102);
    EXPECT_EQ(back.packetType, 4);
    EXPECT_EQ(back.destination.network, header.destination.network);
    EXPECT_EQ(back.source.node, header.source.node);
    EXPECT_EQ(back.source.socket, 0x4000);
}

// The name field is 48 bytes, NUL-padded; a name of 48 or more fills it with
// no NUL at all, and nothing spills into the address behind it.
TEST(IpxWire, SapEntryNameFieldIsFilledNeverOverrun) {
    const struct {
        std::size_t nameLength;
        std::size_t written;
    } cases[] = {{0, 0}, {5, 5}, {47, 47}, {48, 48}, {60, 48}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nameLength);
        std::array<std::uint8_t, 64> entry;
        entry.fill(0xAA);  // stale bytes must not survive
        const std::string name(c.nameLength, 'N');
        sap::SapEntry wire;
        wire.name = name;
        wire.type = 0x0004;
        wire.network = {0, 0, 0, 9};
        wire.node = {1, 2, 3, 4, 5, 6};
        wire.socket = 0x0451;
        wire.hops = 0x0010;
        sap::EncodeSlot(wire, entry.data());
        EXPECT_EQ(entry[0], 0x00);
        EXPECT_EQ(entry[1], 0x04);
        for (std::size_t i = 0; i < 48; ++i)
            ASSERT_EQ(entry[2 + i], i < c.written ? 'N' : 0) << "name byte " << i;
        const std::array<std::uint8_t, 14> tail = {0, 0, 0, 9, 1, 2, 3, 4, 5, 6, 0x04, 0x51, 0x00, 0x10};
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), entry.begin() + 50));
    }
}

// The capture writer keeps a hostile 48-byte name as it is; a packet carries
// its own length in the header.
TEST(IpxWire, CaptureWriterPacketsUseTheEncoder) {
    capwrite::ServiceEntry entry;
    entry.name = std::string(48, 'X');
    entry.type = 4;
    const capwrite::Bytes payload = capwrite::SapResponse({entry, entry});
    ASSERT_EQ(payload.size(), 2u + 2 * 64);
    EXPECT_EQ(payload[2 + 2 + 47], 'X');
    const capwrite::Bytes packet = capwrite::IpxPacketBytes(capwrite::SapBroadcast(), {}, 4, payload);
    ASSERT_EQ(packet.size(), 30 + payload.size());
    EXPECT_EQ(util::ReadBigEndian16(packet.data() + 2), packet.size());
    EXPECT_EQ(util::ReadBigEndian16(packet.data() + 16), tools::kSapSocket);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), packet.begin() + 30));
}

}  // namespace
