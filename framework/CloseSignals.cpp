#include "framework/CloseSignals.h"

#include <cerrno>
#include <csignal>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <fcntl.h>
#include <unistd.h>

#include "framework/AfxRes.h"
#include "framework/WinApp.h"

namespace afx {

namespace {

// The signal handler's only work: one byte into this pipe (async-signal-safe).
int g_signalPipe[2] = {-1, -1};

extern "C" void NoteCloseSignal(int) {
    const int saved = errno;
    const char byte = 1;
    const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    (void)written;  // a full pipe already holds a request
    errno = saved;
}

constexpr int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP};
// How long dismissed boxes may take to close before the program ends anyway.
constexpr int kDismissTries = 250;
constexpr int kDismissIntervalMs = 20;

void RequestClose(int triesLeft) {
    // A modal box runs a loop of its own inside the command that opened it;
    // the window must not go away under it. Dismiss it and come back once
    // that command has gone on.
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && triesLeft > 0) {
        modal->close();
        QTimer::singleShot(kDismissIntervalMs, qApp, [triesLeft] { RequestClose(triesLeft - 1); });
        return;
    }
    CWnd* main = AfxGetMainWnd();
    if (main != nullptr && main->GetSafeHwnd() != 0) {
        AfxPostMessage(main->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID_APP_EXIT), 0), 0);
    } else {
        AfxPostQuitMessage(0);
    }
}

}  // namespace

void CatchCloseSignals() {
    if (g_signalPipe[0] >= 0 || ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    for (const int number : kCloseSignals) {
        struct sigaction previous {};
        if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = NoteCloseSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(number, &action, nullptr);
    }
}

void ServeCloseSignals() {
    if (g_signalPipe[0] < 0 || qApp == nullptr) {
        return;
    }
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        RequestClose(kDismissTries);
    });
}

}  // namespace afx
