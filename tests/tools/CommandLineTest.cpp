// The one way the companion programs read their command lines.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tools/common/CommandLine.h"

namespace {

// The option table for every case: two flags, two options taking a value, anything else unknown.
tools::OptionKind KindOf(std::string_view name) {
    if (name == "--help" || name == "-q")
        return tools::OptionKind::Flag;
    if (name == "--duration" || name == "-o")
        return tools::OptionKind::TakesValue;
    return tools::OptionKind::Unknown;
}

// The options read, "name=value" each, or "error: ..." where reading stopped.
std::vector<std::string> Read(const std::vector<std::string>& args) {
    std::vector<std::string> read;
    // NextOption moves next past what it consumed; reading ends at the last argument or the first
    // error.
    for (std::size_t next = 0; next < args.size();) {
        tools::CommandLineOption option;
        std::string error;
        if (!tools::NextOption(args, next, KindOf, option, error)) {
            read.push_back("error: " + error);
            break;
        }
        // A flag has an empty value, so it shows as "--help=".
        read.push_back(option.name + "=" + option.value);
    }
    return read;
}

// "-o" followed by "--help" takes "--help" as its value; "--duration=" gives an empty value rather
// than an error; "-o=x" is unknown since only long options split at '='.
TEST(CommandLine, OptionsValuesAndWhatIsRefused) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> read;
    } cases[] = {
        {{"--duration", "5", "-o", "-", "--help"}, {"--duration=5", "-o=-", "--help="}},
        {{"--duration=0.5", "--duration=", "-o", "--help"}, {"--duration=0.5", "--duration=", "-o=--help"}},
        {{"-o=x"}, {"error: unknown option -o=x"}},  // only long options take =value
        {{"--help=yes"}, {"error: option --help takes no value"}},
        {{"--duration"}, {"error: option --duration needs a value"}},
        {{"--bogus", "--help"}, {"error: unknown option --bogus"}},
        {{"stray"}, {"error: unexpected argument stray"}},
        {{"-"}, {"error: unexpected argument -"}},
    };
    // Each case reads its arguments from the start; on failure the first argument names the case.
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.args), c.read) << c.args.front();
}

// 31622400 is 366 × 86400 seconds; exponent notation is accepted, but signs, spaces, suffixes,
// nan, inf and 1e400, beyond a double's range, are not. A refused value leaves seconds at 7,
// unchanged.
TEST(CommandLine, SecondsAboveZeroUpTo366Days) {
    for (const char* good : {"1", "0.25", "1e3", "31622400"}) {
        double seconds = 0;
        EXPECT_TRUE(tools::ParseSeconds(good, seconds)) << good;
        EXPECT_GT(seconds, 0) << good;
    }
    for (const char* bad : {"", "0", "-1", "+1", " 1", "1s", "nan", "inf", "31622401", "1e400"}) {
        double seconds = 7;
        EXPECT_FALSE(tools::ParseSeconds(bad, seconds)) << bad;
        EXPECT_EQ(seconds, 7) << bad;
    }
}

// ReadCount takes an option and its value; leading zeros are accepted ("0100" reads as 100), and
// 18446744073709551616, one above UINT64_MAX, is refused rather than wrapped. The error names the
// option, the range and the value as given.
TEST(CommandLine, ValuesReadWithTheReasonForARefusal) {
    struct Case {
        const char* value;
        std::uint64_t max;
        const char* read;  // the count, or the error
    } cases[] = {
        {"1", 100, "1"},
        {"0100", 100, "100"},
        {"101", 100, "--max-services needs a whole number from 1 to 100, not '101'"},
        {"0", 100, "--max-services needs a whole number from 1 to 100, not '0'"},
        {"", 100, "--max-services needs a whole number from 1 to 100, not ''"},
        {"-1", 100, "--max-services needs a whole number from 1 to 100, not '-1'"},
        {"+1", 100, "--max-services needs a whole number from 1 to 100, not '+1'"},
        {" 1", 100, "--max-services needs a whole number from 1 to 100, not ' 1'"},
        {"1e3", 100000, "--max-services needs a whole number from 1 to 100000, not '1e3'"},
        {"18446744073709551616", UINT64_MAX,
         "--max-services needs a whole number from 1 to 18446744073709551615, not '18446744073709551616'"},
    };
    for (const auto& c : cases) {
        std::uint64_t count = 0;
        std::string error;
        const bool ok = tools::ReadCount({"--max-services", c.value}, c.max, count, error);
        // One comparison covers both outcomes: the count when read, the error text when refused.
        EXPECT_EQ(ok ? std::to_string(count) : error, c.read) << c.value;
    }
    double seconds = 0;
    std::string error;
    // ReadSeconds refuses with an error naming the option, the range in days and the value as
    // given.
    EXPECT_FALSE(tools::ReadSeconds({"--aging", "soon"}, seconds, error));
    EXPECT_EQ(error, "--aging needs a number of seconds above 0 and at most 366 days, not 'soon'");
    EXPECT_TRUE(tools::ReadSeconds({"--aging", "2.5"}, seconds, error));
    EXPECT_EQ(seconds, 2.5);
}

}  // namespace
