#pragma once

// What the capture helper, zorvik-capture, and the live transport that starts
// it agree on. The helper is the only program that holds the capture
// capability; it takes an interface name, writes the interface's IPX frames
// on standard output as a pcap stream, and says why it could not start by
// its exit status. Asked with SIGUSR1, it writes one statistics line on
// standard error.
//
// Its one power beyond listening: when its standard input is a pipe or a
// socket, each byte kQueryRequest read there asks it to send one SAP General
// Service Query on the interface it captures. The frame is its own, built
// from nothing the caller sends; other bytes are ignored; a query goes at
// most once per kQueryIntervalMs (a request in between waits for its turn,
// and requests waiting together are one). It sends nothing on `any`.

namespace ipx::capture_helper {

inline constexpr const char* kProgramName = "zorvik-capture";

// Exit statuses.
inline constexpr int kExitDone = 0;             // its reader went away
inline constexpr int kExitUsage = 2;            // anything but one interface name
inline constexpr int kExitNoPermission = 3;     // not allowed to capture: no CAP_NET_RAW
inline constexpr int kExitNoSuchInterface = 4;  // not a network interface (or one of libpcap's other devices)
inline constexpr int kExitInterfaceDown = 5;    // down at open, or went down or away later
inline constexpr int kExitCaptureFailed = 6;    // any other libpcap failure

// The statistics line: "stats received=R dropped=D\n", where dropped counts
// the frames the kernel dropped because its buffer was full.
inline constexpr const char* kStatsPrefix = "stats received=";

inline constexpr char kQueryRequest = 'Q';
inline constexpr int kQueryIntervalMs = 1000;

}  // namespace ipx::capture_helper
