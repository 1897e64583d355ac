#include "ui/WindowGathering.h"

#include <cstdio>
#include <exception>

#include "framework/CommonDialogs.h"
#include "framework/WinApp.h"

namespace ui {

namespace {

void ShowFailure(const char* format, TOLVSIPX_STATUS status) {
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<unsigned long>(static_cast<std::uint32_t>(status)));
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

// Lets every waiting window message run, then the idle processing. False when
// the quit message was met: it is posted again for the outer loops.
bool PumpWaitingMessages() {
    CWinApp* app = AfxGetApp();
    while (AfxIsMessagePending()) {
        if (!app->PumpMessage()) {
            AfxPostQuitMessage(0);
            return false;
        }
    }
    for (LONG idleCount = 0; app->OnIdle(idleCount); ++idleCount) {
    }
    return true;
}

// While the socket is being opened (a DOSBox hub's answer can take seconds),
// the window goes on handling its messages; Stop and Close end the wait.
struct OpenWait {
    int* gathering;
    bool quit = false;
};

int PumpWhileOpening(int descriptor, int timeoutMs, void* context) {
    auto* wait = static_cast<OpenWait*>(context);
    if (!AfxIsMessagePending())
        AfxWaitForMessageOrDescriptor(descriptor, timeoutMs);
    if (AfxIsMessagePending() && !PumpWaitingMessages()) {
        wait->quit = true;  // the window is gone: touch nothing of it again
        return 0;
    }
    return *wait->gathering ? 1 : 0;
}

const char* OpenFailureFormat(gather::SapReceiver::Step step) {
    switch (step) {
    case gather::SapReceiver::Step::Open:
        return "\nIPXOpenSocket: failed %04lx";
    case gather::SapReceiver::Step::Allocate:
        return "TolvSipxAllocControlBlock() returned %08lX";
    default:
        return "TolvSipxReceiveDatagram() returned %08lX";
    }
}

}  // namespace

RunEnd RunWindowGathering(int& gathering, const gather::ScanDatagram& scan) {
    gathering = 1;

    // An exception from inside the run (a message box that found no memory)
    // is reported by the window's dispatch; the receiver still frees its
    // block and closes the socket as it goes, and the run ends, so that Start
    // works again afterwards.
    struct EndOnException {
        int& gathering;
        int pending = std::uncaught_exceptions();
        ~EndOnException() {
            if (std::uncaught_exceptions() > pending)
                gathering = 0;
        }
    } endOnException{gathering};

    gather::SapReceiver receiver;
    OpenWait wait{&gathering};
    const bool opened = receiver.Open(PumpWhileOpening, &wait);
    if (wait.quit)
        return RunEnd::Quit;  // the window is gone: touch nothing of it again
    if (!opened) {
        const gather::SapReceiver::Failure& failure = receiver.LastFailure();
        if (failure.step == gather::SapReceiver::Step::Open && !gathering)
            return RunEnd::Stopped;  // stopped while the socket was opening
        ShowFailure(OpenFailureFormat(failure.step), failure.status);
        gathering = 0;
        return RunEnd::Failed;
    }

    RunEnd end = RunEnd::Stopped;
    // `end` first: on the quit path the window that owns the flag is gone.
    while (end == RunEnd::Stopped && gathering) {
        switch (receiver.Next()) {
        case gather::SapReceiver::Received::Datagram:
            if (!scan(receiver.Datagram())) {
                AfxMessageBox("Out of memory error - attempt to allocate space for item data failed!",
                              MB_OK | MB_ICONEXCLAMATION);
                gathering = 0;
                end = RunEnd::Failed;
                break;
            }
            // The receive goes out again before the window's messages run: a
            // failure to post it is said even when a Stop waits among them.
            if (!receiver.Repost())
                ShowFailure("Error %lX resubmitting\n", receiver.LastFailure().status);
            if (!PumpWaitingMessages())
                end = RunEnd::Quit;
            break;
        case gather::SapReceiver::Received::Failed:
            if (receiver.LastFailure().step == gather::SapReceiver::Step::Repost) {
                // The datagram is still there; the run goes on.
                ShowFailure("Error %lX resubmitting\n", receiver.LastFailure().status);
                break;
            }
            ShowFailure("Gathering stopped: the network failed with status %08lX",
                        receiver.LastFailure().status);
            gathering = 0;
            end = RunEnd::Failed;
            break;
        case gather::SapReceiver::Received::Pending:
        case gather::SapReceiver::Received::Ended:
            // Nothing received yet: sleep until a datagram may have come or
            // the window has input, and let that input run, so that every
            // command works while the network is quiet. After the end of a
            // capture the descriptor stays quiet: the window sleeps until Stop.
            if (!AfxIsMessagePending())
                AfxWaitForMessageOrDescriptor(receiver.Descriptor());
            if (AfxIsMessagePending() && !PumpWaitingMessages())
                end = RunEnd::Quit;
            break;
        }
    }
    return end;
}

}  // namespace ui
