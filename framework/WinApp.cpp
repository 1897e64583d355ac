#include "framework/WinApp.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

#include "framework/AfxRes.h"
#include "framework/CloseSignals.h"
#include "framework/CommonDialogs.h"
#include "framework/HandlerException.h"
#include "framework/HelpWindow.h"
#include "framework/MessageQueue.h"
#include "framework/Resources.h"

namespace {
CWinApp* g_app = nullptr;
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
    ON_COMMAND(ID_APP_EXIT, OnAppExit)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* pszAppName) {
    if (pszAppName != nullptr) {
        m_strAppName = pszAppName;
    }
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) {
        g_app = nullptr;
    }
}

CWinApp* AfxGetApp() { return g_app; }

const char* AfxGetAppName() {
    if (g_app == nullptr) {
        return "";
    }
    // Read once: string AFX_IDS_APP_TITLE of the program's resources, else the
    // executable's name without its extension.
    std::string& name = g_app->m_strAppName;
    if (name.empty() && !AfxLoadString(AFX_IDS_APP_TITLE, name)) {
        name = QFileInfo(QStringLiteral("/proc/self/exe"))
                   .symLinkTarget()
                   .section(QLatin1Char('/'), -1)
                   .section(QLatin1Char('.'), 0, 0)
                   .toStdString();
    }
    return name.c_str();
}

CWnd* AfxGetMainWnd() { return g_app != nullptr ? g_app->m_pMainWnd : nullptr; }

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return m_nExitCode; }

BOOL CWinApp::PumpMessage() {
    AfxMessage msg;
    if (!afx::TakeHeldMessage(msg)) {
        afx::ProcessEventsHeld(false);
        if (!afx::TakeHeldMessage(msg)) {
            return TRUE;
        }
    }
    if (msg.message == WM_QUIT) {
        m_nExitCode = static_cast<int>(msg.wParam);
        return FALSE;
    }
    afx::DispatchAfxMessage(msg);
    return TRUE;
}

BOOL CWinApp::OnIdle(LONG lCount) {
    if (lCount > 0) {
        return FALSE;
    }
    afx::NoteIdleForMenus();
    CWnd* main = m_pMainWnd;
    if (main != nullptr && main->IsWindowVisible()) {
        main->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
        main->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
    }
    return TRUE;
}

int CWinApp::Run() {
    for (;;) {
        for (LONG count = 0; !afx::HasQueuedMessages() && OnIdle(count); ++count) {
        }
        AfxWaitForMessageOrDescriptor(-1);
        do {
            if (!PumpMessage()) {
                return ExitInstance();
            }
        } while (afx::HasQueuedMessages());
    }
}

void CWinApp::OnAppExit() {
    if (m_pMainWnd != nullptr) {
        m_pMainWnd->SendMessage(WM_CLOSE);
    }
}

void CWinApp::OnHelp() {
    // The topic of the dialog in focus: its template number.
    // Where nothing has the keyboard focus (no window manager), the modal box
    // or else the active window stands in for it.
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) {
        focus = QApplication::activeModalWidget();
    }
    if (focus == nullptr) {
        focus = QApplication::activeWindow();
    }
    DWORD topic = m_nHelpDialogID;
    m_nHelpDialogID = 0;
    for (QWidget* w = focus; w != nullptr && topic == 0; w = w->parentWidget()) {
        if (CWnd* wnd = CWnd::FromWidget(w); wnd != nullptr && w->isWindow()) {
            topic = static_cast<DWORD>(wnd->GetDlgCtrlID());
        }
    }
    if (!WinHelp(HID_HELP_BASE + topic, HELP_CONTEXT)) {
        AfxMessageBox("Failed to launch help.", MB_OK | MB_ICONEXCLAMATION);
    }
}

BOOL CWinApp::WinHelp(DWORD dwData, UINT) {
    // The guide opens in the program's own help window: no browser needed.
    return afx::ShowHelpTopic(QString::fromLocal8Bit(m_strHelpPath.c_str()), dwData) ? TRUE : FALSE;
}

namespace {

// Qt's own event handlers (painting the list, timers) run framework code as
// well; an exception from there is caught here, the last place before Qt.
class CQtApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            AfxReportHandlerException();
            return false;
        }
    }
};

// The program's name as started, for the one line it writes when it cannot
// show a window at all.
std::string g_programName = "zorvik";

bool EnvironmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

[[noreturn]] void NoWindowSystem(const std::string& why) {
    std::fprintf(stderr, "%s: cannot open a window: %s\n", g_programName.c_str(), why.c_str());
    std::fflush(stderr);
    std::_Exit(kExitNoWindowSystem);
}

// While the window system is being opened, Qt's own complaints are held back;
// if it cannot be opened, Qt's fatal message (which would abort the process)
// becomes one line that says so.
std::vector<std::pair<QtMsgType, std::string>> g_heldMessages;

void HoldStartupMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
        const char* display =
            EnvironmentSet("DISPLAY") ? std::getenv("DISPLAY") : std::getenv("WAYLAND_DISPLAY");
        NoWindowSystem(display != nullptr ? std::string("cannot connect to the display ") + display
                                          : std::string("no usable window system"));
    }
    g_heldMessages.emplace_back(type, text.toStdString());
}

}  // namespace

int AfxWinMain(int argc, char** argv) {
    if (argc > 0 && argv[0] != nullptr && *argv[0] != '\0') {
        g_programName = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString();
    }
    afx::CatchCloseSignals();
    // Without a display there is no window to show: say so instead of letting
    // Qt abort. A platform chosen explicitly (offscreen, vnc...) is Qt's to check.
    if (!EnvironmentSet("QT_QPA_PLATFORM") && !EnvironmentSet("DISPLAY") &&
        !EnvironmentSet("WAYLAND_DISPLAY")) {
        NoWindowSystem("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    }
    // No command line is read: Qt gets only the program name.
    int qtArgc = argc > 0 ? 1 : 0;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    const QtMessageHandler previous = qInstallMessageHandler(HoldStartupMessage);
    CQtApplication qtApp(qtArgc, qtArgv);
    qInstallMessageHandler(previous);
    for (const auto& [type, text] : g_heldMessages) {
        qt_message_output(type, QMessageLogContext(), QString::fromStdString(text));
    }
    g_heldMessages.clear();
    afx::InstallQueue();
    afx::ServeCloseSignals();
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        return 0;
    }
    AfxGetAppName();
    BOOL started = FALSE;
    try {
        started = app->InitInstance();
    } catch (...) {
        AfxReportHandlerException();
    }
    if (!started) {
        app->ExitInstance();
        return 0;
    }
    for (;;) {
        try {
            app->Run();
            return 0;
        } catch (...) {
            AfxReportHandlerException();  // and the loop goes on
        }
    }
}

std::string AfxFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        out.assign(buffer.data(), static_cast<std::size_t>(n));
    }
    va_end(args);
    return out;
}
