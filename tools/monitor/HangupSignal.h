#pragma once

#include <csignal>

namespace monitor {

// Turns SIGHUP into a request to reopen the events file (log rotation). Like
// tools::StopSignal, the signal stays blocked except while the program waits
// in ppoll() with a mask that lets it in (Allow() takes it out of a mask), so
// it never interrupts a write half way.
class HangupSignal {
public:
    HangupSignal();
    ~HangupSignal();
    HangupSignal(const HangupSignal&) = delete;
    HangupSignal& operator=(const HangupSignal&) = delete;

    // True once for each time SIGHUP came (several in a row count as one);
    // also takes one that waits while the program is busy.
    bool Take();
    static void Allow(sigset_t& mask) { sigdelset(&mask, SIGHUP); }

private:
    sigset_t m_previousMask{};
    struct sigaction m_previous {};
};

}  // namespace monitor
