#pragma once

// The events file: JSON Lines, one object per event, names as UTF-8.
//
//   {"time":"2026-12-13T07:00:00.123Z","event":"up","name":"FS1","type":"0004",
//    "address":"00000001:000000000001:0451","hops":1}
//
// `changed` adds "previous_address" and "previous_hops"; `overflow` carries
// "max_services"; `transport_down` and `transport_up` carry "transport" and,
// for down, "status" (8 hex digits) and "reason".

#include <cstdint>
#include <string>
#include <string_view>

#include "ipx/TolvSipx.h"
#include "tools/monitor/ServiceTracker.h"

namespace monitor {

// RFC 3339 in UTC with milliseconds: "2026-12-13T07:00:00.123Z".
std::string TimeText(std::int64_t wallNs);

// One line, ending in a newline.
std::string FormatServiceEvent(const ServiceEvent& event);
std::string FormatTransportDown(std::int64_t wallNs, std::string_view transport, TOLVSIPX_STATUS status,
                                std::string_view reason);
std::string FormatTransportUp(std::int64_t wallNs, std::string_view transport);

}  // namespace monitor
