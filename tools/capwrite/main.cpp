// zorvik-capwrite: writes a pcap capture of SAP traffic for tests and benchmarks.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/capwrite/StormGenerator.h"
#include "tools/common/ToolVersion.h"

namespace {

using capwrite::StormOptions;

// Printed to stdout only for --help; on an argument error, main points the user to --help instead.
void Usage(std::FILE* out) {
    std::fputs(
        "usage: zorvik-capwrite -o PATH [options]\n"
        "Writes a capture of SAP traffic from a few numbers, for tests and benchmarks.\n"
        "\n"
        "  -o, --output PATH       capture file to write\n"
        "  --format F              pcap | pcapng (default: pcapng for a PATH ending\n"
        "                          in .pcapng, else pcap)\n"
        "  --framing F             ethii | raw | llc | snap | mix   (default ethii)\n"
        "  --link L                ethernet | sll | sll2            (default ethernet)\n"
        "  --vlan N                802.1Q tags on each Ethernet frame, 0 to 2 (default 0)\n"
        "  --datagrams N           SAP general responses (default 100)\n"
        "  --services N            distinct services, advertised in turn (default 50)\n"
        "  --entries N|storm       entries per response, 1 to 7, or the storm mix:\n"
        "                          7 in 80 %, 1 to 6 in the rest  (default 7)\n"
        "  --queries N             SAP general queries mixed in (default 0)\n"
        "  --other N               non-SAP IPX packets (RIP) mixed in (default 0)\n"
        "  --malformed N           malformed frames mixed in (default 0)\n"
        "  --interval-us N         time between frames (default 1000)\n"
        "  --seed N                seed for the mix (default 1)\n"
        "  -h, --help              show this help and exit\n"
        "  --version               show the version and license and exit\n"
        "\n"
        "Exit status: 0 written, 1 the file could not be written, 2 bad arguments.\n",
        out);
}

// Parses a whole decimal string into value, which is left untouched on failure. Rejects empty
// text, trailing characters, values out of range (errno ERANGE) and a leading minus, which
// strtoull would otherwise wrap modulo 2^64, turning "-1" into 18446744073709551615.
bool Number(const char* text, std::uint64_t& value) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    // Cleared so a stale errno from an earlier call cannot fail this parse.
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (*end || errno || text[0] == '-')
        return false;
    value = parsed;
    return true;
}

