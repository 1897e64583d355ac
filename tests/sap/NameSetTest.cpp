// The service table's set of names against names chosen to collide: the
// search a datagram costs must not grow with what a hostile sender picks.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sap/NameSet.h"
#include "tests/support/CollidingNames.h"
#include "util/KeyedHash.h"

namespace {

// 3,000 names sit in an index of 8,192 slots; every one of these sets lands
// in the same 32 slots under the hash it was aimed at.
constexpr std::size_t kNames = 3000;
constexpr std::size_t kSlots = 8192;
constexpr std::size_t kRun = 32;
// An honest index at half load keeps chains far below this.
constexpr int kLongestAllowed = 64;

void Add(sap::NameSet& set, std::string_view name) {
    set.Reserve(name.size());
    set.Insert(name);
}

void ExpectShortChainsAndEveryNameFound(sap::NameSet& set, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        ASSERT_FALSE(set.Contains(name)) << name;
        Add(set, name);
    }
    EXPECT_LE(set.LongestProbe(), kLongestAllowed);
    EXPECT_EQ(set.Size(), names.size());
    for (const std::string& name : names) {
        std::string lower = name;
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        ASSERT_TRUE(set.Contains(lower)) << name;
    }
    EXPECT_FALSE(set.Contains("NOT-THERE"));
}

TEST(NameSetTest, NamesAimedAtTheFormerHashSpreadOut) {
    sap::NameSet set;
    ExpectShortChainsAndEveryNameFound(set, CollidingNames(kNames, kSlots, kRun, FormerFoldedFnv, "FNV-"));
}

// Even an attacker who learnt the key gets one long chain at most: the set
// takes a new key and the rest of the names are ordinary ones to it.
TEST(NameSetTest, NamesAimedAtAKnownKeySpreadOutAfterANewKey) {
    const util::HashKey known{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    sap::NameSet::SetInitialKey(known);
    sap::NameSet set;
    sap::NameSet::SetInitialKey(util::RandomHashKey());
    const auto hash = [&known](std::string_view text) { return util::FoldedSipHash(known, text); };
    ExpectShortChainsAndEveryNameFound(set, CollidingNames(kNames, kSlots, kRun, hash, "KEY-"));
}

// Clear forgets every name and the set fills again from nothing.
TEST(NameSetTest, ClearForgetsEveryName) {
    sap::NameSet set;
    for (int k = 0; k < 500; ++k)
        Add(set, "name" + std::to_string(k));
    set.Clear();
    EXPECT_EQ(set.Size(), 0u);
    EXPECT_FALSE(set.Contains("name7"));
    Add(set, "NAME7");
    EXPECT_TRUE(set.Contains("name7"));
    EXPECT_FALSE(set.Contains("name8"));
}

// The set keeps each name's size in two bytes: the longest name it takes is
// found again whole, and a longer one is refused before anything changes.
TEST(NameSetTest, SizesUpToTheLimitAreKeptWhole) {
    sap::NameSet set;
    const std::string longest(65535, 'L'), shorter(65534, 'L'), tooLong(65536, 'L');
    Add(set, "");
    Add(set, longest);
    Add(set, std::string(256, 'x'));
    EXPECT_TRUE(set.Contains(std::string(65535, 'l')));
    EXPECT_FALSE(set.Contains(shorter));
    EXPECT_TRUE(set.Contains(""));
    EXPECT_TRUE(set.Contains(std::string(256, 'X')));
    EXPECT_FALSE(set.Contains(std::string(255, 'x')));
    EXPECT_THROW(set.Reserve(tooLong.size()), std::length_error);
    EXPECT_EQ(set.Size(), 3u);
}

// Bytes a hostile host may put in a name: only A-Z fold, so each pair of
// texts here is one name or two, whatever the index does with their hashes.
TEST(NameSetTest, HostileNameBytesFoldOnlyAToZ) {
    struct Case {
        std::string first, second;
        bool oneRow;
    };
    const Case cases[] = {
        {"\xC1"
         "BC",
         "\xE1"
         "bc",
         false},                                             // high bytes are not letters
        {"@X", "`x", false},                                 // the neighbours of A and a
        {"[Z]", "{z}", false},                               // the neighbours of Z and z
        {"TAB\tNAME", "tab\tname", true},                    // control bytes kept as they are
        {"   ", "    ", false},                              // spaces only, lengths differ
        {std::string(48, 'Q'), std::string(48, 'q'), true},  // a field with no terminator
        {std::string("NUL\0MID", 7), "nul", false},          // the index takes the whole text
        {"\x7F\xFF", "\x7F\xFF", true},
    };
    for (const Case& c : cases) {
        sap::NameSet set;
        Add(set, c.first);
        EXPECT_EQ(set.Contains(c.second), c.oneRow) << c.first << " / " << c.second;
        EXPECT_TRUE(set.Contains(c.first)) << c.first;
    }
}

}  // namespace
