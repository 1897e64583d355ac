/*
 * Turns monitor events into single JSON Lines records. Every record starts with the same head,
 * written by AppendHead from TimeText and an event name, then appends the fields of its own kind
 * and ends with the closing brace and a newline. Service addresses are copied from their raw bytes
 * into a sap::SapEntry so that sap::AddressText prints them, and names and transport texts go
 * through the shared JSON string helpers.
 */
#include "tools/monitor/EventFormat.h"

#include <cstdio>
#include <ctime>

#include "sap/SapDatagram.h"
#include "tools/common/JsonString.h"
#include "util/BigEndian.h"

namespace monitor {

namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;

// Bytes 0 to 3 are the network, 4 to 9 the node and 10 to 11 the socket, read big-endian: bytes 04
// 51 at offsets 10 and 11 give socket 0x0451.
std::string AddressText(const AddressBytes& address) {
    sap::SapEntry entry;
    for (int k = 0; k < 4; ++k)
        entry.network[k] = address[k];
    for (int k = 0; k < 6; ++k)
        entry.node[k] = address[4 + k];
    entry.socket = util::ReadBigEndian16(address.data() + 10);
    return sap::AddressText(entry);
}

// Leaves the object open: each formatter appends its own fields and then the closing brace and
// newline. The event name is written without escaping.
void AppendHead(std::string& out, std::int64_t wallNs, const char* event) {
    out += "{\"time\":\"";
    out += TimeText(wallNs);
    out += "\",\"event\":\"";
    out += event;
    out += '"';
}

}  // namespace

std::string TimeText(std::int64_t wallNs) {
    // Division truncates toward zero, so a stamp before the epoch has a negative remainder; moving
    // one second into it fixes that: -1 ns gives seconds -1 and ns 999999999, which prints as
    // 23:59:59.999 of the day before the epoch.
    std::int64_t seconds = wallNs / kNsPerSecond;
    std::int64_t ns = wallNs % kNsPerSecond;
    if (ns < 0) {
        ns += kNsPerSecond;
        --seconds;
    }
    const time_t when = static_cast<time_t>(seconds);
    tm parts{};
    gmtime_r(&when, &parts);
    // Digit by digit: every event of a storm writes one (snprintf cost more
    // than the rest of the event together).
    std::string text = "0000-00-00T00:00:00.000Z";
    // Writes the value's last digits right to left, the last one at index end; higher digits
    // beyond the count are dropped, and missing ones stay as the template's zeros.
    const auto put = [&text](std::size_t end, long value, int digits) {
        for (int k = 0; k < digits; ++k, value /= 10)
            text[end - k] = static_cast<char>('0' + value % 10);
    };
    const long year = parts.tm_year + 1900L;
    // A year outside 0 to 9999 replaces the four template digits with its full decimal text, so
    // the fields after it move along by the difference in length.
    if (year < 0 || year > 9999)
        text = std::to_string(year) + text.substr(4);  // far off stamps stay readable
    else
        put(3, year, 4);
    // For a four-digit year the shift is 0 and the month lands at indices 5 and 6; year 10000
    // makes the text one longer, so every field moves right by 1.
    const std::size_t shift = text.size() - 24;
    put(shift + 6, parts.tm_mon + 1, 2);
    put(shift + 9, parts.tm_mday, 2);
    put(shift + 12, parts.tm_hour, 2);
    put(shift + 15, parts.tm_min, 2);
    put(shift + 18, parts.tm_sec, 2);
    // Milliseconds are truncated, not rounded: 123999999 ns prints as .123.
    put(shift + 22, static_cast<long>(ns / 1000000), 3);
    return text;
}

std::string FormatServiceEvent(const ServiceEvent& event) {
    std::string out;
    out.reserve(192);
    AppendHead(out, event.wallNs, EventName(event.kind));
    // An overflow event has no service fields: it carries only the limit and closes here.
    if (event.kind == ServiceEvent::Kind::Overflow) {
        out += ",\"max_services\":" + std::to_string(event.limit) + "}\n";
        return out;
    }
    out += ",\"name\":";
    tools::AppendJsonString(out, event.name);
    out += ",\"type\":\"";
    out += sap::TypeText(event.type);
    out += "\",\"address\":\"";
    out += AddressText(event.address);
    out += "\",\"hops\":";
    out += std::to_string(event.hops);
    // Only a changed event carries the previous address and hops next to the current ones.
    if (event.kind == ServiceEvent::Kind::Changed) {
        out += ",\"previous_address\":\"";
        out += AddressText(event.previousAddress);
        out += "\",\"previous_hops\":";
        out += std::to_string(event.previousHops);
    }
    out += "}\n";
    return out;
}

std::string FormatTransportDown(std::int64_t wallNs, std::string_view transport, TOLVSIPX_STATUS status,
                                std::string_view reason) {
    std::string out;
    AppendHead(out, wallNs, "transport_down");
    out += ",\"transport\":";
    tools::AppendJsonUtf8String(out, transport);
    char code[16];
    // Exactly eight upper-case hex digits, zero padded: status 5 becomes "00000005"; the 16-byte
    // buffer holds the eight digits and the terminator.
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(status));
    out += ",\"status\":\"";
    out += code;
    out += "\",\"reason\":";
    tools::AppendJsonUtf8String(out, reason);
    out += "}\n";
    return out;
}

std::string FormatTransportUp(std::int64_t wallNs, std::string_view transport) {
    std::string out;
    AppendHead(out, wallNs, "transport_up");
    out += ",\"transport\":";
    tools::AppendJsonUtf8String(out, transport);
    out += "}\n";
    return out;
}

}  // namespace monitor
