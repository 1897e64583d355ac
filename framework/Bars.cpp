/*
 * Builds the toolbar and the status bar as Qt widgets inside a window's client widget and drives
 * them through the framework's command-UI protocol. Each bar is created through CreateBar and then
 * filled: the toolbar by LoadBitmap, which recolours the image strip and cuts it into images, and
 * by SetButtons; the status bar by SetIndicators. Button presses become messages posted to the
 * bar's parent. OnUpdateCmdUI hands each button or pane to DoUpdate through a CCmdUI subclass that
 * applies the result to the widget. LoadBitmap must run before SetButtons for the buttons to get
 * icons.
 */
#include "framework/Bars.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QToolButton>

#include "framework/AfxRes.h"
#include "framework/Ansi.h"
#include "framework/ResourceImages.h"
#include "framework/Resources.h"

namespace {

constexpr int kImageWidth = 16;
constexpr int kBarMargin = 2;

// Auto-fill gives the bar its own opaque background, so the client area does not show through it.
QWidget* NewBarWidget(CWnd* parent) {
    auto* w = new QWidget(parent->GetClientWidget());
    w->setAutoFillBackground(true);
    return w;
}

// Only the colour bits are matched, so alpha is ignored; any pixel outside the four listed colours
// keeps its own value.
QColor MapButtonColour(QRgb rgb, const QPalette& p) {
    switch (rgb & 0xFFFFFF) {
    case 0x000000:
        return p.color(QPalette::ButtonText);
    case 0x808080:
        return p.color(QPalette::Dark);
    case 0xC0C0C0:
        return p.color(QPalette::Button);
    case 0xFFFFFF:
        return p.color(QPalette::Light);
    default:
        return QColor(rgb);
    }
}

}  // namespace

// Toolbar ---------------------------------------------------------------

class CToolCmdUI : public CCmdUI {
public:
    explicit CToolCmdUI(QToolButton* b) : m_button(b) {}
    // Sets m_bEnableChanged, then touches the button only on a real change, so frequent idle
    // updates cause no needless repaints.
    void Enable(BOOL bOn) override {
        m_bEnableChanged = TRUE;
        if (m_button->isEnabled() != (bOn != FALSE)) {
            m_button->setEnabled(bOn != FALSE);
        }
    }
    // Makes the button checkable on first use, so only buttons whose handler calls SetCheck become
    // toggles.
    void SetCheck(int nCheck) override {
        m_button->setCheckable(true);
        if (m_button->isChecked() != (nCheck != 0)) {
            m_button->setChecked(nCheck != 0);
        }
    }
    // Buttons show no text, so SetText is ignored.
    void SetText(const char*) override {}

private:
    QToolButton* m_button;
};

// Fails when the parent has no client widget. The bar starts as wide as that widget and as tall as
// the subclass's CalcFixedHeight, and it is shown only when the style includes WS_VISIBLE.
BOOL CControlBar::CreateBar(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    if (pParentWnd == nullptr || pParentWnd->GetClientWidget() == nullptr) {
        return FALSE;
    }
    m_dwStyle = dwStyle;
    QWidget* w = NewBarWidget(pParentWnd);
    Attach(w, nID);
    w->resize(pParentWnd->GetClientWidget()->width(), CalcFixedHeight());
    if ((dwStyle & WS_VISIBLE) != 0) {
        w->show();
    }
    return TRUE;
}

BOOL CToolBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    return CreateBar(pParentWnd, dwStyle, nID);
}

BOOL CToolBar::LoadBitmap(UINT nIDResource) {
    QImage strip = afx::LoadBitmapImage(nIDResource);
    if (strip.isNull() || m_pWidget == nullptr) {
        return FALSE;
    }
    // Converting to ARGB32 lets setPixelColor write any palette colour, whatever the strip's
    // original format.
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    const QPalette p = m_pWidget->palette();
    for (int y = 0; y < strip.height(); ++y) {
        for (int x = 0; x < strip.width(); ++x) {
            strip.setPixelColor(x, y, MapButtonColour(strip.pixel(x, y), p));
        }
    }
    m_images.clear();
    // Cuts 16-pixel images from left to right and drops a trailing piece narrower than 16; for
    // example, a 52-pixel strip gives 3 images.
    for (int x = 0; x + kImageWidth <= strip.width(); x += kImageWidth) {
        m_images.push_back(strip.copy(x, 0, kImageWidth, strip.height()));
    }
    return TRUE;
}

