#pragma once

#include <csignal>

namespace tools {

// Turns SIGINT and SIGTERM into a flag. The signals stay blocked except while
// the program waits in ppoll() with WaitMask(), so a stop request can never
// slip in between checking the flag and going to sleep. A loop that may go
// long without waiting calls TakePending() now and then. A stop still
// waiting when the object goes is taken too, not left to kill the program.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool Requested() const;
    // Takes a stop signal that is waiting while the program is busy (the
    // signals are blocked outside ppoll()); true once a stop was requested.
    bool TakePending() const;
    int SignalNumber() const;
    const sigset_t* WaitMask() const { return &m_waitMask; }

private:
    sigset_t m_previousMask{};
    sigset_t m_waitMask{};
    struct sigaction m_previousInt {};
    struct sigaction m_previousTerm {};
};

}  // namespace tools
