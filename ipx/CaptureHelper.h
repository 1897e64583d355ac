#pragma once

// What the capture helper, zorvik-capture, and the live transport that starts
// it agree on. The helper is the only program that holds the capture
// capability; it takes an interface name, writes the interface's IPX frames
// on standard output as a pcap stream, and says why it could not start by
// its exit status. Asked with SIGUSR1, it writes one statistics line on
// standard error.

namespace ipx::capture_helper {

inline constexpr const char* kProgramName = "zorvik-capture";

// Exit statuses.
inline constexpr int kExitDone = 0;          // its reader went away
inline constexpr int kExitUsage = 2;         // anything but one interface name
inline constexpr int kExitNoPermission = 3;  // no CAP_NET_RAW
inline constexpr int kExitNoSuchInterface = 4;
inline constexpr int kExitInterfaceDown = 5;  // down at open, or went down or away later
inline constexpr int kExitCaptureFailed = 6;  // any other libpcap failure

// The statistics line: "stats received=R dropped=D\n", where dropped counts
// the frames the kernel dropped because its buffer was full.
inline constexpr const char* kStatsPrefix = "stats received=";

}  // namespace ipx::capture_helper
