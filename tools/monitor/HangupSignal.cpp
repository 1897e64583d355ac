/*
 * Keeps SIGHUP blocked for the object's lifetime and records its arrival in a flag that Take reads
 * and clears. The destructor restores the handler and the mask that the constructor saved.
 */
#include "tools/monitor/HangupSignal.h"

namespace monitor {

namespace {

volatile std::sig_atomic_t g_hangup = 0;

void OnHangup(int) { g_hangup = 1; }

}  // namespace

HangupSignal::HangupSignal() {
    g_hangup = 0;
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGHUP);
    sigprocmask(SIG_BLOCK, &block, &m_previousMask);
    struct sigaction action {};
    action.sa_handler = OnHangup;
    sigemptyset(&action.sa_mask);
    sigaction(SIGHUP, &action, &m_previous);
}

HangupSignal::~HangupSignal() {
    sigaction(SIGHUP, &m_previous, nullptr);
    sigprocmask(SIG_SETMASK, &m_previousMask, nullptr);
}

bool HangupSignal::Take() {
    sigset_t hangup;
    sigemptyset(&hangup);
    sigaddset(&hangup, SIGHUP);
    const timespec now{};
    // A SIGHUP left pending while blocked is drained with a zero timeout, so it counts even when
    // the program never reached ppoll.
    while (sigtimedwait(&hangup, nullptr, &now) == SIGHUP)
        g_hangup = 1;
    if (!g_hangup)
        return false;
    g_hangup = 0;
    return true;
}

}  // namespace monitor
