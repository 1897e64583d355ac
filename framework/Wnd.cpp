/*
 * Binds Qt widgets to window objects and runs the program's window messages through them. Attach
 * gives each widget an ever-growing integer handle and records it in two maps, handle to object
 * and widget to object. A widget's destroyed signal, routed through CWndLink, removes both
 * entries, and Detach does the same when an object lets its widget go. The window tree is walked
 * through Qt's parent and child links, keeping only widgets that have an object. Messages go
 * WindowProc, then OnWndMsg (message map, WM_COMMAND, WM_NOTIFY), then DefWindowProc; commands in
 * one id range then travel to the parent and the application object.
 */
#include "framework/Wnd.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include "framework/AfxRes.h"
#include "framework/Ansi.h"
#include "framework/ControlBar.h"
#include "framework/HandlerException.h"
#include "framework/MessageQueue.h"
#include "framework/ResourceImages.h"
#include "framework/Resources.h"
#include "framework/WinApp.h"

namespace {

// An entry exists only while its object holds the widget. Handles are never reused, because
// g_lastHwnd only grows.
std::unordered_map<HWND, CWnd*>& WindowMap() {
    static std::unordered_map<HWND, CWnd*> map;
    return map;
}

// Widget to window object, kept beside the handle map and changed with it. A
// map rather than a dynamic property on the widget: the idle update after
// every datagram finds parents through it, and with a property lookup that
// update takes 17,300 instructions instead of 4,400 (callgrind on
// `zorvik-bench --only idle`), and program.floor_ratio falls from 0.52 to 0.58
// to 0.39 to 0.41.
std::unordered_map<const QObject*, CWnd*>& HandleMap() {
    static std::unordered_map<const QObject*, CWnd*> map;
    return map;
}

// Handles start at 1, so 0 always means no window.
HWND g_lastHwnd = 0;

// Returns null for widgets that have no object, such as the internal parts of a control.
CWnd* ObjectOf(const QObject* object) {
    if (object == nullptr) {
        return nullptr;
    }
    const auto it = HandleMap().find(object);
    return it == HandleMap().end() ? nullptr : it->second;
}

}  // namespace

// Lets the destroyed-signal handler reach the protected hook.
class CWndLink {
public:
    // The lookup uses the handle captured at Attach. If the object has since detached, or been
    // given a new handle, the stale signal finds nothing and does nothing. Both maps are cleared
    // before the hook runs, so the hook already sees an object without a widget.
    static void WidgetGone(HWND hWnd) {
        auto it = WindowMap().find(hWnd);
        if (it == WindowMap().end()) {
            return;
        }
        CWnd* wnd = it->second;
        WindowMap().erase(it);
        HandleMap().erase(wnd->m_pWidget);
        wnd->m_pWidget = nullptr;
        wnd->m_hWnd = 0;
        wnd->OnWidgetDestroyed();
    }
};

// Detach runs first, so the destroyed signal finds no entry and OnWidgetDestroyed is not called on
// an object that is being destroyed.
CWnd::~CWnd() {
    if (m_pWidget != nullptr) {
        // An object going away before its window: the window goes with it.
        QWidget* widget = Detach();
        delete widget;
    }
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    if (hWnd == 0) {
        return nullptr;
    }
    auto it = WindowMap().find(hWnd);
    return it == WindowMap().end() ? nullptr : it->second;
}

CWnd* CWnd::FromWidget(const QWidget* widget) { return ObjectOf(widget); }

QWidget* CWnd::GetClientWidget() const { return m_pWidget; }

// Rejects a null widget, an object that already has one, and a widget already bound to another
// object. An nID of 0 keeps the current m_nID. The first attach gets handle 1, the next handle 2,
// and so on.
BOOL CWnd::Attach(QWidget* widget, UINT nID) {
    if (widget == nullptr || m_pWidget != nullptr || ObjectOf(widget) != nullptr) {
        return FALSE;
    }
    m_pWidget = widget;
    m_hWnd = ++g_lastHwnd;
    if (nID != 0) {
        m_nID = nID;
    }
    WindowMap()[m_hWnd] = this;
    HandleMap()[widget] = this;
    const HWND hWnd = m_hWnd;
    QObject::connect(widget, &QObject::destroyed, [hWnd] { CWndLink::WidgetGone(hWnd); });
    return TRUE;
}

