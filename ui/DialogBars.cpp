#include "ui/DialogBars.h"

BEGIN_MESSAGE_MAP(CDialogToolBar, CToolBar)
    ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdate)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CDialogStatusBar, CStatusBar)
    ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdate)
END_MESSAGE_MAP()

namespace {

// Both bars take their idle-time update from the dialog they sit on, while shown.
template <class Bar>
void UpdateFromParent(Bar& bar, WPARAM wParam) {
    if (!bar.IsWindowVisible())
        return;
    if (CWnd* parent = bar.GetParent()) {
        bar.OnUpdateCmdUI(parent, static_cast<BOOL>(wParam));
    }
}

}  // namespace

LRESULT CDialogToolBar::OnIdleUpdate(WPARAM wParam, LPARAM) {
    UpdateFromParent(*this, wParam);
    return 0;
}

LRESULT CDialogStatusBar::OnIdleUpdate(WPARAM wParam, LPARAM) {
    UpdateFromParent(*this, wParam);
    return 0;
}
