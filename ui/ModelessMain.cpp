/*
 * Gives a modeless dialog a frame window's status bar, toolbar and menu prompts. CreateWithBars
 * stores the icon and the pane and button ID arrays, then OnInitDialog builds the bars from them
 * and grows the dialog so its controls keep their room. OnMenuSelect only records a pending prompt
 * ID. OnEnterIdle shows that prompt through OnSetPrompt once the menu idles. OnInitMenuPopup
 * updates the command state of popup items, the View commands show or hide the bars, and closing
 * posts a quit message.
 */
#include "ui/ModelessMain.h"

#include <string>

#include "framework/AfxRes.h"
#include "framework/Menu.h"
#include "framework/Resources.h"
#include "framework/WinApp.h"

// OnPaint and OnEraseBkgnd, which draw the icon of a minimised window, are
// not in the map: no window manager on X11 asks a program to paint its icon.
// The window icon is set instead (WM_SETICON).
BEGIN_MESSAGE_MAP(CModelessMain, CModelessDialog)
    ON_WM_CLOSE()
    ON_WM_QUERYDRAGICON()
    ON_WM_ENTERIDLE()
    ON_WM_INITMENUPOPUP()
    ON_WM_MENUSELECT()
    ON_MESSAGE(WM_SETMESSAGESTRING, OnSetPrompt)
    ON_COMMAND(ID_VIEW_STATUS_BAR, OnToggleStatusBar)
    ON_COMMAND(ID_VIEW_TOOLBAR, OnToggleToolBar)
    ON_UPDATE_COMMAND_UI(ID_VIEW_STATUS_BAR, OnUpdateToggleStatusBar)
    ON_UPDATE_COMMAND_UI(ID_VIEW_TOOLBAR, OnUpdateToggleToolBar)
END_MESSAGE_MAP()

CModelessMain::~CModelessMain() = default;

BOOL CModelessMain::CreateWithBars(UINT nIDTemplate, const UINT* pPaneIDs, int nPaneCount,
                                   const UINT* pButtonIDs, int nButtonCount, UINT nIDBitmap) {
    m_hFrameIcon = AfxLoadIcon(nIDTemplate);
    // Only the pointers are kept, so the ID arrays must outlive the dialog. They are stored before
    // Create because OnInitDialog reads them.
    m_pPaneIDs = pPaneIDs;
    m_nPaneCount = nPaneCount;
    m_pButtonIDs = pButtonIDs;
    m_nButtonCount = nButtonCount;
    m_nIDToolBarBitmap = nIDBitmap;
    return Create(nIDTemplate, nullptr);
}

BOOL CModelessMain::OnInitDialog() {
    CModelessDialog::OnInitDialog();
    if (m_statusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR)) {
        m_statusBar.SetIndicators(m_pPaneIDs, m_nPaneCount);
        OnSetPrompt(AFX_IDS_IDLEMESSAGE, 0);
        m_statusBar.SetPaneInfo(0, m_statusBar.GetItemID(0), SBPS_STRETCH, 0);
    }
    if (m_toolBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_TOP, AFX_IDW_TOOLBAR)) {
        // Only the low word is passed on as the bitmap's resource ID.
        m_toolBar.LoadBitmap(m_nIDToolBarBitmap & 0xFFFF);
        m_toolBar.SetButtons(m_pButtonIDs, m_nButtonCount);
    }
    CRect start;
    GetClientRect(&start);
    CRect rest;
    // reposQuery only computes the client area left after the bars, without moving anything.
    RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0, reposQuery, &rest, nullptr, TRUE);
    // With a 28-pixel toolbar on top, dy is 28, and every control moves down by 28. The bars are
    // children too and move with the controls, but the final RepositionBars puts them back in
    // place.
    const int dx = rest.left - start.left;
    const int dy = rest.top - start.top;
    for (CWnd* child = GetTopWindow(); child != nullptr; child = child->GetNextWindow()) {
        CRect r;
        child->GetWindowRect(&r);
        ScreenToClient(&r);
        r.OffsetRect(dx, dy);
        child->MoveWindow(r, FALSE);
    }
    CRect window;
    GetWindowRect(&window);
    // The window grows by the space the bars take. For example, a client area of 300×200 that
    // leaves 300×150 adds 50 to the bottom.
    window.right += start.Width() - rest.Width();
    window.bottom += start.Height() - rest.Height();
    MoveWindow(window, FALSE);
    RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0, reposDefault, nullptr, nullptr,
                   TRUE);
    CenterWindow();
    return TRUE;
}

