#include "gather/GatheringRun.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <exception>

#include "framework/CommonDialogs.h"
#include "framework/WinApp.h"
#include "ipx/TolvSipx.h"
#include "ipx/TolvSipxStatus.h"
#include "sap/SapDatagram.h"

namespace gather {

namespace {

// The SAP socket in network byte order: bytes 0x04 0x52.
const std::uint8_t kSapSocketBytes[2] = {0x04, 0x52};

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
    int* pGathering;
    bool quit = false;
};

int PumpWhileOpening(int descriptor, int timeoutMs, void* context) {
    auto* wait = static_cast<OpenWait*>(context);
    if (!AfxIsMessagePending()) AfxWaitForMessageOrDescriptor(descriptor, timeoutMs);
    if (AfxIsMessagePending() && !PumpWaitingMessages()) {
        wait->quit = true;  // the window is gone: touch nothing of it again
        return 0;
    }
    return *wait->pGathering ? 1 : 0;
}

}  // namespace

RunEnd RunGathering(int& bGathering, const ScanBuffer& scan) {
    bGathering = 1;

    std::uint16_t socketNumber;
    static_assert(sizeof socketNumber == sizeof kSapSocketBytes);
    std::memcpy(&socketNumber, kSapSocketBytes, sizeof socketNumber);
    std::uint32_t socketHandle = 0;
    OpenWait wait{&bGathering};
    TolvSipxSetWaitHook(PumpWhileOpening, &wait);
    TOLVSIPX_STATUS status = TolvSipxOpenSocket(0, -1, &socketNumber, &socketHandle);
    TolvSipxSetWaitHook(nullptr, nullptr);
    if (wait.quit) {
        if (status >= 0) TolvSipxCloseSocket(socketHandle);
        return RunEnd::Quit;
    }
    if (status < 0 && !bGathering) return RunEnd::Stopped;  // stopped while the socket was opening
    if (status < 0) {
        ShowFailure("\nIPXOpenSocket: failed %04lx", status);
        bGathering = 0;
        return RunEnd::Failed;
    }

    TolvSipxControlBlock* block = nullptr;
    status = TolvSipxAllocControlBlock(4, 0, &block);
    if (status < 0) {
        ShowFailure("TolvSipxAllocControlBlock() returned %08lX", status);
        TolvSipxCloseSocket(socketHandle);
        bGathering = 0;
        return RunEnd::Failed;
    }

    std::array<std::uint8_t, sap::kReceiveBufferSize> buffer{};
    TolvSipxFragment fragment{buffer.data(), static_cast<std::uint32_t>(buffer.size())};
    block->socketHandle = socketHandle;
    block->reserved = 0;
    block->fragmentCount = 1;
    block->fragments = &fragment;

    // An exception from inside the run (a message box that found no memory)
    // is reported by the window's dispatch; the run still frees its block,
    // closes the socket and ends, so that Start works again afterwards.
    struct EndOnException {
        TolvSipxControlBlock* block;
        std::uint32_t socketHandle;
        int& bGathering;
        int pending = std::uncaught_exceptions();
        ~EndOnException() {
            if (std::uncaught_exceptions() <= pending) return;
            TolvSipxFreeControlBlock(block);
            TolvSipxCloseSocket(socketHandle);
            bGathering = 0;
        }
    } endOnException{block, socketHandle, bGathering};

    RunEnd end = RunEnd::Stopped;
    status = TolvSipxReceiveDatagram(block);
    if (status < 0) {
        ShowFailure("TolvSipxReceiveDatagram() returned %08lX", status);
        bGathering = 0;
        end = RunEnd::Failed;
    }
    const int descriptor = TolvSipxGetSocketDescriptor(socketHandle);

    while (end == RunEnd::Stopped && bGathering) {
        if (TolvSipxCheckCompletion(block) != 0) {
            // A transport that died (interface gone, hub gone) would otherwise
            // look like a quiet network for ever.
            status = TolvSipxGetSocketError(socketHandle);
            if (status < 0) {
                ShowFailure("Gathering stopped: the network failed with status %08lX", status);
                bGathering = 0;
                end = RunEnd::Failed;
                break;
            }
            // Nothing received yet: sleep until a datagram may have come or the
            // window has input, and let that input run, so that every command
            // works while the network is quiet.
            if (!AfxIsMessagePending()) AfxWaitForMessageOrDescriptor(descriptor);
            if (AfxIsMessagePending() && !PumpWaitingMessages()) end = RunEnd::Quit;
            continue;
        }
        // Only the entries that the datagram holds whole are looked at.
        std::uint32_t length = 0;
        if (TolvSipxGetReceivedLength(block, &length) == TOLVSIPX_STATUS_SUCCESS)
            sap::ClearCutSlots(buffer.data(), length);
        const auto* received = static_cast<const std::uint8_t*>(block->fragments[0].address);
        if (!scan(received)) {
            AfxMessageBox("Out of memory error - attempt to allocate space for item data failed!",
                          MB_OK | MB_ICONEXCLAMATION);
            bGathering = 0;
            end = RunEnd::Failed;
            break;
        }
        status = TolvSipxReceiveDatagram(block);
        if (status < 0) ShowFailure("Error %lX resubmitting\n", status);
        if (!PumpWaitingMessages()) end = RunEnd::Quit;
    }

    TolvSipxFreeControlBlock(block);
    TolvSipxCloseSocket(socketHandle);
    return end;
}

}  // namespace gather