// The caller now owns the returned widget. The old destroyed connection stays, but it is harmless
// because its handle is gone from the map.
QWidget* CWnd::Detach() {
    QWidget* widget = m_pWidget;
    if (widget != nullptr) {
        WindowMap().erase(m_hWnd);
        HandleMap().erase(widget);
    }
    m_pWidget = nullptr;
    m_hWnd = 0;
    return widget;
}

// Widgets without an object are skipped, so the result is the nearest ancestor that has one.
CWnd* CWnd::GetParent() const {
    if (m_pWidget == nullptr) {
        return nullptr;
    }
    for (QWidget* w = m_pWidget->parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (CWnd* wnd = ObjectOf(w)) {
            return wnd;
        }
    }
    return nullptr;
}

// Only direct children of the client widget are searched. With duplicate ids, the first in Qt
// child order wins.
CWnd* CWnd::GetDlgItem(int nID) const {
    QWidget* client = GetClientWidget();
    if (client == nullptr) {
        return nullptr;
    }
    for (QObject* child : client->children()) {
        CWnd* wnd = ObjectOf(child);
        if (wnd != nullptr && static_cast<int>(wnd->m_nID) == nID) {
            return wnd;
        }
    }
    return nullptr;
}

CWnd* CWnd::GetTopWindow() const {
    QWidget* client = GetClientWidget();
    if (client == nullptr) {
        return nullptr;
    }
    for (QObject* child : client->children()) {
        if (CWnd* wnd = ObjectOf(child)) {
            return wnd;
        }
    }
    return nullptr;
}

