#pragma once

#include "framework/Wnd.h"

class CServiceListDialog;

// The real main window for tests and timed runs: created as the application
// creates it (without the single-instance check, which a process passes once).
CServiceListDialog* NewMainWindow();

// Destroys the window unless it is gone already (handle from GetSafeHwnd()
// at creation), then drains everything it posted.
void CloseMainWindow(CServiceListDialog* main, HWND handle);

// Runs Qt's queue and the posted messages until both are quiet.
void DrainMessages();