BOOL CToolBar::SetButtons(const UINT* lpIDArray, int nIDCount) {
    if (m_pWidget == nullptr || lpIDArray == nullptr) {
        return FALSE;
    }
    // Deletes the earlier buttons first, so calling SetButtons again replaces the buttons instead
    // of adding to them; the null separator slots are harmless to delete.
    for (QToolButton* old : m_buttons) {
        delete old;
    }
    m_ids.assign(lpIDArray, lpIDArray + nIDCount);
    m_buttons.assign(m_ids.size(), nullptr);
    int x = kBarMargin * 2;
    // Separators advance x but not image, so the n-th real button gets the n-th image.
    std::size_t image = 0;
    // The parent's handle is read once and captured by the lambdas, which post to it long after
    // this call returns.
    const HWND parent = GetParent() != nullptr ? GetParent()->GetSafeHwnd() : 0;
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        const UINT id = m_ids[i];
        if (id == ID_SEPARATOR) {
            x += kSeparatorWidth;
            continue;
        }
        auto* b = new QToolButton(m_pWidget);
        m_buttons[i] = b;
        b->setProperty("afxCommand", id);
        b->setAutoRaise(false);
        b->setFocusPolicy(Qt::NoFocus);
        // No tooltip, but a screen reader names the button by its command's
        // prompt (the part before a newline, if any).
        std::string prompt;
        if (AfxLoadString(id, prompt)) {
            // substr(0, npos) keeps the whole prompt when it has no newline.
            b->setAccessibleName(afx::AnsiToQString(std::string_view(prompt).substr(0, prompt.find('\n'))));
        }
        // Buttons sit side by side starting at x = 4. For example, ids {A, separator, B} place A
        // at 4 and B at 4 + 23 + 8 = 35.
        b->setGeometry(x, kBarMargin, kButtonWidth, kButtonHeight);
        if (image < m_images.size()) {
            b->setIcon(QIcon(QPixmap::fromImage(m_images[image])));
            b->setIconSize(QSize(kImageWidth, m_images[image].height()));
        }
        ++image;
        // Pressing shows the command's prompt; releasing leaves it there.
        QObject::connect(b, &QToolButton::pressed, b,
                         [parent, id] { AfxPostMessage(parent, WM_SETMESSAGESTRING, id, 0); });
        QObject::connect(b, &QToolButton::released, b,
                         [parent] { AfxPostMessage(parent, WM_POPMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0); });
        QObject::connect(b, &QToolButton::clicked, b, [parent, id] {
            AfxPostMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
        });
        b->show();
        x += kButtonWidth;
    }
    return TRUE;
}

// The button height plus a 2-pixel margin above and below plus 2 more: 22 + 4 + 2 = 28.
int CToolBar::CalcFixedHeight() const { return kButtonHeight + 2 * kBarMargin + 2; }

namespace {
// Returns null when the bar has no widget, the index is out of range or the slot is a separator.
QToolButton* ButtonAt(QWidget* bar, const std::vector<QToolButton*>& buttons, int nIndex) {
    return bar != nullptr && nIndex >= 0 && nIndex < static_cast<int>(buttons.size())
               ? buttons[static_cast<std::size_t>(nIndex)]
               : nullptr;
}
}  // namespace

// Separators report their own id, and an out-of-range index gives 0.
UINT CToolBar::GetItemID(int nIndex) const {
    return nIndex >= 0 && nIndex < static_cast<int>(m_ids.size()) ? m_ids[static_cast<std::size_t>(nIndex)]
                                                                  : 0;
}

