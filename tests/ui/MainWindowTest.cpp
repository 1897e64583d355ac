/*
 * Drives the main service-list window through one global application object. Each MainWindow test
 * builds a fresh window in SetUp and closes it in TearDown. The tests check headings, toolbar
 * order, layout in dialog units, status-bar prompts for menus, bar toggles, centring, the ways the
 * window ends, F1 help and the single-instance socket. Idle runs the application's idle work, and
 * that work is what refreshes the count pane. Some tests start the built program as a child
 * process with its own environment. The Startup and HelpGuide tests need no window.
 */
#include <ostream>
#include <string>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/MonitorApp.h"
#include "framework/DialogFont.h"
#include "framework/HelpWindow.h"
#include "framework/MessageQueue.h"
#include "framework/Resources.h"
#include "tests/support/MainWindowHarness.h"
#include "ui/ServiceListDialog.h"
#include "ui/res/resource.h"

// Shared by every test in the process. Values a test sets on it, such as m_strHelpPath, stay set
// for the tests that follow.
CMonitorApp theApp;

// Failures show texts as text.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// A loop that really waits, so that an open menu is "waiting for input".
void WaitingLoop(int ms) {
    // Unlike a single processEvents call, this blocks for the given time. Timers inside the code
    // under test, such as a menu's delayed prompt, can therefore fire.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void Idle() {
    QCoreApplication::processEvents();
    // OnIdle is called with a growing count until it returns zero, as a message loop's idle phase
    // would call it; the empty body is intended.
    for (LONG n = 0; theApp.OnIdle(n); ++n) {
    }
}

// The bars the checks look at.
struct Probe {
    static CDialogStatusBar& Status(CServiceListDialog* d) { return d->StatusBar(); }
    static CDialogToolBar& Tool(CServiceListDialog* d) { return d->ToolBar(); }
};

// hMain is kept next to the pointer because several tests destroy the window themselves. They then
// check through CWnd::FromHandle that the handle no longer maps to a window.
struct MainWindow : testing::Test {
    void SetUp() override {
        // InitInstance without its single-instance check, which a process
        // passes once (see SecondStart below).
        main = NewMainWindow();
        ASSERT_NE(main, nullptr);
        hMain = main->GetSafeHwnd();
    }
    void TearDown() override { CloseMainWindow(main, hMain); }
    // Pane 0 holds the menu prompt, or "Ready" when no prompt is shown.
    std::string Message() { return Probe::Status(main).GetPaneText(0); }
    // Popups are taken by position in the menu bar; the tests below use 0 as the file menu and 2
    // as the view menu.
    QMenu* Popup(int index) { return main->GetWidget()->findChild<QMenuBar*>()->actions().at(index)->menu(); }
    CServiceListDialog* main = nullptr;
    HWND hMain = 0;
};

}  // namespace

TEST_F(MainWindow, StartsWithHeadersToolbarReadyAndCountAfterIdle) {
    auto* view = static_cast<QTreeView*>(main->m_listServices.GetWidget());
    const char* headings[] = {"Service Name", "Type", "Network Address - Net:Node:Socket", "Hops"};
    // Expected widths are in pixels, as the tree view reports them.
    const int widths[] = {185, 46, 190, 49};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(main->m_listServices.GetColumnHeading(i), headings[i]);
        EXPECT_EQ(view->columnWidth(i), widths[i]);
    }
    EXPECT_EQ(main->m_listServices.GetItemCount(), 0);
    EXPECT_EQ(main->GetWidget()->windowTitle(), "Zorvik");
    EXPECT_EQ(main->m_bGathering, 0);
    EXPECT_EQ(Message(), "Ready");
    // The count pane shows "0000" until the first idle pass writes the real count.
    EXPECT_EQ(Probe::Status(main).GetPaneText(1), "0000");
    Idle();
    EXPECT_EQ(Probe::Status(main).GetPaneText(1), "0");
    CDialogToolBar& tb = Probe::Tool(main);
    // Zero entries are separators. The ten entries must match the toolbar button for button.
    const UINT order[] = {ID_APP_EXIT,       0, ID_SAVE_LIST,  0, ID_START_GATHERING,
                          ID_STOP_GATHERING, 0, ID_CLEAR_LIST, 0, ID_SHOW_ABOUT};
    ASSERT_EQ(tb.GetButtonCount(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(tb.GetItemID(i), order[i]);
        if (order[i] != 0) {
            EXPECT_TRUE(tb.IsButtonEnabled(i)) << i;  // every command has a handler
        }
    }
    // When the environment variable names a file, a picture of the window is saved there;
    // otherwise the test has no side effect.
    if (const char* shot = std::getenv("ZORVIK_SCREENSHOT")) {
        main->GetWidget()->grab().save(QString::fromLocal8Bit(shot));
    }
}

