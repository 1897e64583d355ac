#include "tools/monitor/EventFormat.h"

#include <cstdio>
#include <ctime>

#include "sap/SapDatagram.h"
#include "tools/common/JsonString.h"
#include "util/BigEndian.h"

namespace monitor {

namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;

std::string AddressText(const AddressBytes& address) {
    sap::SapEntry entry;
    for (int k = 0; k < 4; ++k)
        entry.network[k] = address[k];
    for (int k = 0; k < 6; ++k)
        entry.node[k] = address[4 + k];
    entry.socket = util::ReadBigEndian16(address.data() + 10);
    return sap::AddressText(entry);
}

void AppendHead(std::string& out, std::int64_t wallNs, const char* event) {
    out += "{\"time\":\"";
    out += TimeText(wallNs);
    out += "\",\"event\":\"";
    out += event;
    out += '"';
}

}  // namespace

std::string TimeText(std::int64_t wallNs) {
    std::int64_t seconds = wallNs / kNsPerSecond;
    std::int64_t ns = wallNs % kNsPerSecond;
    if (ns < 0) {
        ns += kNsPerSecond;
        --seconds;
    }
    const time_t when = static_cast<time_t>(seconds);
    tm parts{};
    gmtime_r(&when, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(ns / 1000000));
    return text;
}

std::string FormatServiceEvent(const ServiceEvent& event) {
    std::string out;
    out.reserve(192);
    AppendHead(out, event.wallNs, EventName(event.kind));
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
