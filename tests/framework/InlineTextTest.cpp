/*
 * Exercises afx::InlineText::Replace, which swaps the byte range [begin, end) for new text. The
 * text sits in a buffer of kInlineBytes inside the object until it outgrows it, and on the heap
 * beyond that. Each case builds its starting text with one Replace, applies one more, then checks
 * acceptance, the resulting text, and that a move keeps it.
 */
#include <string>

#include <gtest/gtest.h>

#include "framework/InlineText.h"

namespace {

struct ReplaceCase {
    const char* label;
    std::string before;
    std::size_t begin, end;
    std::string text;
    std::string after;  // what the text holds afterwards
    bool accepted;
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

const std::size_t kIn = afx::InlineText::kInlineBytes;

// Refused cases leave the text as it was. OneByteTooLarge adds kMaxBytes − 3 bytes to the 4 of
// "keep", one more than kMaxBytes. ShrinksBack keeps 5 of kIn + 10 bytes and adds "z", leaving
// "aaaaaz".
const ReplaceCase kCases[] = {
    {"IntoEmpty", "", 0, 0, "FS1", "FS1", true},
    {"EmptyIntoEmpty", "", 0, 0, "", "", true},
    {"Middle", "abcdef", 2, 4, "XYZ", "abXYZef", true},
    {"Append", "abc", 3, 3, "def", "abcdef", true},
    {"Remove", "abcdef", 1, 5, "", "af", true},
    {"FillsTheRowExactly", "", 0, 0, Repeat('a', kIn), Repeat('a', kIn), true},
    {"GrowsOutOfTheRow", Repeat('a', kIn), kIn, kIn, "b", Repeat('a', kIn) + "b", true},
    {"ShrinksBackIntoTheRow", Repeat('a', kIn + 10), 5, kIn + 10, "z", "aaaaaz", true},
    {"LargestAllowed", "", 0, 0, Repeat('m', afx::InlineText::kMaxBytes),
     Repeat('m', afx::InlineText::kMaxBytes), true},
    {"OneByteTooLarge", "keep", 0, 0, Repeat('m', afx::InlineText::kMaxBytes - 3), "keep", false},
    {"RangeOutsideTheText", "keep", 2, 9, "x", "keep", false},
    {"RangeBackwards", "keep", 3, 1, "x", "keep", false},
};

class InlineTextCases : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(InlineTextCases, HoldsTheReplacedText) {
    const ReplaceCase& c = GetParam();
    afx::InlineText text;
    ASSERT_TRUE(text.Replace(0, 0, c.before));
    EXPECT_EQ(text.Replace(c.begin, c.end, c.text), c.accepted);
    EXPECT_EQ(std::string(text.View()), c.after);
    // Moving keeps the text, in the row or on the heap.
    afx::InlineText moved = std::move(text);
    EXPECT_EQ(std::string(moved.View()), c.after);
}

INSTANTIATE_TEST_SUITE_P(Replace, InlineTextCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(InlineText, ReplacesWithAViewOfItself) {
    // The first size starts inside the object and the second starts on the heap. In both, the
    // source view points into the storage that Replace changes.
    for (const std::size_t size : {std::size_t{6}, kIn + 6}) {
        afx::InlineText text;
        const std::string start = Repeat('a', size - 6) + "SVC-01";
        text.Replace(0, 0, start);
        ASSERT_TRUE(text.Replace(0, 0, text.View()));
        EXPECT_EQ(std::string(text.View()), start + start);
    }
}

}  // namespace
