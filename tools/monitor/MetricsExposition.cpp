/*
 * Renders a MetricsSnapshot as Prometheus text: three per-service gauge families, then the counts
 * by state, the counters, the transport state and the build info. Each service's label set is
 * built once by ServiceLabels and sliced back out for every per-service family, so all of those
 * families list the services in snapshot order with identical labels. Every family opens with the
 * HELP and TYPE lines from AppendHelpAndType, and numbers are formatted with std::to_chars.
 */
#include "tools/monitor/MetricsExposition.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tools/common/OutputText.h"

namespace monitor {

namespace {

void AppendHelpAndType(std::string& out, std::string_view name, std::string_view help,
                       std::string_view type) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

template <typename Integer>
void AppendInteger(std::string& out, Integer value) {
    // 24 characters hold any 64-bit integer in decimal, up to 20 digits, so to_chars has room.
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), result.ptr);
}

// Seconds with millisecond precision, as the monitor's clocks give them.
void AppendSeconds(std::string& out, double seconds) {
    // Fixed notation with three decimals: 1700000000.5 becomes "1700000000.500".
    std::array<char, 48> digits{};
    const auto result =
        std::to_chars(digits.data(), digits.data() + digits.size(), seconds, std::chars_format::fixed, 3);
    out.append(digits.data(), result.ptr);
}

// Always four upper-case hex digits, zero padded: type 4 gives "0004", and 0x26B gives "026B".
void AppendTypeHex(std::string& out, std::uint16_t type) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += kHex[(type >> 12) & 0xF];
    out += kHex[(type >> 8) & 0xF];
    out += kHex[(type >> 4) & 0xF];
    out += kHex[type & 0xF];
}

// The label sets of all services, written once into one buffer and used by
// each per-service family.
struct ServiceLabels {
    std::string text;
    // ends[i] is the offset just past service i's label set in text; that set starts at the
    // previous end, or at 0 for the first service.
    std::vector<std::size_t> ends;

    explicit ServiceLabels(const MetricsSnapshot& snapshot) {
        text.reserve(snapshot.services.size() * 96);
        ends.reserve(snapshot.services.size());
        for (const ServiceSnapshot& service : snapshot.services) {
            text += "{name=\"";
            // The name is converted from Windows-1252 to UTF-8 before escaping, and the address is
            // escaped as it is.
            AppendLabelValue(tools::Windows1252ToUtf8(service.name), text);
            text += "\",type=\"";
            AppendTypeHex(text, service.type);
            text += "\",address=\"";
            AppendLabelValue(service.address, text);
            text += "\"}";
            ends.push_back(text.size());
        }
    }

    // Example: with ends {40, 85}, Of(1) is the 45 characters from offset 40 to 85.
    std::string_view Of(std::size_t index) const {
        const std::size_t begin = index == 0 ? 0 : ends[index - 1];
        return std::string_view(text).substr(begin, ends[index] - begin);
    }
};

// valueOf appends one service's value. With no services, the HELP and TYPE lines are still
// written.
template <typename ValueOf>
void AppendServiceFamily(std::string& out, const MetricsSnapshot& snapshot, const ServiceLabels& labels,
                         std::string_view name, std::string_view help, ValueOf valueOf) {
    AppendHelpAndType(out, name, help, "gauge");
    for (std::size_t i = 0; i < snapshot.services.size(); ++i) {
        out += name;
        out += labels.Of(i);
        out += ' ';
        valueOf(out, snapshot.services[i]);
        out += '\n';
    }
}

void AppendCounter(std::string& out, std::string_view name, std::string_view help, std::uint64_t value) {
    AppendHelpAndType(out, name, help, "counter");
    out += name;
    out += ' ';
    AppendInteger(out, value);
    out += '\n';
}

}  // namespace

// from marks the start of the run still waiting to be appended. For the text a"b: "a" goes in as a
// run, then backslash and quote, then "b" after the loop; a line feed becomes backslash n.
void AppendLabelValue(std::string_view utf8, std::string& out) {
    // Runs without a character to escape go in whole.
    std::size_t from = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c != '\\' && c != '"' && c != '\n') {
            continue;
        }
        out.append(utf8.substr(from, i - from));
        out += '\\';
        out += c == '\n' ? 'n' : c;
        from = i + 1;
    }
    out.append(utf8.substr(from));
}

void AppendExposition(const MetricsSnapshot& snapshot, std::string& out) {
    const ServiceLabels labels(snapshot);
    // Only a size hint: the labels appear once in each of the three per-service families, plus
    // room for the values and the fixed families.
    out.reserve(out.size() + labels.text.size() * 3 + snapshot.services.size() * 128 + 2048);

    AppendServiceFamily(out, snapshot, labels, "zorvik_service_up",
                        "Whether the service is up (1), or down or gone (0); kept at 0 while the monitor "
                        "remembers it.",
                        [](std::string& text, const ServiceSnapshot& service) {
                            // Any state other than Up writes 0, down and gone alike.
                            text += service.state == ServiceSnapshot::State::Up ? '1' : '0';
                        });
    AppendServiceFamily(
        out, snapshot, labels, "zorvik_service_hops",
        "Hops to the service in its last announcement (16 or more: going down).",
        [](std::string& text, const ServiceSnapshot& service) { AppendInteger(text, service.hops); });
    AppendServiceFamily(out, snapshot, labels, "zorvik_service_last_heard_timestamp_seconds",
                        "When the service was last announced, in seconds since the Unix epoch.",
                        [](std::string& text, const ServiceSnapshot& service) {
                            AppendSeconds(text, service.lastHeardUnixSeconds);
                        });

    AppendHelpAndType(out, "zorvik_services", "Tracked services by state.", "gauge");
    // All three state lines are always written, even when a count is zero.
    const std::array<std::pair<std::string_view, std::uint64_t>, 3> states = {{
        {"up", snapshot.servicesUp},
        {"down", snapshot.servicesDown},
        {"gone", snapshot.servicesGone},
    }};
    for (const auto& [state, count] : states) {
        out += "zorvik_services{state=\"";
        out += state;
        out += "\"} ";
        AppendInteger(out, count);
        out += '\n';
    }

    AppendCounter(out, "zorvik_datagrams_total", "SAP datagrams received.", snapshot.datagrams);
    AppendCounter(out, "zorvik_kernel_drops_total", "Frames the kernel dropped before the capture took them.",
                  snapshot.kernelDrops);
    AppendCounter(out, "zorvik_services_untracked_total",
                  "Announcements of new services not tracked because the service limit was reached.",
                  snapshot.untrackedServices);

    AppendHelpAndType(out, "zorvik_transport_up", "Whether the network transport is open (1) or failed (0).",
                      "gauge");
    out += "zorvik_transport_up ";
    out += snapshot.transportUp ? '1' : '0';
    out += '\n';

    AppendHelpAndType(out, "zorvik_build_info", "The monitor's version; always 1.", "gauge");
    out += "zorvik_build_info{version=\"";
    // The version is escaped like any other label value.
    AppendLabelValue(snapshot.version, out);
    out += "\"} 1\n";
}

}  // namespace monitor