TEST_F(MainWindow, LayoutLowersTheListByTheToolbarAndGrowsByBothBars) {
    CRect list;
    main->m_listServices.GetWindowRect(&list);
    main->ScreenToClient(&list);
    // The list's rectangle in the template, in dialog units: left 7, top 3, width 316, height 213.
    // On screen it must sit lower by exactly the toolbar's height.
    CRect templ{7, 3, 7 + 316, 3 + 213};
    main->MapDialogRect(&templ);
    const int toolbar = Probe::Tool(main).CalcFixedHeight();
    EXPECT_EQ(list.left, templ.left);
    EXPECT_EQ(list.top, templ.top + toolbar);
    CRect client;
    main->GetClientRect(&client);
    // The whole template is 330 by 223 dialog units. The client area is as wide as that and taller
    // by both bars.
    CRect whole{0, 0, 330, 223};
    main->MapDialogRect(&whole);
    EXPECT_EQ(client.Width(), whole.Width());
    EXPECT_EQ(client.Height(), whole.Height() + toolbar + Probe::Status(main).CalcFixedHeight());
    // The bars sit at the client edges, full width.
    CRect status;
    Probe::Status(main).GetWindowRect(&status);
    main->ScreenToClient(&status);
    EXPECT_EQ(status,
              (CRect{0, client.bottom - Probe::Status(main).CalcFixedHeight(), client.right, client.bottom}));
    CRect tool;
    Probe::Tool(main).GetWindowRect(&tool);
    main->ScreenToClient(&tool);
    EXPECT_EQ(tool, (CRect{0, 0, client.right, toolbar}));
}

// The template's "MS Sans Serif" is not installed here: its stand-in has the
// same 6 x 13 base units, so the window has the size it was designed with.
TEST_F(MainWindow, ClientSizeFollowsFromTheTemplateAndTheDialogFace) {
    const QFont font = main->GetWidget()->font();
    EXPECT_EQ(QFontInfo(font).family(), "DejaVu Sans Condensed");
    // One horizontal dialog unit is a quarter of cx and one vertical unit an eighth of cy, so 6 by
    // 13 base units give the pixel sizes checked below.
    const AfxBaseUnits units = AfxGetDialogBaseUnits(font);
    EXPECT_EQ(units.cx, 6);
    EXPECT_EQ(units.cy, 13);
    CRect client;
    main->GetClientRect(&client);
    // 330 * 6 / 4 is 495 pixels wide. 223 * 13 / 8 is 2899 / 8, which truncates to 362 pixels high
    // before the bars are added.
    EXPECT_EQ(client.Width(), 330 * 6 / 4);
    EXPECT_EQ(client.Height(),
              223 * 13 / 8 + Probe::Tool(main).CalcFixedHeight() + Probe::Status(main).CalcFixedHeight());
    EXPECT_EQ(main->m_listServices.GetWidget()->width(), 316 * 6 / 4);
}

// Every text of the templates fits its control, and every heading its column.
TEST_F(MainWindow, TextsFitTheirControlsInTheDialogFace) {
    // Each template is measured in its own font. Only Static controls with a text are checked,
    // each against its width cx converted as cx * base / 4.
    for (UINT id : {IDD_MAIN, IDD_ABOUT}) {
        const AfxDialogResource* t = AfxFindDialog(id);
        ASSERT_NE(t, nullptr);
        const QFont font = AfxDialogFont(t->fontFace, t->pointSize);
        const QFontMetrics fm(font);
        const AfxBaseUnits units = AfxGetDialogBaseUnits(font);
        for (int i = 0; i < t->count; ++i) {
            const AfxDialogItemResource& item = t->items[i];
            if (item.text != nullptr && std::string(item.className) == "Static") {
                EXPECT_LE(fm.horizontalAdvance(QString::fromLatin1(item.text)), item.cx * units.cx / 4)
                    << item.text;
            }
        }
    }
    auto* view = static_cast<QTreeView*>(main->m_listServices.GetWidget());
    // The header margin applies on both sides of a heading, so it is counted twice.
    const int margin = 2 * view->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view->header());
    const QFontMetrics headerMetrics(view->header()->font());
    for (int i = 0; i < 4; ++i) {
        const QString heading = QString::fromStdString(main->m_listServices.GetColumnHeading(i));
        EXPECT_LE(headerMetrics.horizontalAdvance(heading) + margin, view->columnWidth(i))
            << heading.toStdString();
    }
}

