/*
 * Parses the monitor's command-line arguments into MonitorOptions and supplies its usage text.
 * ParseMonitorOptions resets the options to their defaults, then takes one option at a time
 * through tools::NextOption, using a classifier that says which names are flags and which take a
 * value. Each value is checked before it is stored, and the first bad one ends parsing with the
 * reason in error. A transport value is accepted only when TolvSipxDescribeTransport recognizes
 * it.
 */
#include "tools/monitor/MonitorOptions.h"

#include <string_view>

#include "ipx/TolvSipx.h"
#include "ipx/TolvSipxStatus.h"
#include "tools/common/CommandLine.h"

namespace monitor {

namespace {

// The table's index counts in 32 bits, and a service costs about 150 bytes.
constexpr std::uint64_t kMaxServicesLimit = 100000000;

// An empty value is refused before the library is asked; info is scratch space, since only the
// returned status decides the answer.
bool NamesTransport(const std::string& value) {
    TolvSipxTransportInfo info{};
    return !value.empty() &&
           TolvSipxDescribeTransport(value.c_str(), &info, nullptr, 0) == TOLVSIPX_STATUS_SUCCESS;
}

}  // namespace

bool ParseMonitorOptions(const std::vector<std::string>& args, MonitorOptions& options, std::string& error) {
    // The reset means an option absent from args keeps its default and nothing from an earlier
    // call survives. On a false return, options may hold the values parsed before the bad one.
    options = MonitorOptions{};
    // The same classifier serves NextOption and the flag test below; names outside both lists are
    // reported to NextOption as Unknown.
    const auto kindOf = [](std::string_view name) {
        if (name == "--help" || name == "-h" || name == "--version" || name == "--query")
            return tools::OptionKind::Flag;
        if (name == "--transport" || name == "--listen" || name == "--events" || name == "--aging" ||
            name == "--max-services" || name == "--duration")
            return tools::OptionKind::TakesValue;
        return tools::OptionKind::Unknown;
    };
    tools::CommandLineOption parsed;
    // The loop header never advances next: NextOption moves it past each option and its value.
    for (std::size_t next = 0; next < args.size();) {
        if (!tools::NextOption(args, next, kindOf, parsed, error))
            return false;
        const std::string& option = parsed.name;
        const std::string& value = parsed.value;
        // The nested conditional picks the member to set; a flag that is neither --version nor
        // --query is --help or -h. A repeated flag just stays true.
        if (kindOf(option) == tools::OptionKind::Flag) {
            (option == "--version" ? options.version
             : option == "--query" ? options.query
                                   : options.help) = true;
            continue;
        }
        if (option == "--transport") {
            if (!NamesTransport(value)) {
                error = "--transport '" + value +
                        "' names no transport; use eth:IFNAME, eth:any, file:PATH, replay:PATH or "
                        "dosbox:HOST[:PORT]";
                return false;
            }
            // A repeated option overwrites the earlier one, so "--transport eth:a --transport
            // eth:b" leaves eth:b.
            options.transport = value;
        } else if (option == "--listen") {
            if (value.empty()) {
                error = "--listen needs HOST:PORT, e.g. 127.0.0.1:9452";
                return false;
            }
            // Only emptiness is checked here; the text is kept as given for ParseListenAddress to
            // split later.
            options.listen = value;
        } else if (option == "--events") {
            if (value.empty()) {
                error = "--events needs a file name (or - for standard output)";
                return false;
            }
            options.events = value;
        } else if (option == "--aging") {
            if (!tools::ReadSeconds(parsed, options.agingSeconds, error))
                return false;
        } else if (option == "--max-services") {
            // Counts above kMaxServicesLimit are refused by ReadCount.
            if (!tools::ReadCount(parsed, kMaxServicesLimit, options.maxServices, error))
                return false;
        } else {
            // This branch is --duration, the one value option that kindOf admits and the branches
            // above do not handle.
            double seconds = 0;
            if (!tools::ReadSeconds(parsed, seconds, error))
                return false;
            // Stored into the optional, so a run given no --duration keeps it empty.
            options.durationSeconds = seconds;
        }
    }
    return true;
}

// Returns a string literal, which lives for the whole program.
const char* MonitorUsage() {
    return "Usage: zorvik-monitor [--transport VALUE] [--events FILE|-] [--listen HOST:PORT]\n"
           "                      [--aging SECONDS] [--max-services N] [--query]\n"
           "                      [--duration SECONDS]\n"
           "\n"
           "Watches the SAP services of an IPX network over time and writes each change\n"
           "as one JSON object per line: a service coming up, going down (announced\n"
           "with hops 16), going (not heard for the aging time) or changing its address\n"
           "or hops.\n"
           "\n"
           "  --transport VALUE     the network, as TOLVSIPX takes it: eth:IFNAME, eth:any,\n"
           "                        file:PATH, replay:PATH, dosbox:HOST[:PORT].\n"
           "                        Default: the TOLVSIPX variable. A file: capture is\n"
           "                        read at full speed on its own clock, then the\n"
           "                        program ends.\n"
           "  --events FILE         append the events to FILE (reopened on SIGHUP);\n"
           "                        - or none: standard output.\n"
           "  --listen HOST:PORT    serve Prometheus metrics at http://HOST:PORT/metrics\n"
           "                        (127.0.0.1 keeps them on this machine). No listener\n"
           "                        without it.\n"
           "  --aging SECONDS       a service not heard this long is gone (default 180).\n"
           "  --max-services N      track at most N services (default 65536); new ones\n"
           "                        beyond are counted, not tracked.\n"
           "  --query               ask for every service at the start and every\n"
           "                        aging/3 seconds (not for file:, replay: or\n"
           "                        eth:any).\n"
           "  --duration SECONDS    stop after this long.\n"
           "  --help                show this help.\n"
           "  --version             show the version and license.\n"
           "\n"
           "Events: up, down, gone, changed (with previous_address and previous_hops),\n"
           "overflow, transport_down and transport_up. A transport that fails (hub gone,\n"
           "capture helper ended) is retried with growing pauses, except a file: capture.\n"
           "SIGINT or SIGTERM ends the monitor with every event written.\n"
           "Exit status: 0 done, 1 the events cannot be written or a file: capture\n"
           "failed, 2 bad arguments.\n";
}

}  // namespace monitor