BOOL CToolBar::IsButtonEnabled(int nIndex) const {
    QToolButton* b = ButtonAt(m_pWidget, m_buttons, nIndex);
    return b != nullptr && b->isEnabled() ? TRUE : FALSE;
}

// i follows m_ids, so m_nIndex counts separators too.
void CToolBar::OnUpdateCmdUI(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) {
    for (int i = 0; i < static_cast<int>(m_ids.size()); ++i) {
        QToolButton* b = ButtonAt(m_pWidget, m_buttons, i);
        if (b == nullptr) {
            continue;
        }
        CToolCmdUI ui(b);
        ui.m_nID = m_ids[static_cast<std::size_t>(i)];
        ui.m_nIndex = static_cast<UINT>(i);
        ui.DoUpdate(pTarget, bDisableIfNoHndler);
    }
}

// Status bar ------------------------------------------------------------

class CStatusCmdUI : public CCmdUI {
public:
    explicit CStatusCmdUI(CStatusBar* bar) : m_bar(bar) {}
    void Enable(BOOL bOn) override {
        m_bEnableChanged = TRUE;
        m_bar->EnablePane(static_cast<int>(m_nIndex), bOn);
    }
    void SetCheck(int) override {}
    // Text goes through SetPaneText, which skips unchanged text.
    void SetText(const char* text) override { m_bar->SetPaneText(static_cast<int>(m_nIndex), text); }

private:
    CStatusBar* m_bar;
};

BOOL CStatusBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    return CreateBar(pParentWnd, dwStyle, nID);
}

BOOL CStatusBar::SetIndicators(const UINT* lpIDArray, int nIDCount) {
    if (m_pWidget == nullptr || lpIDArray == nullptr) {
        return FALSE;
    }
    BOOL allFound = TRUE;
    // Every id gets a label, separators included; a separator's text starts empty.
    for (int i = 0; i < nIDCount; ++i) {
        Pane pane;
        pane.nID = lpIDArray[i];
        pane.label = new QLabel(m_pWidget);
        pane.label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane.label->setTextFormat(Qt::PlainText);
        if (pane.nID != ID_SEPARATOR) {
            // A missing string leaves the pane's text empty and makes the result FALSE, but the
            // pane is still added.
            if (!AfxLoadString(pane.nID, pane.text)) {
                allFound = FALSE;
            }
            pane.label->setText(afx::AnsiToDisplayLine(pane.text));
        }
        // The pane's width is the advance of its initial string, so the resource string decides
        // how wide the pane stays; a separator's empty text gives 0.
        pane.cx = QFontMetrics(m_pWidget->font()).horizontalAdvance(afx::AnsiToQString(pane.text));
        pane.label->show();
        m_panes.push_back(std::move(pane));
    }
    Relayout();
    return allFound;
}

UINT CStatusBar::GetItemID(int nIndex) const {
    return nIndex >= 0 && nIndex < static_cast<int>(m_panes.size())
               ? m_panes[static_cast<std::size_t>(nIndex)].nID
               : 0;
}