void CModelessMain::OnMenuSelect(UINT nItemID, UINT nFlags, CMenu*) {
    // Flags of 0xFFFF mark the menu closing, so the idle prompt is shown at once.
    if (nFlags == 0xFFFF) {
        m_nIDPromptPending = AFX_IDS_IDLEMESSAGE;
        OnSetPrompt(AFX_IDS_IDLEMESSAGE, 0);
    } else if (nItemID == 0 || (nFlags & (MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK | MF_POPUP)) != 0) {
        m_nIDPromptPending = 0;
    } else if (nItemID >= SC_SIZE && nItemID < 0xF1F0) {
        // System commands map to one string per 16 IDs: SC_SIZE+0x10 gives AFX_IDS_SCFIRST+1.
        m_nIDPromptPending = ((nItemID - SC_SIZE) >> 4) + AFX_IDS_SCFIRST;
    } else {
        m_nIDPromptPending = nItemID;
    }
}

void CModelessMain::OnEnterIdle(UINT nWhy, CWnd*) {
    // The string is loaded only when the pending prompt differs from the one shown, so repeated
    // idle messages cost nothing.
    if (nWhy == MSGF_MENU && m_nIDPromptPending != m_nIDPromptShown) {
        OnSetPrompt(m_nIDPromptPending, 0);
    }
}

LRESULT CModelessMain::OnSetPrompt(WPARAM wParam, LPARAM) {
    const auto id = static_cast<UINT>(wParam);
    std::string text;
    // An ID of 0, a missing string, or a status bar not yet created leaves the bar's text
    // unchanged, though the ID is still recorded.
    if (id != 0 && AfxLoadString(id, text) && m_statusBar.GetSafeHwnd() != 0) {
        m_statusBar.SetMessageText(text.c_str());
    }
    const UINT previous = m_nIDPromptShown;
    m_nIDPromptPending = id;
    m_nIDPromptShown = id;
    // The previous ID is returned as the message's result.
    return static_cast<LRESULT>(previous);
}

void CModelessMain::OnInitMenuPopup(CMenu* pPopupMenu, UINT, BOOL bSysMenu) {
    if (bSysMenu || pPopupMenu == nullptr) {
        return;
    }
    const UINT count = pPopupMenu->GetMenuItemCount();
    for (UINT pos = 0; pos < count; ++pos) {
        CCmdUI state;
        state.m_pMenu = pPopupMenu;
        state.m_nIndex = pos;
        state.m_nID = pPopupMenu->GetMenuItemID(static_cast<int>(pos));
        if (state.m_nID == 0) {
            continue;
        }
        // GetMenuItemID gives 0xFFFFFFFF for an item that opens a submenu. Such an item takes its
        // state from the submenu's first command.
        if (state.m_nID == 0xFFFFFFFF) {
            CMenu* sub = pPopupMenu->GetSubMenu(static_cast<int>(pos));
            if (sub == nullptr) {
                continue;
            }
            state.m_pSubMenu = sub;
            state.m_nID = sub->GetMenuItemID(0);
            if (state.m_nID == 0 || state.m_nID == 0xFFFFFFFF) {
                continue;
            }
            state.DoUpdate(this, FALSE);
            continue;
        }
        // Items below SC_SIZE that have no handler are disabled. System-command IDs are left as
        // they are.
        state.DoUpdate(this, state.m_nID < SC_SIZE);
    }
}

HICON CModelessMain::OnQueryDragIcon() { return m_hFrameIcon; }

void CModelessMain::OnToggleStatusBar() {
    if (m_statusBar.GetSafeHwnd() != 0) {
        m_statusBar.ShowWindow(m_statusBar.IsWindowVisible() ? SW_HIDE : SW_SHOWNA);
    }
}

void CModelessMain::OnToggleToolBar() {
    if (m_toolBar.GetSafeHwnd() != 0) {
        m_toolBar.ShowWindow(m_toolBar.IsWindowVisible() ? SW_HIDE : SW_SHOWNA);
    }
}

void CModelessMain::OnUpdateToggleStatusBar(CCmdUI* pCmdUI) {
    if (m_statusBar.GetSafeHwnd() != 0) {
        pCmdUI->SetCheck(m_statusBar.IsWindowVisible() ? 1 : 0);
    }
}

void CModelessMain::OnUpdateToggleToolBar(CCmdUI* pCmdUI) {
    if (m_toolBar.GetSafeHwnd() != 0) {
        pCmdUI->SetCheck(m_toolBar.IsWindowVisible() ? 1 : 0);
    }
}

void CModelessMain::OnClose() {
    // Default close handling runs first, then the message loop is told to end with exit code 0.
    Default();
    AfxPostQuitMessage(0);
}
