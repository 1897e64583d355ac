#pragma once

// The capture helper started as its callers start it: its frames on a pipe,
// its messages on another, and (when asked) a socket on its standard input
// for query requests; optionally as another user, with a given environment.

#include <string>
#include <vector>

#include <sys/types.h>

namespace capturetest {

// A user id and group id with no entry in the user database: a throwaway
// user that belongs to no group of this system.
inline constexpr uid_t kOutsiderUid = 47011;
inline constexpr gid_t kOutsiderGid = 47011;

struct HelperOptions {
    std::string program;
    std::string interfaceName;
    bool asOutsider = false;               // run as kOutsiderUid, with no supplementary group
    std::vector<std::string> environment;  // the helper's whole environment
    bool requests = false;                 // a socket on its standard input (else /dev/null)
};

class HelperProcess {
public:
    explicit HelperProcess(const HelperOptions& options);
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // The pcap stream's header arrived: the capture is open.
    bool ReadHeader(int timeoutMs);
    // Writes bytes where the helper reads requests, without waiting; true when some went.
    bool Request(const std::string& bytes);
    // The exit status once it ended within timeoutMs; -1 (and killed) when it did not.
    int Wait(int timeoutMs);
    std::string Messages();

private:
    pid_t m_pid = -1;
    int m_frames = -1;
    int m_messages = -1;
    int m_requests = -1;
    int m_exitCode = -1;
};

// Reads one line of /proc/PID/status, e.g. "CapEff:\t0000000000000000"; "" when absent.
std::string StatusLine(pid_t pid, const std::string& key);

}  // namespace capturetest