int CStatusBar::CommandToIndex(UINT nIDFind) const {
    for (std::size_t i = 0; i < m_panes.size(); ++i) {
        if (m_panes[i].nID == nIDFind) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Replaces the id, style and width outright and lays the panes out again; the label's current text
// is left as it is.
void CStatusBar::SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth) {
    if (nIndex < 0 || nIndex >= static_cast<int>(m_panes.size())) {
        return;
    }
    Pane& pane = m_panes[static_cast<std::size_t>(nIndex)];
    pane.nID = nID;
    pane.nStyle = nStyle;
    pane.cx = cxWidth;
    Relayout();
}

BOOL CStatusBar::SetPaneText(int nIndex, const char* text) {
    if (nIndex < 0 || nIndex >= static_cast<int>(m_panes.size())) {
        return FALSE;
    }
    Pane& pane = m_panes[static_cast<std::size_t>(nIndex)];
    const std::string newText = text != nullptr ? text : "";
    if (pane.text != newText) {
        pane.text = newText;
        // A disabled pane stores the new text but shows none, so re-enabling it through EnablePane
        // displays the latest text.
        if ((pane.nStyle & SBPS_DISABLED) == 0) {
            pane.label->setText(afx::AnsiToDisplayLine(pane.text));
        }
    }
    return TRUE;
}

std::string CStatusBar::GetPaneText(int nIndex) const {
    return nIndex >= 0 && nIndex < static_cast<int>(m_panes.size())
               ? m_panes[static_cast<std::size_t>(nIndex)].text
               : std::string();
}

void CStatusBar::SetMessageText(const char* text) {
    // Writes to the first separator pane, or to pane 0 when there is none; with no panes at all,
    // SetPaneText rejects the index.
    const int index = CommandToIndex(ID_SEPARATOR);
    SetPaneText(index >= 0 ? index : 0, text);
}

void CStatusBar::EnablePane(int nIndex, BOOL bEnable) {
    if (nIndex < 0 || nIndex >= static_cast<int>(m_panes.size())) {
        return;
    }
    Pane& pane = m_panes[static_cast<std::size_t>(nIndex)];
    // Only the SBPS_DISABLED bit changes; all other style bits are kept.
    const UINT style = bEnable ? (pane.nStyle & ~SBPS_DISABLED) : (pane.nStyle | SBPS_DISABLED);
    if (style != pane.nStyle) {
        pane.nStyle = style;
        // A disabled pane shows no text.
        pane.label->setText(bEnable ? afx::AnsiToDisplayLine(pane.text) : QString());
    }
}

void CStatusBar::OnUpdateCmdUI(CCmdTarget* pTarget, BOOL) {
    for (std::size_t i = 0; i < m_panes.size(); ++i) {
        CStatusCmdUI ui(this);
        ui.m_nID = m_panes[i].nID;
        ui.m_nIndex = static_cast<UINT>(i);
        // Passes FALSE so that a pane without an update handler stays enabled.
        ui.DoUpdate(pTarget, FALSE);
    }
}

int CStatusBar::CalcFixedHeight() const {
    const QFontMetrics fm(m_pWidget != nullptr ? m_pWidget->font() : QFont());
    // Font height plus 8 pixels of padding; before the widget exists, a default font is used.
    return fm.height() + 8;
}

void CStatusBar::Relayout() {
    if (m_pWidget == nullptr) {
        return;
    }
    // Panes are 4 pixels shorter than the bar and are placed at y = 3.
    const int h = CalcFixedHeight() - 4;
    int fixed = 0;
    std::vector<int> widths;
    for (const Pane& pane : m_panes) {
        // A stretch pane counts 0 toward the fixed total, every other pane counts its cx plus 8,
        // and each pane adds a 2-pixel gap.
        const int w = (pane.nStyle & SBPS_STRETCH) != 0 ? 0 : pane.cx + 8;
        widths.push_back(w);
        fixed += w + 2;
    }
    // Each stretch pane gets the whole leftover width, clamped at 0. Example: a 400-pixel bar with
    // one stretch pane and one 50-pixel pane gives fixed = 2 + 60 = 62 and stretch = 400 - 4 - 62
    // = 334.
    const int stretch = std::max(0, m_pWidget->width() - 4 - fixed);
    int x = 2;
    for (std::size_t i = 0; i < m_panes.size(); ++i) {
        const int w = (m_panes[i].nStyle & SBPS_STRETCH) != 0 ? stretch : widths[i];
        m_panes[i].label->setGeometry(x, 3, w, h);
        x += w + 2;
    }
}

CRect CStatusBar::GetItemRect(int nIndex) const {
    if (nIndex < 0 || nIndex >= static_cast<int>(m_panes.size())) {
        return CRect{};
    }
    const QRect r = m_panes[static_cast<std::size_t>(nIndex)].label->geometry();
    // right and bottom are left + width and top + height, so CRect::Width returns the label's
    // width.
    return CRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
