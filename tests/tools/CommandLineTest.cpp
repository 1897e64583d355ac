// The one way the companion programs read their command lines.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tools/common/CommandLine.h"

namespace {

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
    for (std::size_t next = 0; next < args.size();) {
        tools::CommandLineOption option;
        std::string error;
        if (!tools::NextOption(args, next, KindOf, option, error)) {
            read.push_back("error: " + error);
            break;
        }
        read.push_back(option.name + "=" + option.value);
    }
    return read;
}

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
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.args), c.read) << c.args.front();
}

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

}  // namespace
