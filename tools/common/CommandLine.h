#pragma once

// The command lines of the companion programs, read one way: "--name=value"
// or "--name value" for an option that takes a value, "-o value" for a short
// one, a flag alone, and nothing that is not an option.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

enum class OptionKind { Unknown, Flag, TakesValue };

struct CommandLineOption {
    std::string name;   // "--duration", "-o"
    std::string value;  // empty for a flag
};

// Reads the option at args[next] (and its value, inline or the next
// argument) and moves next past them. kindOf tells what each name is. False
// with a one-line reason in error: "unknown option --x", "unexpected argument
// x", "option --x needs a value", "option --x takes no value".
bool NextOption(const std::vector<std::string>& args, std::size_t& next,
                const std::function<OptionKind(std::string_view name)>& kindOf, CommandLineOption& option,
                std::string& error);

// A number of seconds above 0 and at most 366 days (fractions allowed, no sign,
// no leading space): what --duration and the like take.
bool ParseSeconds(const std::string& text, double& seconds);

// An option's value read as ParseSeconds reads it. False with the one-line
// reason in error: "--duration needs a number of seconds above 0 and at most
// 366 days, not 'soon'".
bool ReadSeconds(const CommandLineOption& option, double& seconds, std::string& error);

// An option's value as a whole number from 1 to max, digits only. False with
// the one-line reason in error: "--max-services needs a whole number from 1 to
// 100000000, not '0'".
bool ReadCount(const CommandLineOption& option, std::uint64_t max, std::uint64_t& count, std::string& error);

}  // namespace tools