// Together with GetTopWindow, this walks a widget's siblings that have objects, in Qt child order.
// RepositionBars uses that order.
CWnd* CWnd::GetNextWindow() const {
    if (m_pWidget == nullptr || m_pWidget->parent() == nullptr) {
        return nullptr;
    }
    const QObjectList& siblings = m_pWidget->parent()->children();
    bool passed = false;
    for (QObject* sibling : siblings) {
        if (passed) {
            if (CWnd* wnd = ObjectOf(sibling)) {
                return wnd;
            }
        } else if (sibling == m_pWidget) {
            passed = true;
        }
    }
    return nullptr;
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    if (m_pWidget == nullptr) {
        return FALSE;
    }
    // isHidden reflects only explicit hiding, so a child of a hidden window still counts as
    // previously visible.
    const BOOL wasVisible = m_pWidget->isHidden() ? FALSE : TRUE;
    switch (nCmdShow) {
    case SW_HIDE:
        m_pWidget->hide();
        break;
    case SW_SHOWNA:
        // The attribute is cleared again after the show, so later shows activate the window as
        // usual.
        m_pWidget->setAttribute(Qt::WA_ShowWithoutActivating, true);
        m_pWidget->show();
        m_pWidget->setAttribute(Qt::WA_ShowWithoutActivating, false);
        break;
    case SW_SHOWNORMAL:
        if (m_pWidget->isWindow()) {
            m_pWidget->showNormal();
        } else {
            m_pWidget->show();
        }
        break;
    default:
        m_pWidget->show();
        break;
    }
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const { return m_pWidget != nullptr && m_pWidget->isVisible() ? TRUE : FALSE; }

BOOL CWnd::IsWindowEnabled() const { return m_pWidget != nullptr && m_pWidget->isEnabled() ? TRUE : FALSE; }

void CWnd::SetForegroundWindow() {
    if (m_pWidget != nullptr) {
        QWidget* window = m_pWidget->window();
        window->raise();
        window->activateWindow();
    }
}

// Screen coordinates: a top-level takes its position from geometry, a child is mapped to global.
// The result is an empty rect when there is no widget.
void CWnd::GetWindowRect(CRect* rect) const {
    *rect = CRect{};
    if (m_pWidget == nullptr) {
        return;
    }
    const QPoint topLeft =
        m_pWidget->isWindow() ? m_pWidget->geometry().topLeft() : m_pWidget->mapToGlobal(QPoint(0, 0));
    *rect =
        CRect{topLeft.x(), topLeft.y(), topLeft.x() + m_pWidget->width(), topLeft.y() + m_pWidget->height()};
}

void CWnd::GetClientRect(CRect* rect) const {
    *rect = CRect{};
    if (QWidget* client = GetClientWidget()) {
        *rect = CRect{0, 0, client->width(), client->height()};
    }
}

namespace {
// For example, a window at (100,50) with the client 20 pixels down inside it gives the origin
// (100,70). ScreenToClient subtracts that from each point.
QPoint ClientOrigin(const CWnd& wnd) {
    QWidget* client = wnd.GetClientWidget();
    if (client == nullptr) {
        return QPoint();
    }
    if (client->isWindow()) {
        return client->geometry().topLeft();
    }
    // A top-level that is not shown yet maps by its own position.
    QWidget* window = client->window();
    return window->geometry().topLeft() + client->mapTo(window, QPoint(0, 0));
}
}  // namespace

void CWnd::ScreenToClient(CRect* rect) const {
    const QPoint origin = ClientOrigin(*this);
    rect->OffsetRect(-origin.x(), -origin.y());
}

void CWnd::MoveWindow(const CRect& rect, BOOL) {
    if (m_pWidget == nullptr) {
        return;
    }
    if (m_pWidget->isWindow()) {
        // A fixed-size window (minimum equal to maximum) gets its new fixed size first; otherwise
        // setGeometry would be held to the old size. The repaint flag is ignored.
        const bool fixed = m_pWidget->minimumSize() == m_pWidget->maximumSize();
        if (fixed) {
            m_pWidget->setFixedSize(rect.Width(), rect.Height());
        }
        const QSize old = m_pWidget->size();
        m_pWidget->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
        // A hidden widget hears of its new size only when shown; the client
        // area must follow now, before the bars are laid out.
        QResizeEvent resized(m_pWidget->size(), old);
        QCoreApplication::sendEvent(m_pWidget, &resized);
        return;
    }
    m_pWidget->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
}

// Centers on the given owner, else the parent, else the screen's available area, or 640×480 with
// no screen. An area 1920 wide and a window 800 wide give x = 560. A window larger than the area
// gets a negative offset.
void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    if (m_pWidget == nullptr) {
        return;
    }
    CWnd* owner = pAlternateOwner != nullptr ? pAlternateOwner : GetParent();
    CRect area;
    if (owner != nullptr && owner->m_pWidget != nullptr) {
        owner->GetWindowRect(&area);
    } else {
        QScreen* screen =
            m_pWidget->screen() != nullptr ? m_pWidget->screen() : QGuiApplication::primaryScreen();
        const QRect work = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 640, 480);
        area = CRect{work.left(), work.top(), work.left() + work.width(), work.top() + work.height()};
    }
    CRect mine;
    GetWindowRect(&mine);
    const int x = area.left + (area.Width() - mine.Width()) / 2;
    const int y = area.top + (area.Height() - mine.Height()) / 2;
    MoveWindow(CRect{x, y, x + mine.Width(), y + mine.Height()}, FALSE);
}

void CWnd::SetWindowText(const char* text) {
    if (m_pWidget != nullptr) {
        m_pWidget->setWindowTitle(afx::AnsiToQString(text != nullptr ? text : ""));
    }
}

std::string CWnd::GetWindowText() const {
    return m_pWidget != nullptr ? afx::QStringToAnsi(m_pWidget->windowTitle()) : std::string();
}

// Goes through SendMessage, so a handler for WM_SETICON can take over. DefWindowProc returns 0, so
// without such a handler the returned previous icon is null.
HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

