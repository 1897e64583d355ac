/*
 * Tests dialogs built from in-memory templates. The resource table holds a menu, a main dialog
 * with a list control, an about box, and a dialog whose menu ID has no resource. The fixture
 * creates the main dialog from template 103 for each test. CTestMain logs each handler into g_log
 * and deletes itself in PostNcDestroy, so tests check both the order of handler calls and the
 * deletion. Because main is gone after deletion, each test first saves its handle in hMain, and
 * TearDown looks the window up through that handle.
 */
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "framework/AfxRes.h"
#include "framework/Dialog.h"
#include "framework/ListCtrl.h"
#include "framework/Menu.h"
#include "framework/Resources.h"
#include "framework/WinApp.h"

namespace {

const AfxStringResource kStrings[] = {{1009, "Save SAP data to file"}};
// MENU_POPUP opens a submenu and MENU_END marks the last item of its level. The File popup holds
// Save, a separator and Exit (3 items, as the init log expects), and Help ends the top level.
const AfxMenuItemResource kMenuItems[] = {{MENU_POPUP, 0, "&File"},
                                          {0, 1009, "Save"},
                                          {MENU_SEPARATOR, 0, nullptr},
                                          {MENU_END, ID_APP_EXIT, "E&xit"},
                                          {MENU_POPUP | MENU_END, 0, "&Help"},
                                          {MENU_END, 1007, "&About..."}};
const AfxMenuResource kMenus[] = {{103, kMenuItems, 6}};
// Position and size are in dialog units. The control with ID 1000 is the one DDX_Control binds to
// m_list.
const AfxDialogItemResource kMainItems[] = {{"SysListView32", "", 1000, 7, 3, 316, 213,
                                             WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT, 0}};
// "&&" is a literal ampersand in the label. The static has ID -1 and the OK button is the default
// button.
const AfxDialogItemResource kBoxItems[] = {
    {"Static", "A && B", -1, 40, 10, 119, 8, WS_CHILD | WS_VISIBLE, 0},
    {"Button", "OK", IDOK, 178, 7, 32, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0}};
// Dialog 103 uses menu 103 and dialog 101 has none. Dialog 200 names menu 999, which the table
// lacks, so creating it fails.
const AfxDialogResource kDialogs[] = {
    {103, "Zorvik", 0, 0, 330, 223, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 103,
     "MS Sans Serif", 8, kMainItems, 1},
    {101, "About Zorvik", 0, 0, 217, 55, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, "MS Sans Serif", 8,
     kBoxItems, 2},
    {200, "Broken", 0, 0, 10, 10, WS_POPUP, 0, 999, "MS Sans Serif", 8, nullptr, 0}};
const AfxResourceTable kTable = {kStrings, 1, kMenus, 1, kDialogs, 3, nullptr, 0, nullptr, 0};

// Must point at a live log whenever a CTestMain exists, because its handlers and PostNcDestroy
// push into it without checking.
std::vector<std::string>* g_log = nullptr;

class CTestMain : public CDialog {
public:
    // Runs during dialog setup, which is why GetDlgItem(1000) returns &m_list.
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, 1000, m_list); }
    void OnOK() override {
        g_log->push_back("ok");
        // The main dialog is modeless and is closed with DestroyWindow. Destruction reaches
        // PostNcDestroy, so "deleted" follows "ok" or "cancel" in the log.
        DestroyWindow();
    }
    void OnCancel() override {
        g_log->push_back("cancel");
        DestroyWindow();
    }
    void PostNcDestroy() override {
        g_log->push_back("deleted");
        // After a successful or failed Create, the object owns itself; no caller deletes it.
        delete this;
    }
    void OnSave() { g_log->push_back("save"); }
    void OnMenuSelect(UINT id, UINT flags, CMenu*) {
        // Flags print as four hex digits: the tests expect 0080 while Save is highlighted and FFFF
        // with ID 0 when the popup closes.
        g_log->push_back(AfxFormat("select %u %04X", id, flags));
    }
    void OnInitMenuPopup(CMenu* menu, UINT index, BOOL) {
        // The index is the popup's position on the menu bar, and the item count includes the
        // separator.
        g_log->push_back(AfxFormat("init %u items %u", index, menu->GetMenuItemCount()));
    }
    CListCtrl m_list;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestMain, CDialog)
    ON_COMMAND(1009, OnSave)
    ON_WM_MENUSELECT()
    ON_WM_INITMENUPOPUP()
END_MESSAGE_MAP()

