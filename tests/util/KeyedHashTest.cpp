#include <string>

#include <gtest/gtest.h>

#include "util/KeyedHash.h"

namespace {

TEST(KeyedHashTest, FoldsExactlyTheLettersAToZ) {
    const util::HashKey key{1, 2};
    struct Case {
        std::string a, b;
        bool same;
    };
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string lower = letters;
    for (char& c : lower) {
        c = static_cast<char>(c + 32);
    }
    const Case cases[] = {
        {letters, lower, true},
        {"Mixed-Case_Name 7", "mIXED-cASE_nAME 7", true},
        {"@", "`", false},        // just below A and its lower-case neighbour
        {"[", "{", false},        // just above Z
        {"\xC1", "\xE1", false},  // high bytes are not letters
        {std::string("A\0B", 3), std::string("a\0b", 3), true},
        {std::string("A\0B", 3), "AB", false},
        {"", std::string(1, '\0'), false},  // the length counts
        {"SEVEN78", "seven78", true},
        {"EIGHT789", "EIGHT78", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(util::FoldedSipHash(key, c.a) == util::FoldedSipHash(key, c.b), c.same)
            << c.a << " / " << c.b;
    }
    // Every byte position of a long text is folded, in whole words and in the tail.
    for (std::size_t length = 1; length <= 40; ++length) {
        std::string upper(length, 'Q'), small(length, 'q');
        EXPECT_EQ(util::FoldedSipHash(key, upper), util::FoldedSipHash(key, small)) << length;
    }
    EXPECT_NE(util::FoldedSipHash(key, "FS1"), util::FoldedSipHash(util::HashKey{1, 3}, "FS1"));
}

}  // namespace