// Visible control bars with ids in [nIDFirst, nIDLast] take space in sibling order: bottom-aligned
// bars from the bottom, the rest from the top. A 400×300 client with a 24-high top bar and a
// 20-high bottom bar leaves (0,24,400,280). reposQuery only reports what is left and moves
// nothing.
void CWnd::RepositionBars(UINT nIDFirst, UINT nIDLast, UINT, UINT nFlag, CRect* pRectParam,
                          const CRect* pRectClient, BOOL) {
    CRect rest;
    if (pRectClient != nullptr) {
        rest = *pRectClient;
    } else {
        GetClientRect(&rest);
    }
    struct Placement {
        CWnd* bar;
        CRect rect;
    };
    std::vector<Placement> placements;
    for (CWnd* child = GetTopWindow(); child != nullptr; child = child->GetNextWindow()) {
        auto* bar = dynamic_cast<CControlBar*>(child);
        if (bar == nullptr || child->m_nID < nIDFirst || child->m_nID > nIDLast ||
            child->m_pWidget->isHidden()) {
            continue;
        }
        const int height = bar->CalcFixedHeight();
        if (bar->IsBottomAligned()) {
            placements.push_back({child, CRect{rest.left, rest.bottom - height, rest.right, rest.bottom}});
            rest.bottom -= height;
        } else {
            placements.push_back({child, CRect{rest.left, rest.top, rest.right, rest.top + height}});
            rest.top += height;
        }
    }
    if (nFlag == reposQuery) {
        if (pRectParam != nullptr) {
            *pRectParam = rest;
        }
        return;
    }
    for (const Placement& p : placements) {
        p.bar->MoveWindow(p.rect, TRUE);
        static_cast<CControlBar*>(p.bar)->OnBarMoved();
    }
}

// Synchronous. An exception from a handler is reported and 0 is returned, so it never reaches the
// caller.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return WindowProc(message, wParam, lParam);
    } catch (...) {
        AfxReportHandlerException();
        return 0;
    }
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return AfxPostMessage(m_hWnd, message, wParam, lParam);
}

// Unknown handles are refused at post time. Delivery looks the handle up again, since the window
// may be gone by then.
BOOL AfxPostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (CWnd::FromHandle(hWnd) == nullptr) {
        return FALSE;
    }
    afx::PostAfxMessage(AfxMessage{hWnd, message, wParam, lParam, nullptr});
    return TRUE;
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep) {
    QWidget* client = GetClientWidget();
    if (client == nullptr) {
        return;
    }
    // The windows of this program are few, while a client's widget tree holds
    // every internal part of its controls: look among the windows for those
    // below this one instead of walking the tree. The idle update after every
    // datagram does this; walking the tree makes it 7,200 instructions instead
    // of 4,400 (callgrind on `zorvik-bench --only idle`) and program.floor_ratio
    // 0.38 to 0.40 instead of 0.52 to 0.58. Handles, in creation
    // order, which is a dialog's control order; not pointers, because a
    // handler may destroy windows.
    std::vector<HWND> targets;
    targets.reserve(WindowMap().size());  // one allocation, not one per growth
    for (const auto& [hWnd, wnd] : WindowMap()) {
        const QWidget* widget = wnd->m_pWidget;
        if (widget == nullptr || widget == client) {
            continue;
        }
        const QObject* above = widget->parent();
        // With bDeep FALSE, only direct children of the client count.
        while (bDeep && above != nullptr && above != client) {
            above = above->parent();
        }
        if (above == client) {
            targets.push_back(hWnd);
        }
    }
    // Handles grow with each Attach, so sorting them gives creation order.
    std::sort(targets.begin(), targets.end());
    for (HWND h : targets) {
        // Each handle is looked up again before sending, because an earlier handler may have
        // destroyed later windows.
        if (CWnd* wnd = FromHandle(h)) {
            wnd->SendMessage(message, wParam, lParam);
        }
    }
}

// WM_DESTROY goes out while the widget still exists. Detach before delete keeps the destroyed
// signal from calling OnWidgetDestroyed. Destroying the main window posts a quit, and
// PostNcDestroy comes last.
BOOL CWnd::DestroyWindow() {
    if (m_pWidget == nullptr) {
        return FALSE;
    }
    SendMessage(WM_DESTROY);
    QWidget* widget = Detach();
    widget->hide();
    delete widget;
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == this) {
        AfxPostQuitMessage(0);
        app->m_pMainWnd = nullptr;
    }
    PostNcDestroy();
    return TRUE;
}