TEST_F(MainWindow, SavePromptShowsOnlyOnceTheMenuWaitsAndReadyWhenItCloses) {
    QMenu* file = Popup(0);
    file->popup(QPoint(0, 0));
    // Highlighting the first action makes the menu select its command without triggering it.
    file->setActiveAction(file->actions().at(0));
    QCoreApplication::processEvents();
    // The prompt id is recorded at once, but the status text stays "Ready" until the loop actually
    // waits for input.
    EXPECT_EQ(main->m_nIDPromptPending, static_cast<UINT>(ID_SAVE_LIST));
    EXPECT_EQ(Message(), "Ready");
    // processEvents alone would not wait, so the prompt text would not appear yet.
    WaitingLoop(30);
    EXPECT_EQ(Message(), "Save SAP data to file");
    file->hide();
    // Hiding the popup must bring back the idle message.
    QCoreApplication::processEvents();
    EXPECT_EQ(Message(), "Ready");
}

TEST_F(MainWindow, PromptRulesAndSetPromptResults) {
    struct Case {
        UINT id, flags, pending;
    };
    // Each case is an id with menu flags and the pending prompt expected after OnMenuSelect. Ids
    // 0xF060 and 0xF000 become another id, while 0xF1F0 and 0xEFFF stay as they are. A popup, a
    // separator or id 0 clears the pending prompt. An ordinary id such as 1009 is kept.
    const Case cases[] = {{0xF060, 0, 0xEF06}, {0xF000, 0, 0xEF00}, {0xF1F0, 0, 0xF1F0},
                          {0xEFFF, 0, 0xEFFF}, {1009, MF_POPUP, 0}, {1009, MF_SEPARATOR, 0},
                          {0, 0, 0},           {1009, 0, 1009}};
    for (const Case& c : cases) {
        main->OnMenuSelect(c.id, c.flags, nullptr);
        EXPECT_EQ(main->m_nIDPromptPending, c.pending) << std::hex << c.id;
    }
    // Each OnSetPrompt call returns the id that the call before it set. The first call returns the
    // idle message id, since "Ready" was showing. Id 0 and an id without a string both leave the
    // text as it was.
    EXPECT_EQ(main->OnSetPrompt(1009, 0), AFX_IDS_IDLEMESSAGE);
    EXPECT_EQ(main->OnSetPrompt(0, 0), 1009);  // no text change
    EXPECT_EQ(Message(), "Save SAP data to file");
    EXPECT_EQ(main->OnSetPrompt(0xEF06, 0), 0);  // no such string: text stays
    EXPECT_EQ(Message(), "Save SAP data to file");
    EXPECT_EQ(main->OnSetPrompt(0xEF06, 0), 0xEF06);
}

TEST_F(MainWindow, ViewTogglesHideBarsInPlaceAndCheckMarksFollow) {
    QMenu* view = Popup(2);
    CDialogToolBar& tb = Probe::Tool(main);
    const QRect before = tb.GetWidget()->geometry();
    // Emitting aboutToShow runs the check-mark update without opening the menu. Action 1 is the
    // toolbar toggle and action 0 the status bar toggle.
    emit view->aboutToShow();
    EXPECT_TRUE(view->actions().at(1)->isChecked());
    main->SendMessage(WM_COMMAND, ID_VIEW_TOOLBAR);
    EXPECT_FALSE(tb.IsWindowVisible());
    emit view->aboutToShow();
    EXPECT_FALSE(view->actions().at(1)->isChecked());
    EXPECT_TRUE(view->actions().at(0)->isChecked());
    main->SendMessage(WM_COMMAND, ID_VIEW_TOOLBAR);
    // A bar shown again keeps its old geometry, so hiding it did not move it.
    EXPECT_EQ(tb.GetWidget()->geometry(), before);
}