struct DialogFixture : testing::Test {
    void SetUp() override {
        AfxSetResourceTable(&kTable);
        g_log = &log;
        main = new CTestMain;
        ASSERT_TRUE(main->Create(103));
    }
    void TearDown() override {
        // main may already have deleted itself, so TearDown does not touch it unless the saved
        // handle still maps to a window.
        if (CWnd::FromHandle(hwnd()) != nullptr) {
            main->DestroyWindow();
        }
        // Handles every message still pending so none outlives the test's log. The loop also stops
        // if PumpMessage returns false.
        while (AfxIsMessagePending() && AfxGetApp()->PumpMessage()) {
        }
        g_log = nullptr;
    }
    HWND hwnd() const { return hMain; }
    // Runs several rounds so that messages posted while handling an earlier round, such as the
    // steps from cancel to destruction, are processed too.
    void Drain() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }
    std::vector<std::string> log;
    CTestMain* main = nullptr;
    HWND hMain = 0;
};

}  // namespace

TEST_F(DialogFixture, TemplateBuildsInDialogUnitsWithTheListBoundAndFocused) {
    hMain = main->GetSafeHwnd();
    CRect client;
    main->GetClientRect(&client);
    CRect expect{0, 0, 330, 223};
    // Converts the template's size from dialog units to pixels, using the dialog's font, before
    // comparing it with the client area.
    main->MapDialogRect(&expect);
    EXPECT_EQ(client, expect);
    EXPECT_TRUE(main->IsWindowVisible());
    ASSERT_NE(main->m_list.GetSafeHwnd(), 0u);
    EXPECT_EQ(main->GetDlgItem(1000), &main->m_list);
    EXPECT_EQ(main->m_list.InsertItem(0, "x"), 0);
    // The list is the template's only control and has WS_TABSTOP.
    EXPECT_EQ(main->GetWidget()->focusWidget(), main->m_list.GetWidget());
}

TEST_F(DialogFixture, EnterAndEscReachOkAndCancelAndTheObjectDeletesItself) {
    hMain = main->GetSafeHwnd();
    // Escape goes to the list, not the dialog, yet still reaches the dialog's OnCancel.
    QTest::keyClick(main->m_list.GetWidget(), Qt::Key_Escape);
    Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"cancel", "deleted"}));
    EXPECT_EQ(CWnd::FromHandle(hMain), nullptr);
}

TEST_F(DialogFixture, CloseBoxPostsCancel) {
    hMain = main->GetSafeHwnd();
    main->GetWidget()->close();  // the window manager's close request
    Drain();
    EXPECT_EQ(log, (std::vector<std::string>{"cancel", "deleted"}));
}

TEST_F(DialogFixture, MenuItemsSendCommandsAndPopupsReportOpenHighlightAndClose) {
    hMain = main->GetSafeHwnd();
    auto* bar = main->GetWidget()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QMenu* file = bar->actions().at(0)->menu();
    ASSERT_NE(file, nullptr);
    file->popup(QPoint(0, 0));
    // Checked without Drain, so the popup's init report is delivered at once, not through the
    // event loop.
    EXPECT_EQ(log.at(0), "init 0 items 3");  // sent before the popup shows
    file->setActiveAction(file->actions().at(0));
    Drain();
    EXPECT_EQ(log.back(), "select 1009 0080");
    file->hide();
    Drain();
    // Hiding the popup reports ID 0 with flags FFFF.
    EXPECT_EQ(log.back(), "select 0 FFFF");
    // Triggering the action sends command 1009, which the map routes to OnSave.
    file->actions().at(0)->trigger();
    Drain();
    EXPECT_EQ(log.back(), "save");
}

TEST_F(DialogFixture, ModalBoxEndsOnOkButtonEnterAndEsc) {
    hMain = main->GetSafeHwnd();
    // main is set as the application's main window only for the loop. It is cleared afterwards,
    // since TearDown destroys main.
    AfxGetApp()->m_pMainWnd = main;
    struct Case {
        const char* how;
        int result;
    };
    for (const Case& c :
         {Case{"button", IDOK}, Case{"enter", IDOK}, Case{"esc", IDCANCEL}, Case{"close", IDCANCEL}}) {
        const std::string how = c.how;
        // Queued before DoModal blocks, so it runs inside the about box's modal loop.
        QTimer::singleShot(0, [how] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), "About Zorvik");
            if (how == "button") {
                // OK is the about box's only push button.
                box->findChild<QPushButton*>()->click();
            } else if (how == "enter") {
                QTest::keyClick(box, Qt::Key_Return);
            } else if (how == "esc") {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                box->close();
            }
        });
        CDialog about(101);
        EXPECT_EQ(about.DoModal(), c.result) << how;
        // Ensures no box is left open, so the next round's timer finds the new box.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    AfxGetApp()->m_pMainWnd = nullptr;
}

TEST(Dialog, MissingTemplateOrMenuFailsAfterTheObjectDeletedItself) {
    AfxSetResourceTable(&kTable);
    std::vector<std::string> log;
    g_log = &log;
    // Template 555 does not exist. The object still deletes itself on failure, which is why
    // neither result of new is deleted here.
    EXPECT_FALSE((new CTestMain)->Create(555));
    EXPECT_FALSE((new CTestMain)->Create(200));  // menu 999 does not exist
    EXPECT_EQ(log, (std::vector<std::string>{"deleted", "deleted"}));
    g_log = nullptr;
}
