#include "tools/common/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace tools {

namespace {

// Longer than any sensible run, short enough that deadline arithmetic (also in
// nanoseconds in 64 bits) stays exact.
constexpr double kMaxSeconds = 366.0 * 24 * 3600;

}  // namespace

bool NextOption(const std::vector<std::string>& args, std::size_t& next,
                const std::function<OptionKind(std::string_view name)>& kindOf, CommandLineOption& option,
                std::string& error) {
    option.name = args[next++];
    option.value.clear();
    bool inlineValue = false;
    if (option.name.rfind("--", 0) == 0) {
        const std::size_t equals = option.name.find('=');
        if (equals != std::string::npos) {
            option.value = option.name.substr(equals + 1);
            option.name.resize(equals);
            inlineValue = true;
        }
    }
    switch (kindOf(option.name)) {
    case OptionKind::Flag:
        if (inlineValue) {
            error = "option " + option.name + " takes no value";
            return false;
        }
        return true;
    case OptionKind::TakesValue:
        if (inlineValue)
            return true;
        if (next >= args.size()) {
            error = "option " + option.name + " needs a value";
            return false;
        }
        option.value = args[next++];
        return true;
    case OptionKind::Unknown:
        break;
    }
    error = (option.name.size() > 1 && option.name[0] == '-') ? "unknown option " + option.name
                                                              : "unexpected argument " + option.name;
    return false;
}

bool ParseSeconds(const std::string& text, double& seconds) {
    if (text.empty() || text.front() == ' ' || text.front() == '+' || text.front() == '-')
        return false;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size())
        return false;
    if (!std::isfinite(value) || value <= 0 || value > kMaxSeconds)
        return false;
    seconds = value;
    return true;
}

bool ReadSeconds(const CommandLineOption& option, double& seconds, std::string& error) {
    if (ParseSeconds(option.value, seconds))
        return true;
    error =
        option.name + " needs a number of seconds above 0 and at most 366 days, not '" + option.value + "'";
    return false;
}

bool ReadCount(const CommandLineOption& option, std::uint64_t max, std::uint64_t& count, std::string& error) {
    const std::string& text = option.value;
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        errno = 0;
        const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
        if (errno == 0 && value >= 1 && value <= max) {
            count = value;
            return true;
        }
    }
    error = option.name + " needs a whole number from 1 to " + std::to_string(max) + ", not '" + text + "'";
    return false;
}

}  // namespace tools
