// The list's name index against names chosen to collide: the search a
// datagram costs must not grow with what a hostile sender picks.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/CollidingNames.h"
#include "framework/KeyedHash.h"
#include "framework/ListModel.h"

namespace {

// 3,000 names sit in an index of 8,192 slots; every one of these sets lands
// in the same 32 slots under the hash it was aimed at.
constexpr std::size_t kNames = 3000;
constexpr std::size_t kSlots = 8192;
constexpr std::size_t kRun = 32;
// An honest index at half load keeps chains far below this.
constexpr int kLongestAllowed = 64;

void ExpectShortChainsAndEveryNameFound(ListModel& model, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        ASSERT_EQ(model.Insert(0, name), 0);
    }
    EXPECT_LE(model.LongestProbe(), kLongestAllowed);
    const int count = model.Count();
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::string lower = names[k];
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        ASSERT_EQ(model.Find(lower), count - 1 - static_cast<int>(k)) << names[k];
    }
    EXPECT_EQ(model.Find("NOT-THERE"), -1);
}

TEST(ListIndexTest, NamesAimedAtTheFormerHashSpreadOut) {
    ListModel model(nullptr);
    ExpectShortChainsAndEveryNameFound(model, CollidingNames(kNames, kSlots, kRun, FormerFoldedFnv, "FNV-"));
}

// Even an attacker who learnt the key gets one long chain at most: the index
// takes a new key and the rest of the set is ordinary names to it.
TEST(ListIndexTest, NamesAimedAtAKnownKeySpreadOutAfterANewKey) {
    const afx::HashKey known{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    ListModel::SetInitialHashKey(known);
    ListModel model(nullptr);
    ListModel::SetInitialHashKey(afx::RandomHashKey());
    const auto hash = [&known](std::string_view text) { return afx::FoldedSipHash(known, text); };
    ExpectShortChainsAndEveryNameFound(model, CollidingNames(kNames, kSlots, kRun, hash, "KEY-"));
}

// Many rows of one name (a list may hold them) give one chain that no key
// shortens; the search still finds the top one, and Clear starts over.
TEST(ListIndexTest, RepeatedNameKeepsFindingTheTopRow) {
    ListModel model(nullptr);
    for (int k = 0; k < 500; ++k) {
        model.Insert(0, k % 2 ? "twin" : "TWIN");
        model.Insert(0, "other" + std::to_string(k));
    }
    EXPECT_EQ(model.Find("Twin"), 1);
    EXPECT_EQ(model.Find("other499"), 0);
    EXPECT_EQ(model.Find("other0"), 998);
    model.Clear();
    EXPECT_EQ(model.Find("twin"), -1);
    model.Insert(0, "twin");
    EXPECT_EQ(model.Find("TWIN"), 0);
}

// Bytes a hostile host may put in a name: only A-Z fold, so each pair of
// texts here is one row or two exactly as the list's search says, whatever
// the index does with their hashes.
TEST(ListIndexTest, HostileNameBytesFoldOnlyAToZ) {
    struct Case {
        std::string first, second;
        bool oneRow;
    };
    const Case cases[] = {
        {"\xC1" "BC", "\xE1" "bc", false},          // high bytes are not letters
        {"@X", "`x", false},                      // the neighbours of A and a
        {"[Z]", "{z}", false},                    // the neighbours of Z and z
        {"TAB\tNAME", "tab\tname", true},         // control bytes kept as they are
        {"   ", "    ", false},                   // spaces only, lengths differ
        {std::string(48, 'Q'), std::string(48, 'q'), true},  // a field with no terminator
        {std::string("NUL\0MID", 7), "nul", false},          // the index takes the whole text
        {"\x7F\xFF", "\x7F\xFF", true},
    };
    for (const Case& c : cases) {
        ListModel model(nullptr);
        model.Insert(0, c.first);
        EXPECT_EQ(model.Find(c.second) == 0, c.oneRow) << c.first << " / " << c.second;
        model.Insert(0, c.second);
        EXPECT_EQ(model.Find(c.first), c.oneRow ? 0 : 1) << c.first;
        EXPECT_EQ(model.Find(c.second), 0) << c.second;
    }
}

TEST(KeyedHashTest, FoldsExactlyTheLettersAToZ) {
    const afx::HashKey key{1, 2};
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
        {"@", "`", false},                 // just below A and its lower-case neighbour
        {"[", "{", false},                 // just above Z
        {"\xC1", "\xE1", false},           // high bytes are not letters
        {std::string("A\0B", 3), std::string("a\0b", 3), true},
        {std::string("A\0B", 3), "AB", false},
        {"", std::string(1, '\0'), false},  // the length counts
        {"SEVEN78", "seven78", true},
        {"EIGHT789", "EIGHT78", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(afx::FoldedSipHash(key, c.a) == afx::FoldedSipHash(key, c.b), c.same) << c.a << " / " << c.b;
    }
    // Every byte position of a long text is folded, in whole words and in the tail.
    for (std::size_t length = 1; length <= 40; ++length) {
        std::string upper(length, 'Q'), small(length, 'q');
        EXPECT_EQ(afx::FoldedSipHash(key, upper), afx::FoldedSipHash(key, small)) << length;
    }
    EXPECT_NE(afx::FoldedSipHash(key, "FS1"), afx::FoldedSipHash(afx::HashKey{1, 3}, "FS1"));
}

}  // namespace