void CWnd::PostNcDestroy() {}

void CWnd::OnWidgetDestroyed() {}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

// Does nothing if the control already has a window or the dialog has no such item. On success the
// control object gets a new handle. If Attach fails, the widget returns to the dialog's object.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.GetSafeHwnd() != 0) {
        return;
    }
    CWnd* existing = pDX->m_pDlgWnd->GetDlgItem(nIDC);
    if (existing == nullptr) {
        return;
    }
    // The dialog's stand-in object for the control lets go of it.
    QWidget* widget = existing->Detach();
    if (!rControl.Attach(widget, static_cast<UINT>(nIDC))) {
        existing->Attach(widget, static_cast<UINT>(nIDC));
    }
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) {
        result = DefWindowProc(message, wParam, lParam);
    }
    return result;
}

// A handled WM_COMMAND yields 1. Other messages are looked up with code and id 0. m_current is
// saved and restored, so Default() stays right when handlers send messages in turn.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) {
            return FALSE;
        }
        *pResult = 1;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        return OnNotify(wParam, lParam, pResult);
    }
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, 0, 0);
    if (entry == nullptr) {
        return FALSE;
    }
    const CurrentMessage saved = m_current;
    m_current = CurrentMessage{message, wParam, lParam};
    *pResult = entry->pfn(this, wParam, lParam, nullptr);
    m_current = saved;
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) { return OnCmdMsg(LOWORD(wParam), CN_COMMAND, nullptr, nullptr); }

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr) {
        return FALSE;
    }
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(WM_NOTIFY, header->code, header->idFrom);
    if (entry == nullptr) {
        return FALSE;
    }
    // The header and result pointer travel to the map handler through the extra parameter, and the
    // handler writes *pResult itself.
    std::pair<NMHDR*, LRESULT*> args{header, pResult};
    entry->pfn(this, 0, lParam, &args);
    return TRUE;
}

BOOL CWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // Own maps; then, for ids 0x8000 to 0xEFFF, the parent window and the
    // application object.
    if (DispatchCmdMsg(nID, nCode, pExtra, pHandlerInfo)) {
        return TRUE;
    }
    if (nID < 0x8000 || nID > 0xEFFF) {
        return FALSE;
    }
    if (CWnd* parent = GetParent()) {
        // The qualified call runs only the parent's own maps and skips its virtual override, so
        // routing climbs one level and then goes to the application.
        if (parent->CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) {
            return TRUE;
        }
    }
    if (CWinApp* app = AfxGetApp()) {
        return app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    }
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETICON: {
        if (m_pWidget == nullptr) {
            return 0;
        }
        // One window icon serves both sizes here; the big one wins.
        auto icon = reinterpret_cast<HICON>(lParam);
        // A small icon is applied only when the window has none yet.
        if (wParam == ICON_BIG || m_pWidget->windowIcon().isNull()) {
            m_pWidget->window()->setWindowIcon(afx::IconToQIcon(icon));
        }
        return 0;
    }
    case WM_HELP:
        // The dialog that saw F1 names the topic, wherever the focus has gone since.
        if (CWinApp* app = AfxGetApp()) {
            app->m_nHelpDialogID = static_cast<UINT>(GetDlgCtrlID());
        }
        if (CWnd* main = AfxGetMainWnd()) {
            main->SendMessage(WM_COMMAND, ID_HELP, 0);
        } else if (CWinApp* app = AfxGetApp()) {
            app->OnCmdMsg(ID_HELP, CN_COMMAND, nullptr, nullptr);
        }
        return 1;
    default:
        return 0;
    }
}

// Replays the message now being handled, so it is meaningful only inside a map handler.
LRESULT CWnd::Default() { return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam); }

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    // Only the terminating entry, so CWnd itself handles no mapped messages; lookups continue in
    // CCmdTarget's map.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }
