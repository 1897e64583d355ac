/*
 * Creates, closes and drains the application's real main window as the application does, for
 * tests.
 */
#include "tests/support/MainWindowHarness.h"

#include <QCoreApplication>

#include "framework/WinApp.h"
#include "ui/ServiceListDialog.h"

CServiceListDialog* NewMainWindow() {
    auto* main = new CServiceListDialog;
    AfxGetApp()->m_pMainWnd = main;
    if (!main->Create()) {
        return nullptr;
    }
    return main;
}

void CloseMainWindow(CServiceListDialog* main, HWND handle) {
    // The handle, not the pointer, decides whether to destroy, since the window may already have
    // destroyed itself.
    if (CWnd::FromHandle(handle) != nullptr) {
        main->DestroyWindow();
    }
    DrainMessages();
}

void DrainMessages() {
    // Several rounds, so that work one queue posts to the other also gets run.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        while (AfxIsMessagePending() && AfxGetApp()->PumpMessage()) {
        }
    }
}
