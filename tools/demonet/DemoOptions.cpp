/*
 * Turns the command-line words of zorvik-demonet into a DemoOptions value or a message for the
 * user, and supplies the help text. ParseDemoOptions walks the words once, left to right,
 * splitting '--name=value' forms and otherwise taking the next word as the value. Numbers are read
 * with from_chars, and seconds also go through ParseSeconds, which bounds them. Parsing stops at
 * the first bad word and returns with error set, leaving whatever options were already filled in.
 * A later option of the same name overwrites an earlier one.
 */
#include "tools/demonet/DemoOptions.h"

#include <charconv>
#include <cmath>

namespace demonet {

namespace {

// Accepts only plain decimal text that from_chars reads in full in the fixed format, so '1e3',
// '+5', ' 5' and '5s' fail, as do infinities, NaN and anything below minimum or above 86400. On
// failure value is left untouched: with minimum 0.05, '0.5' stores 0.5, while '0.01' stores
// nothing and returns false.
bool ParseSeconds(const std::string& text, double minimum, double& value) {
    double number = 0.0;
    const auto [ptr, ec] =
        std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::fixed);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(number) ||
        number < minimum || number > 86400.0)
        return false;
    value = number;
    return true;
}

}  // namespace

std::string DemoUsage() {
    return "Usage: zorvik-demonet [OPTION]...\n"
           "Stands up an IPX network on loopback: a DOSBox-compatible IPX-over-UDP hub on\n"
           "127.0.0.1 with simulated servers behind it that advertise services over SAP.\n"
           "\n"
           "  --port PORT          UDP port of the hub (default 21300; 0 picks a free one)\n"
           "  --scenario FILE      servers and services to simulate (default: the built-in\n"
           "                       scenario, the same as share/zorvik/default.scenario)\n"
           "  --interval SECONDS   time between two rounds of one server (default 60)\n"
           "  --silence SECONDS    drop a client not heard from this long (default 300;\n"
           "                       0 keeps every client); the hub pings clients meanwhile\n"
           "  --no-join-round      send a client that joins nothing until the next round or\n"
           "                       its own query (by default it hears the current round)\n"
           "  --quiet              print only the line that gives the hub's address\n"
           "  --help               show this help and exit\n"
           "  --version            show the version and license and exit\n"
           "\n"
           "Join it from DOSBox with 'ipxnet connect 127.0.0.1 PORT', or run Zorvik with\n"
           "TOLVSIPX=dosbox:127.0.0.1:PORT. Ctrl+C or SIGTERM stops it.\n";
}

DemoOptionsResult ParseDemoOptions(const std::vector<std::string>& arguments) {
    DemoOptionsResult result;
    DemoOptions& options = result.options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> inlineValue;
        // Only words that start with '--' are split, at their first '=': '--port=0' gives name
        // '--port' and value '0', while '-q=1' stays whole and is later reported as an unknown
        // option.
        if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.erase(eq);
        }
        const bool takesValue =
            name == "--port" || name == "--scenario" || name == "--interval" || name == "--silence";
        // This check comes before the name is recognised, so '--bogus=1' is reported as taking no
        // value rather than as unknown.
        if (!takesValue && inlineValue) {
            result.error = "option '" + name + "' takes no value";
            return result;
        }
        std::string value;
        if (takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < arguments.size()) {
                // The next word is taken as the value whatever it looks like, so '--scenario
                // --quiet' names a file '--quiet'; advancing i keeps that word from being read
                // again as an option.
                value = arguments[++i];
            } else {
                result.error = "option '" + name + "' needs a value";
                return result;
            }
        }

        // '--help' and '--version' only set flags: parsing goes on, so a bad word after them still
        // yields an error.
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--no-join-round") {
            options.joinRound = false;
        } else if (name == "--quiet" || name == "-q") {
            options.quiet = true;
        } else if (name == "--port") {
            unsigned port = 0;
            // Reading into an unsigned rejects a sign and reports an overflow through ec. The
            // extra bound limits the value to what fits in uint16_t, so '65536' fails, and '0' is
            // kept so that Open picks a free port.
            const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() || port > 65535) {
                result.error = "--port needs a number from 0 to 65535, got '" + value + "'";
                return result;
            }
            options.port = static_cast<std::uint16_t>(port);
        } else if (name == "--scenario") {
            if (value.empty()) {
                result.error = "--scenario needs a file name";
                return result;
            }
            options.scenarioPath = value;
        } else if (name == "--interval") {
            if (!ParseSeconds(value, 0.05, options.intervalSeconds)) {
                result.error = "--interval needs a number of seconds from 0.05 to 86400, got '" + value + "'";
                return result;
            }
        } else if (name == "--silence") {
            if (!ParseSeconds(value, 0.0, options.silenceSeconds)) {
                result.error = "--silence needs a number of seconds from 0 to 86400, got '" + value + "'";
                return result;
            }
        } else if (name.rfind("-", 0) == 0) {
            result.error = "unknown option '" + name + "'";
            return result;
        } else {
            result.error = "unexpected argument '" + name + "'";
            return result;
        }
    }
    return result;
}

}  // namespace demonet
