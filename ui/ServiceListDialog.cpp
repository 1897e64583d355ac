/*
 * Sets up the main window and handles its simpler messages. The constructor loads the application
 * icon. Create builds the window with a toolbar and a two-pane status bar from the resource
 * tables. OnInitDialog sets the icon, inserts the list's four columns and zeroes the gathering
 * flag and the count. The message map sends menu and toolbar commands, column clicks, the count
 * pane's update and WM_DESTROY to their handlers. The status pane shows m_nServiceCount, which the
 * service table keeps current.
 */
#include "ui/ServiceListDialog.h"

#include <cstdio>
#include <string>

#include "framework/Resources.h"
#include "framework/WinApp.h"
#include "sap/ServiceListControl.h"
#include "ui/AboutDialog.h"
#include "ui/res/ZorvikResources.h"
#include "ui/res/resource.h"

// Stops the build unless CListCtrl satisfies sap::ServiceListControl, which the header's
// ServiceTable<CListCtrl> member needs.
static_assert(sap::ServiceListControl<CListCtrl>);

BEGIN_MESSAGE_MAP(CServiceListDialog, CModelessMain)
    ON_WM_QUERYDRAGICON()
    ON_WM_CLOSE()
    ON_COMMAND(ID_START_GATHERING, OnStartGathering)
    ON_COMMAND(ID_STOP_GATHERING, OnStopGathering)
    ON_COMMAND(ID_CLEAR_LIST, OnClearList)
    ON_COMMAND(ID_SHOW_ABOUT, OnShowAbout)
    ON_COMMAND(ID_SAVE_LIST, OnSaveList)
    ON_NOTIFY(LVN_COLUMNCLICK, IDC_SERVICE_LIST, OnColumnClick)
    ON_UPDATE_COMMAND_UI(ID_INDICATOR_COUNT, OnUpdateServiceCount)
    ON_MESSAGE(WM_DESTROY, OnDestroyWindow)
END_MESSAGE_MAP()

namespace {
struct Column {
    const char* heading;
    int width;
};
// OnInitDialog inserts exactly four columns, so its loop bound must grow with this array.
const Column kColumns[] = {
    {"Service Name", 185}, {"Type", 46}, {"Network Address - Net:Node:Socket", 190}, {"Hops", 49}};
}  // namespace

CServiceListDialog::CServiceListDialog() { m_hAppIcon = AfxLoadIcon(IDD_MAIN); }

CServiceListDialog::~CServiceListDialog() = default;

BOOL CServiceListDialog::Create() {
    // The counts 2 and 10 must equal the lengths of kStatusPanes and kToolbarButtons.
    return CreateWithBars(IDD_MAIN, kStatusPanes, 2, kToolbarButtons, 10, IDB_TOOLBAR);
}

void CServiceListDialog::DoDataExchange(CDataExchange* pDX) {
    CModelessMain::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SERVICE_LIST, m_listServices);
}

BOOL CServiceListDialog::OnInitDialog() {
    CModelessMain::OnInitDialog();
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hAppIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hAppIcon));
    for (int i = 0; i < 4; ++i) {
        m_listServices.InsertColumn(i, kColumns[i].heading, LVCFMT_LEFT, kColumns[i].width);
    }
    m_bGathering = 0;
    m_nServiceCount = 0;
    return TRUE;
}

HICON CServiceListDialog::OnQueryDragIcon() { return m_hAppIcon; }

void CServiceListDialog::OnShowAbout() {
    CAboutDialog about;
    about.DoModal();
}

void CServiceListDialog::OnUpdateServiceCount(CCmdUI* pCmdUI) {
    char text[24];
    // A 64-bit long needs at most 20 characters with its sign, so the 24-byte buffer never cuts
    // the text.
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(m_nServiceCount));
    pCmdUI->SetText(text);
    pCmdUI->Enable(TRUE);
}

void CServiceListDialog::OnClose() {
    // The flag is cleared first, so a gathering run pumping messages inside a handler ends at its
    // next check of the flag.
    m_bGathering = 0;
    ReleaseServiceRecords();
    CModelessMain::OnClose();
}
