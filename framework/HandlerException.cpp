#include "framework/HandlerException.h"

#include <new>

#include "framework/CommonDialogs.h"

void AfxReportHandlerException() noexcept {
    const char* text = "An unexpected error occurred.";
    try {
        throw;
    } catch (const std::bad_alloc&) {
        text = "Out of memory.";
    } catch (...) {
    }
    try {
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    } catch (...) {
        // Not even the message box could be shown; the program still goes on.
    }
}
