#include <algorithm>
#include <iterator>

#include <gtest/gtest.h>

#include "codepage/Windows1252.h"

// Every assigned byte comes back from its character, the five unassigned bytes
// and characters outside the code page have no counterpart, and the bytes that
// differ from Latin-1 are the code page's own.
TEST(Windows1252, EveryAssignedByteRoundTripsAndTheRestHaveNone) {
    const unsigned char unassigned[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    for (int byte = 0; byte < 256; ++byte) {
        const auto character = codepage::Windows1252ToUnicode(static_cast<unsigned char>(byte));
        const bool isUnassigned =
            std::find(std::begin(unassigned), std::end(unassigned), byte) != std::end(unassigned);
        ASSERT_EQ(character.has_value(), !isUnassigned) << "byte " << byte;
        if (!character)
            continue;
        const auto back = codepage::UnicodeToWindows1252(*character);
        ASSERT_TRUE(back.has_value()) << "byte " << byte;
        EXPECT_EQ(*back, byte);
    }

    const struct {
        unsigned char byte;
        char16_t character;
    } known[] = {{0x00, 0x0000}, {0x41, 0x0041}, {0x80, 0x20AC}, {0x8A, 0x0160},
                 {0x99, 0x2122}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xFF, 0x00FF}};
    for (const auto& pair : known)
        EXPECT_EQ(codepage::Windows1252ToUnicode(pair.byte), pair.character);

    for (char16_t outside :
         {char16_t{0x0081}, char16_t{0x009D}, char16_t{0x0100}, char16_t{0x2713}, char16_t{0xFFFD}})
        EXPECT_FALSE(codepage::UnicodeToWindows1252(outside).has_value()) << "U+" << std::hex << int(outside);
}