TEST_F(MainWindow, HiddenStatusBarIsNotUpdatedAndCatchesUpWhenShown) {
    Idle();
    ASSERT_EQ(Probe::Status(main).GetPaneText(1), "0");
    main->SendMessage(WM_COMMAND, ID_VIEW_STATUS_BAR);
    ASSERT_FALSE(Probe::Status(main).IsWindowVisible());
    // The count is set directly. The hidden pane must keep "0" through an idle pass and show "5"
    // only after it is visible again.
    main->m_nServiceCount = 5;
    Idle();
    EXPECT_EQ(Probe::Status(main).GetPaneText(1), "0");
    main->SendMessage(WM_COMMAND, ID_VIEW_STATUS_BAR);
    Idle();
    EXPECT_EQ(Probe::Status(main).GetPaneText(1), "5");
    main->m_nServiceCount = 0;
}

TEST_F(MainWindow, CentredOnTheWorkAreaAndTheAboutBoxOverTheWindow) {
    QWidget* window = main->GetWidget();
    const QPoint workCentre = window->screen()->availableGeometry().center();
    const QPoint windowCentre = window->frameGeometry().center();
    // A manhattan distance of 2 pixels leaves room for rounding when the window is centred.
    EXPECT_LE((windowCentre - workCentre).manhattanLength(), 2)
        << windowCentre.x() << "," << windowCentre.y();

    // Moved off the screen's centre, so that centred over the window is not
    // centred on the screen by chance.
    window->move(10, 20);
    const QPoint movedCentre = window->frameGeometry().center();
    ASSERT_GT((movedCentre - workCentre).manhattanLength(), 50);
    QPoint boxCentre;
    // A zero timer fires inside the modal loop that SendMessage enters for the About box. There it
    // records the box's centre and closes the box with Escape, so SendMessage returns. An ASSERT
    // in the lambda only leaves the lambda.
    QTimer::singleShot(0, [&boxCentre] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        boxCentre = box->frameGeometry().center();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    main->SendMessage(WM_COMMAND, ID_SHOW_ABOUT);
    EXPECT_LE((boxCentre - movedCentre).manhattanLength(), 2) << boxCentre.x() << "," << boxCentre.y();
}

TEST_F(MainWindow, EscapeEndsTheApplicationWithoutClose) {
    QTest::keyClick(main->m_listServices.GetWidget(), Qt::Key_Escape);
    // The first pump handles the cancel that destroys the window and returns true. The second
    // finds the quit message and returns false.
    EXPECT_TRUE(theApp.PumpMessage());  // IDCANCEL destroys the window
    EXPECT_EQ(CWnd::FromHandle(hMain), nullptr);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    EXPECT_FALSE(theApp.PumpMessage());  // the quit message
}

TEST_F(MainWindow, ExitCommandClosesAndTheLoopEndsWithZero) {
    main->PostMessage(WM_COMMAND, ID_APP_EXIT);
    // The posted exit command closes the window, so Run ends its loop and returns 0.
    EXPECT_EQ(theApp.Run(), 0);
    EXPECT_EQ(CWnd::FromHandle(hMain), nullptr);
}

TEST_F(MainWindow, AboutBoxIsModalAndClosesOnEsc) {
    QTimer::singleShot(0, [] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "About Zorvik");
        QTest::keyClick(box, Qt::Key_Escape);
    });
    main->SendMessage(WM_COMMAND, ID_SHOW_ABOUT);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainWindow, SecondStartBringsTheFirstToTheFrontAndEndsWithZero) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // The runtime folder points into a temporary folder, so the socket that IsFirstInstance claims
    // is private to this test.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    ASSERT_TRUE(IsFirstInstance());
    main->GetWidget()->showMinimized();
    ASSERT_TRUE(main->GetWidget()->isMinimized());

    QProcess second;  // a real second start of the program
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(ZORVIK_EXE, QStringList());
    QElapsedTimer clock;
    clock.start();
    // The test polls for up to 15 seconds with WaitingLoop instead of blocking. This process's
    // event loop keeps turning, so the window can act on the second start's request.
    while (second.state() != QProcess::NotRunning && clock.elapsed() < 15000) {
        WaitingLoop(10);
    }
    WaitingLoop(50);  // the request is read once the second start has gone
    ASSERT_EQ(second.state(), QProcess::NotRunning);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(main->GetWidget()->isMinimized());
    // Unset so that later code does not look in a folder about to be removed.
    qunsetenv("XDG_RUNTIME_DIR");
}

