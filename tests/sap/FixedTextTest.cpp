/*
 * Checks that sap::FixedText keeps texts up to its size whole, cuts longer ones to their first
 * bytes, stores NUL bytes as given, and can be emptied.
 */
#include "sap/FixedText.h"

#include <string>

#include <gtest/gtest.h>

TEST(FixedText, HoldsUpToItsSizeAndKeepsTheFirstBytesOfALongerText) {
    sap::FixedText<26> address = std::string("00000001:000000000001:0451");
    EXPECT_EQ(address, "00000001:000000000001:0451");
    EXPECT_EQ(address.size(), 26u);

    sap::FixedText<4> cut = "ABCDEF";
    EXPECT_EQ(cut, "ABCD");
    cut = std::string_view("X\0Y", 3);  // any byte, NUL included
    EXPECT_EQ(cut.view(), std::string_view("X\0Y", 3));
    cut = "";
    EXPECT_TRUE(cut.empty());
}
