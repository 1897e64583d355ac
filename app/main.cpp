/*
 * Starts the monitor: a single --version or --help argument is answered on standard output and the
 * program exits; anything else goes to the framework's AfxWinMain with argc and argv unchanged.
 * theApp is built during static initialization, so its constructor has run before either path is
 * taken.
 */
#include <cstdio>
#include <cstring>

#include "app/MonitorApp.h"

CMonitorApp theApp;

namespace {

// The program reads no command line, but a person who asks for its version or
// its help gets an answer on the terminal, with or without a display, instead
// of a window.
bool AnswerInformationRequest(int argc, char** argv) {
    // Only exactly one argument is looked at: no arguments, or --help with anything after it,
    // falls through to the window.
    if (argc != 2) {
        return false;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::fputs("zorvik " ZORVIK_VERSION
                   "\n"
                   "Copyright (c) The Zorvik developers\n"
                   "License: MIT <https://opensource.org/licenses/MIT>\n"
                   "This is free software: you are free to change and redistribute it.\n"
                   "There is NO WARRANTY, to the extent permitted by law.\n",
                   stdout);
        return true;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(
            "Usage: zorvik\n"
            "       TOLVSIPX=TRANSPORT zorvik\n"
            "Lists the services advertised on an IPX network in a window. The network is\n"
            "chosen with TOLVSIPX: eth:IFNAME or eth:any (the default), file:CAPTURE,\n"
            "replay:CAPTURE or dosbox:HOST[:PORT]. One window per network: starting it\n"
            "again on the same network brings that window to the front.\n"
            "zorvik-open FILE opens a capture, zorvik-open --demo a demo network.\n"
            "\n"
            "  --help      show this help and exit\n"
            "  --version   show the version and license and exit\n"
            "\n"
            "F1 in the window opens the help guide; see also man zorvik.\n",
            stdout);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (AnswerInformationRequest(argc, argv)) {
        // fputs errors are only seen here: the status is 1 when flushing stdout fails or its error
        // flag is set, and 0 otherwise.
        return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
    }
    return AfxWinMain(argc, argv);
}
