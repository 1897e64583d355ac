/*
 * Turns the report tool's command-line arguments into ReportOptions and holds its usage text.
 * ParseReportOptions starts from defaults and lets tools::NextOption, told by KindOf which names
 * take a value, split each argument into a name and value. Each value is then checked for its
 * option, and the first bad one ends parsing with a one-line error. A repeated option overwrites
 * the earlier value, except -o, which may appear once.
 */
#include "tools/report/ReportOptions.h"

#include <climits>
#include <cstdint>
#include <string_view>

#include "tools/common/CommandLine.h"
#include "tools/report/TransportTarget.h"

namespace report {

namespace {

tools::OptionKind KindOf(std::string_view name) {
    // Any name not listed here is Unknown.
    if (name == "--help" || name == "-h" || name == "--version")
        return tools::OptionKind::Flag;
    if (name == "--duration" || name == "--transport" || name == "--sort" || name == "-o" ||
        name == "--output" || name == "--format" || name == "--max-services")
        return tools::OptionKind::TakesValue;
    return tools::OptionKind::Unknown;
}

}  // namespace

int SortColumnFromName(const std::string& name) {
    // Names must match exactly in lower case; the numbers are the column indexes stored in
    // sortColumn.
    if (name == "name")
        return 0;
    if (name == "type")
        return 1;
    if (name == "address")
        return 2;
    if (name == "hops")
        return 3;
    return -1;
}

bool ParseReportOptions(const std::vector<std::string>& args, ReportOptions& options, std::string& error) {
    // Starts from defaults each call; on failure options hold whatever was parsed before the bad
    // argument.
    options = ReportOptions{};
    bool haveOutput = false;
    // NextOption advances next past the name and any value it consumed.
    for (std::size_t next = 0; next < args.size();) {
        tools::CommandLineOption parsed;
        if (!tools::NextOption(args, next, KindOf, parsed, error))
            return false;
        const std::string& option = parsed.name;
        const std::string& value = parsed.value;
        if (option == "--help" || option == "-h" || option == "--version") {
            (option == "--version" ? options.version : options.help) = true;
            continue;
        }
        if (option == "--duration") {
            double seconds = 0;
            if (!tools::ReadSeconds(parsed, seconds, error))
                return false;
            options.durationSeconds = seconds;
        } else if (option == "--transport") {
            TransportTarget transport;
            // The value is only checked for a known form; the string itself is kept as written and
            // the TransportTarget is dropped.
            if (value.empty() || !DescribeTransport(value.c_str(), transport)) {
                error = "--transport '" + value + "' names no transport; use " + kTransportForms;
                return false;
            }
            options.transport = value;
        } else if (option == "--format") {
            if (!ReportFormatFromName(value, options.format)) {
                error = "--format takes log, csv or json, not '" + value + "'";
                return false;
            }
        } else if (option == "--max-services") {
            std::uint64_t limit = 0;
            // Bounded by INT_MAX, so the cast to int below cannot overflow; "100" stores 100.
            if (!tools::ReadCount(parsed, INT_MAX, limit, error))
                return false;
            options.maxServices = static_cast<int>(limit);
        } else if (option == "--sort") {
            // Assigned before the check, so a bad name leaves -1 in options when false is
            // returned.
            options.sortColumn = SortColumnFromName(value);
            if (options.sortColumn < 0) {
                error = "--sort takes name, type, address or hops, not '" + value + "'";
                return false;
            }
        } else {
            // Only -o and --output reach this branch, so the two together also count as a repeat.
            if (haveOutput) {
                error = "only one -o FILE may be given";
                return false;
            }
            // "-" is non-empty and passes, meaning standard output.
            if (value.empty()) {
                error = "-o needs a file name (or - for standard output)";
                return false;
            }
            options.output = value;
            haveOutput = true;
        }
    }
    return true;
}

const char* ReportUsage() {
    // Keep this text in step with KindOf and the checks above; the default 65536 here is written
    // out by hand.
    return "Usage: zorvik-report [--duration SECONDS] [--transport VALUE]\n"
           "                     [--sort name|type|address|hops] [--format log|csv|json]\n"
           "                     [--max-services N] [-o FILE|-]\n"
           "\n"
           "Gathers SAP service advertisements and writes the fixed-width service\n"
           "report to standard output, or to FILE with -o. A file gets the same\n"
           "bytes as Save in Zorvik; a terminal or a pipe gets the report with a\n"
           "line break at its end and every control character, bytes 0x80 to 0x9F\n"
           "included, as '.'.\n"
           "\n"
           "  --duration SECONDS  gather this long (fractions allowed). Without it a\n"
           "                      file: capture is read to its end; every other\n"
           "                      transport needs --duration.\n"
           "  --transport VALUE   the transport for this run, as TOLVSIPX takes it:\n"
           "                      eth:IFNAME, eth:any, file:PATH, replay:PATH,\n"
           "                      dosbox:HOST[:PORT]. Default: the TOLVSIPX variable.\n"
           "  --sort COLUMN       rows ascending by name, type, address or hops\n"
           "                      (default: newest first, as gathered).\n"
           "  --format FORMAT     log: the fixed-width report (default); csv: a header\n"
           "                      row and one row per service; json: an array of\n"
           "                      objects (name, type, type_name, address, network,\n"
           "                      node, socket, hops). Names are written as UTF-8\n"
           "                      in csv and json; see zorvik-report(1).\n"
           "  --max-services N    store at most N services (default 65536); more are\n"
           "                      counted, not stored, and a warning says how many.\n"
           "  -o FILE             write the report to FILE (replaced atomically);\n"
           "                      a file gets the same bytes as Save in Zorvik.\n"
           "  --help              show this help.\n"
           "  --version           show the version and license.\n"
           "\n"
           "SIGINT or SIGTERM ends gathering early; the report is still written.\n"
           "Exit status: 0 done, 1 transport or write failure, 2 bad arguments.\n";
}

}  // namespace report
