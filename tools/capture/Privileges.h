#pragma once

// The capture helper's rights, from start to end. Installed with the capture
// capability on its file, or set-user-id root where file capabilities are not
// available, it holds more than it needs while it opens the interface:
//
// 1. ClearEnvironment, first of all: nothing a caller puts there reaches
//    libpcap or the libraries under it (a D-Bus address, a locale).
// 2. KeepOnlyCaptureRight, before libpcap is called: the process becomes its
//    caller again (user and group), and of every capability only CAP_NET_RAW
//    stays, effective.
// 3. DropCapabilities, once the capture is open: none is kept, and none can
//    be gained again (no new privileges).

namespace capture {

// Empties the environment and wipes the strings it held (envp: main's third
// argument), so that not even /proc shows them any more.
void ClearEnvironment(char** envp);

bool KeepOnlyCaptureRight();

bool DropCapabilities();

}  // namespace capture
