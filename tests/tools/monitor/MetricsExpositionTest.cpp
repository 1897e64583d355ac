// The exposition as Prometheus reads it: the exact text for a small table,
// and names holding every byte a SAP name can hold, checked by promtool and
// read back label by label.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tools/common/OutputText.h"
#include "tools/monitor/MetricsExposition.h"
#include "tools/monitor/MetricsSnapshot.h"

namespace {

using monitor::MetricsSnapshot;
using monitor::ServiceSnapshot;

// Fields go in the aggregate's declaration order: name, type, address, hops, state, and last heard
// in seconds, where fractions are allowed.
ServiceSnapshot Service(std::string name, std::uint16_t type, std::string address, std::uint16_t hops,
                        ServiceSnapshot::State state, double lastHeard) {
    return ServiceSnapshot{std::move(name), type, std::move(address), hops, state, lastHeard};
}

// Appends to an empty string, so the result holds the exposition and nothing else, which lets
// tests compare it whole.
std::string Render(const MetricsSnapshot& snapshot) {
    std::string text;
    monitor::AppendExposition(snapshot, text);
    return text;
}

// One service per state pins down the render rules in the expected text. Type is written as four
// uppercase hex digits. Name byte 0xC9 is read as Windows-1252 and written as UTF-8 "É". Up is 1
// only for the Up state, and hops of 16 pass through as is. Last-heard times carry exactly three
// decimals, so 1765612801 becomes 1765612801.000.
TEST(MetricsExposition, WritesEveryFamilyWithHelpAndType) {
    MetricsSnapshot snapshot;
    snapshot.services = {
        Service("FS1", 0x0004, "00000001:000000000001:0451", 1, ServiceSnapshot::State::Up, 1765612800.25),
        Service("PRINT\xC9", 0x0047, "0000000A:00000000000B:8060", 16, ServiceSnapshot::State::Down,
                1765612801),
        Service("OLD", 0x0278, "00000002:000000000002:4006", 3, ServiceSnapshot::State::Gone, 1765612000.5),
    };
    // The per-state totals are set by hand, one each, to agree with the three services listed.
    snapshot.servicesUp = 1;
    snapshot.servicesDown = 1;
    snapshot.servicesGone = 1;
    // Larger than 4294967296, so the counter line shows whether the count is written in full
    // rather than cut to 32 bits.
    snapshot.datagrams = 12345678901;
    snapshot.kernelDrops = 7;
    snapshot.untrackedServices = 2;
    snapshot.transportUp = true;
    snapshot.version = "1.0.0.1";

    // Families appear in a fixed order, each headed by its HELP and TYPE lines, and the text ends
    // with a line feed.
    EXPECT_EQ(
        Render(snapshot),
        R"(# HELP zorvik_service_up Whether the service is up (1), or down or gone (0); kept at 0 while the monitor remembers it.
# TYPE zorvik_service_up gauge
zorvik_service_up{name="FS1",type="0004",address="00000001:000000000001:0451"} 1
zorvik_service_up{name="PRINTÉ",type="0047",address="0000000A:00000000000B:8060"} 0
zorvik_service_up{name="OLD",type="0278",address="00000002:000000000002:4006"} 0
# HELP zorvik_service_hops Hops to the service in its last announcement (16 or more: going down).
# TYPE zorvik_service_hops gauge
zorvik_service_hops{name="FS1",type="0004",address="00000001:000000000001:0451"} 1
zorvik_service_hops{name="PRINTÉ",type="0047",address="0000000A:00000000000B:8060"} 16
zorvik_service_hops{name="OLD",type="0278",address="00000002:000000000002:4006"} 3
# HELP zorvik_service_last_heard_timestamp_seconds When the service was last announced, in seconds since the Unix epoch.
# TYPE zorvik_service_last_heard_timestamp_seconds gauge
zorvik_service_last_heard_timestamp_seconds{name="FS1",type="0004",address="00000001:000000000001:0451"} 1765612800.250
zorvik_service_last_heard_timestamp_seconds{name="PRINTÉ",type="0047",address="0000000A:00000000000B:8060"} 1765612801.000
zorvik_service_last_heard_timestamp_seconds{name="OLD",type="0278",address="00000002:000000000002:4006"} 1765612000.500
# HELP zorvik_services Tracked services by state.
# TYPE zorvik_services gauge
zorvik_services{state="up"} 1
zorvik_services{state="down"} 1
zorvik_services{state="gone"} 1
# HELP zorvik_datagrams_total SAP datagrams received.
# TYPE zorvik_datagrams_total counter
zorvik_datagrams_total 12345678901
# HELP zorvik_kernel_drops_total Frames the kernel dropped before the capture took them.
# TYPE zorvik_kernel_drops_total counter
zorvik_kernel_drops_total 7
# HELP zorvik_services_untracked_total Announcements of new services not tracked because the service limit was reached.
# TYPE zorvik_services_untracked_total counter
zorvik_services_untracked_total 2
# HELP zorvik_transport_up Whether the network transport is open (1) or failed (0).
# TYPE zorvik_transport_up gauge
zorvik_transport_up 1
# HELP zorvik_build_info The monitor's version; always 1.
# TYPE zorvik_build_info gauge
zorvik_build_info{version="1.0.0.1"} 1
)");
}

// Every byte a name can hold (0x01 to 0xFF), alone between letters, plus the
// pairs that a careless escaper would merge: a backslash followed by n against
// a line feed, a backslash followed by a quote against a quote.
std::vector<std::string> HostileNames() {
    // Holds 255 single-byte names plus six escape traps, 261 in all, in this order.
    std::vector<std::string> names;
    for (int byte = 0x01; byte <= 0xFF; ++byte) {
        // The letters on both sides put the byte inside the value, away from the quotes that
        // delimit the label.
        names.push_back(std::string("A") + static_cast<char>(byte) + "Z");
    }
    // A literal backslash then n, which must read back as these two characters and not as a line
    // feed.
    names.push_back("A\\nZ");
    // A literal backslash then quote, which must not end the label value early.
    names.push_back("A\\\"Z");
    names.push_back("A\\\\Z");
    // A lone backslash and a lone quote sit right against both delimiting quotes.
    names.push_back("\\");
    names.push_back("\"");
    // An odd run of 47 backslashes, so a reader that pairs them up is left with one after the last
    // pair.
    names.push_back(std::string(47, '\\'));
    return names;
}

// Every service shares type, address, state and time, so only the name tells their series apart.
MetricsSnapshot HostileSnapshot() {
    MetricsSnapshot snapshot;
    for (const std::string& name : HostileNames()) {
        snapshot.services.push_back(
            Service(name, 0x0004, "00000001:000000000001:0451", 1, ServiceSnapshot::State::Up, 1.5));
    }
    // All 261 are Up, and the total agrees with the list.
    snapshot.servicesUp = snapshot.services.size();
    snapshot.version = "1.0.0.1";
    return snapshot;
}

// Reads back the value of the name label of each zorvik_service_up line, undoing the
// format's three escapes; an unknown escape fails the test.
std::vector<std::string> ReadNameLabels(const std::string& text) {
    std::vector<std::string> names;
    // The leading line feed makes the match start at the beginning of a sample line; HELP and TYPE
    // lines start with "#" and never match.
    const std::string start = "\nzorvik_service_up{name=\"";
    // Each new search starts one past the last match, so every sample line is visited once, in
    // text order.
    for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
        std::string value;
        std::size_t i = at + start.size();
        // The value ends at the first quote not consumed as part of an escape.
        for (; i < text.size() && text[i] != '"'; ++i) {
            // A raw line feed inside a value would split the sample line, so it fails the test
            // wherever it appears.
            if (text[i] == '\n') {
                ADD_FAILURE() << "raw line feed in a label value";
            }
            if (text[i] != '\\') {
                value += text[i];
                continue;
            }
            // Skips the backslash and takes the character after it; the loop's increment then
            // moves past that character.
            const char escaped = text[++i];
            if (escaped == 'n') {
                value += '\n';
            } else if (escaped == '\\' || escaped == '"') {
                value += escaped;
            } else {
                ADD_FAILURE() << "unknown escape \\" << escaped;
            }
        }
        // Names are collected in text order, which the caller matches index by index against the
        // snapshot's services.
        names.push_back(value);
    }
    return names;
}