// Connects to the instance socket, sends bytes and closes; as uid when given
// (a forked child that changes user first). True when the bytes were sent.
bool SendToInstance(const std::string& path, const std::string& bytes, uid_t uid = static_cast<uid_t>(-1)) {
    // The address is zeroed first, and at most sizeof sun_path - 1 bytes are copied, so the path
    // always ends in a terminator. The result is true only when the connect succeeds and the whole
    // buffer is written in one write.
    const auto send = [&path, &bytes] {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool sent = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                          ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        if (fd >= 0) {
            ::close(fd);
        }
        return sent;
    };
    // The default uid of -1 means the send runs as the current user, in this process.
    if (uid == static_cast<uid_t>(-1)) {
        return send();
    }
    // Only the forked child drops its identity. The group is set before the user because after
    // setuid the child could no longer change its group. The group number is the same as the uid.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(::setgid(uid) == 0 && ::setuid(uid) == 0 && send() ? 0 : 1);
    }
    int status = 0;
    // True only when the child exited normally with status 0, meaning every step in it succeeded.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

TEST_F(MainWindow, InstanceSocketActsOnlyOnTheOwnersActivationRequest) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    ASSERT_TRUE(IsFirstInstance());
    // The variable is unset right away: the socket already exists and later steps find it by
    // listing the folder.
    qunsetenv("XDG_RUNTIME_DIR");
    // QDir::System is needed for sockets to be listed at all. Exactly one socket with mode 0600 is
    // expected.
    const QStringList sockets = QDir(runtime.path()).entryList({"zorvik-*.sock"}, QDir::System);
    ASSERT_EQ(sockets.size(), 1) << sockets.join(' ').toStdString();
    const std::string path = runtime.filePath(sockets.front()).toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    main->GetWidget()->showMinimized();

    const std::string request = "ZORVIK-ACTIVATE\n";
    // Only the exact line counts. These must all be ignored: empty input, other text, the request
    // without its newline, the request with bytes after it, lower case, and 4096 bytes.
    const std::string others[] = {
        "", "hello\n", "ZORVIK-ACTIVATE", request + "and more", "zorvik-activate\n", std::string(4096, 'A')};
    for (const std::string& bytes : others) {
        // The bytes always get through; what matters is that the window stays minimized.
        EXPECT_TRUE(SendToInstance(path, bytes));
        WaitingLoop(30);
        EXPECT_TRUE(main->GetWidget()->isMinimized()) << "acted on \"" << bytes.substr(0, 20) << "\"";
    }

    // Another user: the folder and the socket keep it out, and were they
    // opened up, the peer's credentials still would.
    if (::geteuid() == 0) {
        // Only root can switch the child to another uid. The first send fails on the folder and
        // socket permissions. Once these are opened, the send succeeds but must still be ignored.
        // The folder is set back to 0700 afterwards; the socket stays at 0666.
        const uid_t nobody = 65534;
        EXPECT_FALSE(SendToInstance(path, request, nobody));
        ::chmod(runtime.path().toLocal8Bit().constData(), 0777);
        ::chmod(path.c_str(), 0666);
        EXPECT_TRUE(SendToInstance(path, request, nobody));
        WaitingLoop(30);
        EXPECT_TRUE(main->GetWidget()->isMinimized()) << "acted on another user's request";
        ::chmod(runtime.path().toLocal8Bit().constData(), 0700);
    }

    // The request itself still works after all that.
    EXPECT_TRUE(SendToInstance(path, request));
    // The exact request from the owner must still restore the window.
    WaitingLoop(50);
    EXPECT_FALSE(main->GetWidget()->isMinimized());
}

