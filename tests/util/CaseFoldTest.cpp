#include <random>
#include <string>

#include <gtest/gtest.h>

#include "util/CaseFold.h"

namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

struct OrderCase {
    const char* a;
    const char* b;
    int sign;
};

// Long texts take the eight-bytes-at-a-time path; differences sit inside,
// at the edge of and after the first eight bytes, in case or in kind.
const OrderCase kCases[] = {
    {"", "", 0},
    {"A", "a", 0},
    {"A_B", "AAB", -1},  // '_' (0x5F) sorts before every folded letter
    {"FS1", "FS10", -1},
    {"00000001:00000000000A:0451", "00000001:00000000000a:0451", 0},
    {"00000001:00000000000A:0451", "00000001:00000000000a:0452", -1},
    {"00000002:000000000001:0451", "00000001:000000000009:0451", 1},
    {"ABCDEFGH", "abcdefgh", 0},
    {"ABCDEFGHI", "abcdefghj", -1},
    {"abcdefgH", "ABCDEFGI", -1},
    {"PRINT_SERVER_NUMBER_ONE", "print_server_number_one", 0},
    {"PRINT_SERVER_NUMBER_ONE", "print_server_number_one_b", -1},
    {"PRINT\xC9SERVER", "print\xE9server", -1},  // bytes above 0x7F do not fold
};

TEST(CaseFold, OrdersTextsIgnoringTheCaseOfAToZ) {
    for (const OrderCase& c : kCases) {
        EXPECT_EQ(Sign(util::CompareNoCase(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(Sign(util::CompareNoCase(c.b, c.a)), -c.sign) << c.b << " vs " << c.a;
    }
}

// The plain definition, one byte at a time.
int PlainCompare(const std::string& a, const std::string& b) {
    const auto fold = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 'A' && byte <= 'Z' ? byte + 32 : byte;
    };
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (fold(a[i]) != fold(b[i]))
            return fold(a[i]) < fold(b[i]) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

TEST(CaseFold, AgreesWithTheByteByByteDefinitionOnRandomTexts) {
    std::mt19937 random(7);
    const std::string alphabet = std::string("aAbB_0:") + '\xC9' + '\xE9';
    const auto text = [&](std::size_t length) {
        std::string t;
        for (std::size_t i = 0; i < length; ++i)
            t += alphabet[random() % alphabet.size()];
        return t;
    };
    for (int round = 0; round < 5000; ++round) {
        // A shared prefix of any length, then different tails.
        const std::string prefix = text(random() % 30);
        std::string a = prefix + text(random() % 6), b = prefix + text(random() % 6);
        if (random() % 2) {
            for (char& c : b)
                c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        }
        ASSERT_EQ(Sign(util::CompareNoCase(a, b)), PlainCompare(a, b)) << a << " vs " << b;
    }
}

}  // namespace
