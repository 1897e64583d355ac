/*
 * Checks the SAP datagram helpers by writing slots with WriteSlot and reading them back. The
 * parameterized cases encode one slot and check that the name, type and hops come back unchanged
 * and that the type, address and hops texts match. Further tests check that SlotName stays inside
 * the 48-byte name field. The last test checks how WholeSlots and ClearCutSlots turn a payload
 * length into a count of whole 64-byte slots, clearing everything after them but not the operation
 * word.
 */
#include <string>

#include <gtest/gtest.h>

#include "sap/SapDatagram.h"
#include "tests/sap/SapBuffer.h"

namespace {

// what names the case and becomes its test name; the three texts are the exact strings expected
// from TypeText, AddressText and HopsText.
struct DecodeCase {
    const char* what;
    SapSlotSpec slot;
    const char* typeText;
    const char* addressText;
    const char* hopsText;
};

class DecodeSlotTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeSlotTest, GivesTheThreeTexts) {
    const DecodeCase& c = GetParam();
    SapBuffer buffer{};
    WriteSlot(buffer, 0, c.slot);
    const sap::SapEntry entry = sap::DecodeSlot(sap::SlotAt(buffer.data(), 0));
    EXPECT_EQ(entry.name, c.slot.name);
    EXPECT_EQ(entry.type, c.slot.type);
    EXPECT_EQ(entry.hops, c.slot.hops);
    EXPECT_EQ(sap::TypeText(entry.type), c.typeText);
    EXPECT_EQ(sap::AddressText(entry), c.addressText);
    // The address text has one fixed length, whether its bytes are zero or 0xFF.
    EXPECT_EQ(sap::AddressText(entry).size(), sap::kAddressTextLength);
    EXPECT_EQ(sap::HopsText(entry.hops), c.hopsText);
}

// Type prints as four upper-case hex digits, the address as network:node:socket in hex, and hops
// in decimal; for example, hops 0x0102 prints as 1*256 + 2 = "258".
INSTANTIATE_TEST_SUITE_P(
    Slots, DecodeSlotTest,
    ::testing::Values(
        DecodeCase{"file server",
                   {"FS1", 4, {0, 0, 0, 1}, {0, 0, 0, 0, 0, 1}, 0x0451, 1},
                   "0004",
                   "00000001:000000000001:0451",
                   "1"},
        DecodeCase{"largest type, unreachable",
                   {"X", 0xFFFF, {0xDE, 0xAD, 0xBE, 0xEF}, {0x00, 0x1B, 0x21, 0xA0, 0xB0, 0xC0}, 0xFFFF, 16},
                   "FFFF",
                   "DEADBEEF:001B21A0B0C0:FFFF",
                   "16"},
        // Network and node bytes print in the order received, never swapped.
        DecodeCase{
            "byte order",
            {"Y", 0x0278, {0x12, 0x34, 0x56, 0x78}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, 0x4000, 0x0102},
            "0278",
            "12345678:010203040506:4000",
            "258"},
        DecodeCase{"largest hops",
                   {"Z", 0x026B, {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 0, 65535},
                   "026B",
                   "00000000:000000000000:0000",
                   "65535"}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "largest type, unreachable"
        // becomes "largest_type__unreachable".
        std::string name = info.param.what;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// 47 characters plus the NUL fill the 48-byte name field exactly; slot 3 shows that the offset is
// taken from the slot index.
TEST(SlotName, FortySevenCharactersAndNulIsTakenWhole) {
    const std::string name(47, 'N');
    SapBuffer buffer{};
    WriteSlot(buffer, 3, {name});
    EXPECT_EQ(sap::SlotName(sap::SlotAt(buffer.data(), 3)), name);
}

TEST(SlotName, FieldWithoutNulIsBoundedByTheField) {
    SapBuffer buffer{};
    buffer.fill('A');  // no NUL anywhere: the read must stop at the 48-byte field
    EXPECT_EQ(sap::SlotName(sap::SlotAt(buffer.data(), 6)), std::string(48, 'A'));
}

TEST(SlotName, EmptyWhenFirstByteIsNul) {
    SapBuffer buffer{};
    WriteSlot(buffer, 0, {"", 4});
    EXPECT_TRUE(sap::SlotName(sap::SlotAt(buffer.data(), 0)).empty());
}

// Only slots the payload holds to their last byte count; the rest of the
// buffer is cleared, and the operation word stays.
TEST(ClearCutSlots, KeepsOnlyTheSlotsThePayloadHoldsWhole) {
    // Each case pairs a payload length with the whole slots it holds: 2 operation bytes plus 64
    // per slot. Length 65 is one byte short of a slot, so it gives 0, and 66 gives 1; 449 gives 6
    // but 450 = 2 + 7*64 gives 7, and 1000 still gives 7.
    const struct {
        std::size_t length;
        std::size_t wholeSlots;
    } cases[] = {{0, 0},           {1, 0},           {2, 0},   {65, 0},  {66, 1},
                 {2 + 64 + 40, 1}, {2 + 64 + 10, 1}, {449, 6}, {450, 7}, {1000, 7}};
    for (const auto& c : cases) {
        SapBuffer buffer{};
        // Operation word 00 02; byte 1 is checked after clearing to show the word is untouched.
        buffer[0] = 0x00;
        buffer[1] = 0x02;
        // Every slot is named first, so an empty name afterwards can only come from ClearCutSlots.
        for (std::size_t k = 0; k < sap::kSlotCount; ++k)
            WriteSlot(buffer, k, {"SERVICE"});
        EXPECT_EQ(sap::WholeSlots(c.length), c.wholeSlots) << c.length;
        sap::ClearCutSlots(buffer.data(), c.length);
        EXPECT_EQ(buffer[1], 0x02) << c.length;
        for (std::size_t k = 0; k < sap::kSlotCount; ++k)
            EXPECT_EQ(sap::SlotName(sap::SlotAt(buffer.data(), k)).empty(), k >= c.wholeSlots)
                << "length " << c.length << ", slot " << k;
        // The bytes of a partly received slot must be zero too, not only the name fields.
        for (std::size_t i = 2 + c.wholeSlots * 64; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0) << i;
    }
}

}  // namespace
