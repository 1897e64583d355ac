#pragma once

// The window's gathering loop: the receiver feeding the service table inside
// the window's message loop (zorvik-report has its own, report::GatherForReport).

#include "gather/SapReceiver.h"

namespace ui {

enum class RunEnd {
    Stopped,  // the gathering flag was cleared
    Failed,   // a failure was reported and the flag cleared
    Quit,     // the application is ending; the owner is already gone
};

// One gathering run on the SAP socket, inside the caller's handler. Sets the
// flag at its start and runs until the flag is cleared or the quit message is
// seen, letting window messages and idle processing run after every datagram
// and while waiting for one. On the quit path neither the flag nor the scan
// is touched again: the window that owns them has been destroyed.
RunEnd RunWindowGathering(int& gathering, const gather::ScanDatagram& scan);

}  // namespace ui