// Expected values are the names converted from Windows-1252 to UTF-8, so bytes 0x80 to 0xFF come
// back in their UTF-8 form, not as the raw byte.
TEST(MetricsExposition, NameLabelsReadBackAsEveryByteOfTheName) {
    const MetricsSnapshot snapshot = HostileSnapshot();
    const std::vector<std::string> labels = ReadNameLabels(Render(snapshot));
    // Equal counts mean no name split its line in two or hid its line from the search.
    ASSERT_EQ(labels.size(), snapshot.services.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labels[i], tools::Windows1252ToUtf8(snapshot.services[i].name)) << "service " << i;
    }
    // Two names that differ in one byte are two series, never one written twice.
    EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size());
}

// Runs only where promtool is on the PATH; otherwise the test is skipped instead of failing.
TEST(MetricsExposition, PromtoolAcceptsNamesWithEveryByte) {
    // `command -v` exits non-zero when the program is not found.
    if (std::system("command -v promtool >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
    }
    // The process id in the name keeps concurrent test runs from writing the same file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("zorvik-exposition-" + std::to_string(getpid()) + ".txt");
    {
        // Binary mode writes the bytes as rendered. The enclosing block closes the stream,
        // flushing it before promtool reads the file.
        std::ofstream out(file, std::ios::binary);
        out << Render(HostileSnapshot());
    }
    // The file feeds promtool's standard input, and 2>&1 sends its error messages into the pipe so
    // they reach the assertion's message.
    const std::string command = "promtool check metrics < '" + file.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // Reads until end of file, which comes once promtool has exited and closed the pipe.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    // pclose waits for the shell and returns its status; zero means promtool accepted the text.
    const int status = pclose(pipe);
    // The file is removed before the checks, so a failing expectation leaves nothing behind.
    std::filesystem::remove(file);
    EXPECT_EQ(status, 0) << output;
    // promtool's lint findings would be printed; the exposition has none.
    EXPECT_EQ(output, "");
}

}  // namespace