TEST_F(MainWindow, F1WithoutTheGuideSaysHelpFailed) {
    QTemporaryDir dir;
    // Without a desktop here, a missing guide is the failure that can be made.
    theApp.m_strHelpPath = dir.filePath("missing.html").toStdString();
    QString text;
    // The message box runs its own modal loop inside PumpMessage, so a 5 ms timer is what reaches
    // it. The timer stores the box's text, stops itself and clicks OK.
    QTimer poll;  // answers the box once it is up
    QObject::connect(&poll, &QTimer::timeout, [&text, &poll] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            poll.stop();
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll.start(5);
    QTest::keyClick(main->m_listServices.GetWidget(), Qt::Key_F1);
    // At most ten messages are pumped, and pumping stops as soon as the text has been captured.
    for (int i = 0; i < 10 && text.isEmpty(); ++i) {
        theApp.PumpMessage();  // WM_HELP becomes ID_HELP at the application
    }
    EXPECT_EQ(text, "Failed to launch help.");
}

// The help window and its parts, once help has been shown.
struct HelpProbe {
    // Members initialise in declaration order, so the window is looked up before the browser. With
    // no help window the browser stays null.
    QWidget* window = afx::HelpWindowWidget();
    QTextBrowser* browser = window != nullptr ? window->findChild<QTextBrowser*>() : nullptr;
    // Matches the full button text, ampersand included, and returns null when no button has it.
    QToolButton* Button(const QString& text) const {
        for (auto* button : window->findChildren<QToolButton*>()) {
            if (button->text() == text) {
                return button;
            }
        }
        return nullptr;
    }
};

TEST_F(MainWindow, F1OpensTheGuideInTheProgramsOwnWindowAtTheTopicOfTheDialogInFocus) {
    theApp.m_strHelpPath = ZORVIK_GUIDE;
    QWidget* modal = nullptr;

    // The main window's topic: 0x20000 + template 103.
    QTest::keyClick(main->m_listServices.GetWidget(), Qt::Key_F1);
    // Pumps until a modal box appears or ten messages have passed; with the guide present none
    // should appear.
    for (int i = 0; i < 10 && QApplication::activeModalWidget() == nullptr; ++i) {
        theApp.PumpMessage();
    }
    modal = QApplication::activeModalWidget();
    EXPECT_EQ(modal, nullptr) << "no message box: the guide is there";
    HelpProbe help;
    ASSERT_NE(help.browser, nullptr) << "F1 opened no help window";
    EXPECT_TRUE(help.window->isVisible());
    EXPECT_TRUE(help.window->isWindow());
    EXPECT_NE(help.window, main->GetWidget()->window());
    EXPECT_EQ(help.window->windowTitle(), "Zorvik Help");
    // Template 103 is 0x67, so 0x20000 + 103 is 0x20067, and the anchor is written in hex as
    // "topic-20067".
    EXPECT_EQ(help.browser->source().fragment(), "topic-20067");
    EXPECT_EQ(help.browser->source().toLocalFile(), QFileInfo(ZORVIK_GUIDE).absoluteFilePath());

    // A link inside the guide is followed in the window; Back returns; a link
    // to the web goes nowhere.
    const int topOfMain = help.browser->verticalScrollBar()->value();
    // Emitting anchorClicked stands for a click on a link. The in-page link must move the source
    // and scroll down, while the web link must leave the fragment unchanged.
    emit help.browser->anchorClicked(QUrl("#report"));
    EXPECT_EQ(help.browser->source().fragment(), "report");
    EXPECT_GT(help.browser->verticalScrollBar()->value(), topOfMain);
    emit help.browser->anchorClicked(QUrl("https://example.org/"));
    EXPECT_EQ(help.browser->source().fragment(), "report");
    QToolButton* back = help.Button("&Back");
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->isEnabled());
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(help.browser->source().fragment(), "topic-20067");

    // The About box's topic: 0x20000 + template 101; the help window stays
    // usable above the modal box.
    QString aboutTopic;
    QString afterContents;
    // Runs inside the About box's modal loop. It presses F1 on the box and waits up to 50 times 5
    // ms for "topic-20065", since template 101 is 0x65. Then it clicks Contents through the window
    // handle and closes the box. An empty fragment afterwards shows that Contents took the click.
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, Qt::Key_F1);
        for (int i = 0; i < 50 && help.browser->source().fragment() != "topic-20065"; ++i) {
            WaitingLoop(5);
        }
        aboutTopic = help.browser->source().fragment();
        // Clicked through the window system, which drops clicks on windows a modal box blocks.
        QToolButton* contents = help.Button("&Contents");
        QTest::mouseClick(help.window->windowHandle(), Qt::LeftButton, {},
                          contents->mapTo(help.window, contents->rect().center()));
        WaitingLoop(20);
        afterContents = help.browser->source().fragment();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    main->SendMessage(WM_COMMAND, ID_SHOW_ABOUT);
    EXPECT_EQ(aboutTopic, "topic-20065");
    EXPECT_EQ(afterContents, "") << "the help window did not take a click while the About box was open";
    // Closed so that later tests do not start with the help window open.
    help.window->close();
}

