#pragma once

#include <cstdint>
#include <string>

#include "ipx/TolvSipx.h"

namespace report {

// What a TOLVSIPX value names, as the IPX library reads it: what the command
// needs to know before gathering (will the run end by itself?) and to name
// the file, interface or hub in its messages.
struct TransportTarget {
    std::int32_t kind = TOLVSIPX_TRANSPORT_LIVE;  // a TolvSipxTransportKind
    bool endsByItself = false;                    // a file: capture, read to its end
    std::string target = "any";                   // interface, capture path or hub host
    std::uint16_t port = 0;                       // the hub's port (dosbox:)
};

// false when setting names no transport (setting null or "": live capture on
// every interface).
bool DescribeTransport(const char* setting, TransportTarget& transport);

}  // namespace report
