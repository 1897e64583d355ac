#pragma once

#include <string>

#include "ipx/TolvSipx.h"
#include "tools/report/TransportTarget.h"

namespace report {

// "status 80000006 (capture file unreadable)", in the IPX library's words.
std::string DescribeStatus(TOLVSIPX_STATUS status);

// Why the SAP socket could not be opened on the transport, naming the file,
// interface or hub it is about, e.g. "cannot read the capture file x.pcap:
// No such file or directory (status 80000006)".
// detail: the transport's own words for it, if any (libpcap's, for a file it
// cannot take as a capture).
std::string DescribeOpenFailure(TOLVSIPX_STATUS status, const TransportTarget& transport,
                                const std::string& detail = {});

// Why gathering stopped part way: which call failed and with what status, or
// for a damaged capture its path and the reader's own words (detail), e.g.
// "cannot read the capture file x.pcap to its end: truncated dump file; ...
// (status 80000012)".
std::string DescribeRunFailure(TOLVSIPX_STATUS status, const char* step, const std::string& detail,
                               const TransportTarget& transport);

}  // namespace report