TEST(Startup, WithoutAUsableDisplayOneLineSaysSoAndTheExitCodeIsOne) {
    struct Case {
        QStringList set;  // NAME=VALUE
        QStringList unset;
        QString line;
    };
    // Two cases: no display variable at all, and DISPLAY naming display :77, to which the program
    // is expected to fail to connect.
    const Case cases[] = {
        {{},
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
         "zorvik: cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n"},
        {{"DISPLAY=:77"},
         {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
         "zorvik: cannot open a window: cannot connect to the display :77\n"},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : c.unset) {
            env.remove(name);
        }
        for (const QString& pair : c.set) {
            // section splits at the first '=': the name comes before it and the whole rest is the
            // value, so a value may itself contain '='.
            env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        }
        QProcess zorvik;
        zorvik.setProcessEnvironment(env);
        zorvik.start(ZORVIK_EXE, QStringList());
        // Fails if the program has not ended within 15 seconds.
        ASSERT_TRUE(zorvik.waitForFinished(15000));
        EXPECT_EQ(zorvik.exitStatus(), QProcess::NormalExit) << "crashed or aborted";
        EXPECT_EQ(zorvik.exitCode(), kExitNoWindowSystem);
        EXPECT_EQ(QString::fromLocal8Bit(zorvik.readAllStandardError()), c.line);
        EXPECT_TRUE(zorvik.readAllStandardOutput().isEmpty());
    }
}

QString ReadText(const char* path) {
    QFile file(path);
    // EXPECT rather than ASSERT, because this helper returns a value. If the file cannot be
    // opened, the text read is empty.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll());
}

TEST(HelpGuide, ExplainsEveryFailureStatusInBothSpellingsAndEveryLinkLeadsSomewhere) {
    const QString guide = ReadText(ZORVIK_GUIDE);
    // Every failure the IPX library defines, as the message writes it and in upper case.
    const QRegularExpression failure(R"(tolvSipxFailure\(0x([0-9A-Fa-f]+)\))");
    int codes = 0;
    for (const auto& match : failure.globalMatch(ReadText(ZORVIK_STATUS_HEADER))) {
        // The captured hex is ORed with 0x80000000 and printed as eight lower-case digits: 0x1A
        // gives "8000001a", and the upper-case form is "8000001A".
        const QString lower = QString::asprintf("%08x", 0x80000000u | match.captured(1).toUInt(nullptr, 16));
        EXPECT_TRUE(guide.contains("<code>" + lower + "</code>")) << lower.toStdString();
        EXPECT_TRUE(guide.contains("<code>" + lower.toUpper() + "</code>")) << lower.toUpper().toStdString();
        ++codes;
    }
    EXPECT_GT(codes, 0) << "no status found in the header";
    // Every in-page link must have an element with a matching id.
    const QRegularExpression link(R"re(href="#([^"]+)")re");
    for (const auto& match : link.globalMatch(guide)) {
        EXPECT_TRUE(guide.contains("id=\"" + match.captured(1) + "\"")) << match.captured(1).toStdString();
    }
    // The topics that F1 asks for.
    EXPECT_TRUE(guide.contains("id=\"" + afx::HelpTopicAnchor(0x20000 + IDD_MAIN) + "\""));
    EXPECT_TRUE(guide.contains("id=\"" + afx::HelpTopicAnchor(0x20000 + IDD_ABOUT) + "\""));
}
