#include "tools/common/StopSignal.h"

namespace tools {

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int signal) { g_stopSignal = signal; }

}  // namespace

StopSignal::StopSignal() {
    g_stopSignal = 0;
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &m_previousMask);
    m_waitMask = m_previousMask;
    sigdelset(&m_waitMask, SIGINT);
    sigdelset(&m_waitMask, SIGTERM);

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_previousInt);
    sigaction(SIGTERM, &action, &m_previousTerm);
}

StopSignal::~StopSignal() {
    TakePending();
    sigaction(SIGINT, &m_previousInt, nullptr);
    sigaction(SIGTERM, &m_previousTerm, nullptr);
    sigprocmask(SIG_SETMASK, &m_previousMask, nullptr);
}

bool StopSignal::Requested() const { return g_stopSignal != 0; }

bool StopSignal::TakePending() const {
    if (g_stopSignal != 0)
        return true;
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    const timespec now{};
    const int signal = sigtimedwait(&stops, nullptr, &now);
    if (signal > 0)
        g_stopSignal = signal;
    return g_stopSignal != 0;
}

int StopSignal::SignalNumber() const { return g_stopSignal; }

}  // namespace tools