// Whether the file name ends in the extension, ignoring letter case.
bool HasExtension(const std::string& path, const std::string& extension) {
    // Compares the last characters after tolower; for example, "RUN.PCAPNG" ends in ".pcapng",
    // while "x.pcapng" does not end in ".pcap".
    if (path.size() < extension.size())
        return false;
    return std::equal(extension.begin(), extension.end(),
                      path.end() - static_cast<std::ptrdiff_t>(extension.size()), [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

// Fills options from argv, leaving defaults for anything not given, and returns false after
// printing the reason on stderr. Every option except help and version takes the next argument as
// its value, and a repeated option overrides the earlier one. The capture format is settled after
// the loop, once both the path and --format are known.
bool Parse(int argc, char** argv, StormOptions& options) {
    const char* format = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Help and version exit at once, ignoring any arguments after them.
        if (option == "-h" || option == "--help") {
            Usage(stdout);
            std::exit(0);
        }
        if (option == "--version") {
            std::fputs(tools::VersionText("zorvik-capwrite").c_str(), stdout);
            std::exit(0);
        }
        // The next argument is taken as the value even if it looks like an option, so "-o --seed"
        // names the output file "--seed".
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) {
            std::fprintf(stderr, "zorvik-capwrite: %s needs a value\n", option.c_str());
            return false;
        }
        // Skips the value just consumed.
        ++i;
        std::uint64_t n = 0;
        bool ok = true;
        if (option == "-o" || option == "--output") {
            options.path = value;
        } else if (option == "--format") {
            format = value;
            // Only the spelling is checked here; whether it fits the path is checked after the
            // loop.
            ok = std::strcmp(value, "pcap") == 0 || std::strcmp(value, "pcapng") == 0;
        } else if (option == "--framing") {
            // "mix" leaves options.framing as it was; any other value must be a name
            // FramingFromName accepts.
            options.mixFramings = std::strcmp(value, "mix") == 0;
            ok = options.mixFramings || capwrite::FramingFromName(value, options.framing);
        } else if (option == "--link") {
            const std::string link = value;
            // 0 marks an unknown name, since no link type constant is 0.
            options.linkType = link == "ethernet" ? capwrite::kLinkEthernet
                               : link == "sll"    ? capwrite::kLinkLinuxSll
                               : link == "sll2"   ? capwrite::kLinkLinuxSll2
                                                  : 0;
            ok = options.linkType != 0;
        } else if (option == "--vlan") {
            // n is stored even when out of range, but ok is then false, so Parse fails before the
            // value is used.
            ok = Number(value, n) && n <= 2;
            options.vlanTags = static_cast<int>(n);
        } else if (option == "--datagrams") {
            ok = Number(value, options.datagrams);
        } else if (option == "--services") {
            // Zero services is rejected here, although Storm would treat it as one.
            ok = Number(value, options.services) && options.services > 0;
        } else if (option == "--entries") {
            if (std::strcmp(value, "storm") == 0) {
                // Entries of 0 selects the storm mix in Storm::Response.
                options.entries = 0;
            } else {
                ok = Number(value, n) && n >= 1 && n <= 7;
                options.entries = static_cast<int>(n);
            }
        } else if (option == "--queries") {
            ok = Number(value, options.queries);
        } else if (option == "--other") {
            ok = Number(value, options.otherIpx);
        } else if (option == "--malformed") {
            ok = Number(value, options.malformed);
        } else if (option == "--interval-us") {
            ok = Number(value, options.intervalUs);
        } else if (option == "--seed") {
            ok = Number(value, options.seed);
        } else {
            std::fprintf(stderr, "zorvik-capwrite: unknown option %s\n", option.c_str());
            return false;
        }
        if (!ok) {
            std::fprintf(stderr, "zorvik-capwrite: bad value for %s: %s\n", option.c_str(), value);
            return false;
        }
    }
    // Checked after the loop, so -o may appear anywhere on the line.
    if (options.path.empty()) {
        std::fputs("zorvik-capwrite: no output path (-o PATH)\n", stderr);
        return false;
    }
    // The name tells file managers and readers what the file is: a pcap
    // under a .pcapng name (or the reverse) would mislead both.
    const bool pcapngName = HasExtension(options.path, ".pcapng");
    const bool pcapName = HasExtension(options.path, ".pcap");
    // Rejects only a contradiction, such as --format pcap with "out.pcapng"; an explicit format
    // with any other extension, like "out.cap", is accepted.
    if (format && ((pcapngName && std::strcmp(format, "pcapng") != 0) ||
                   (pcapName && std::strcmp(format, "pcap") != 0))) {
        std::fprintf(stderr, "zorvik-capwrite: --format %s does not match the name %s\n", format,
                     options.path.c_str());
        return false;
    }
    // Without --format, only a .pcapng name gives pcapng; anything else, including no extension,
    // gives pcap.
    const bool pcapng = format ? std::strcmp(format, "pcapng") == 0 : pcapngName;
    options.format = pcapng ? capwrite::CaptureFormat::Pcapng : capwrite::CaptureFormat::Pcap;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    StormOptions options;
    // Exit statuses follow Usage: 2 for bad arguments, 1 when writing fails, 0 when written.
    if (!Parse(argc, argv, options)) {
        std::fputs("Try 'zorvik-capwrite --help' for more information.\n", stderr);
        return 2;
    }
    capwrite::StormSummary summary;
    std::string error;
    if (!capwrite::WriteStorm(options, summary, error)) {
        std::fprintf(stderr, "zorvik-capwrite: %s\n", error.c_str());
        return 1;
    }
    // Marks are counted in summary but not printed here.
    std::printf("%s: %llu frames, %llu responses, %llu entries, %llu distinct services\n",
                options.path.c_str(), static_cast<unsigned long long>(summary.frames),
                static_cast<unsigned long long>(summary.responses),
                static_cast<unsigned long long>(summary.entries),
                static_cast<unsigned long long>(summary.distinctServices));
    return 0;
}
