#pragma once

// The end of a session reaches a desktop program as a signal: SIGTERM at
// logout or shutdown, SIGHUP when its terminal goes, SIGINT from Ctrl+C in
// the terminal that started it. Each becomes a close request, as File > Exit
// is: open modal boxes are dismissed (as Esc or their close box would), then
// the main window gets ID_APP_EXIT, so that a gathering run ends as it does on
// Close and the program ends normally, with exit code 0 and its files
// removed. A signal that was ignored when the program started (nohup) stays
// ignored.

namespace afx {

// Catches the signals; their requests are acted on once the application's
// event loop runs. Call once, as early as possible.
void CatchCloseSignals();
// Starts acting on them (and on any that came before); needs the application.
void ServeCloseSignals();

}  // namespace afx
