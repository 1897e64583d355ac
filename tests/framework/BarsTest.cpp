/*
 * Tests the toolbar and status bar wrappers against a parent window backed by a plain QWidget. A
 * resource table supplies one bitmap strip and one string, and must be installed with
 * AfxSetResourceTable before a bar loads its bitmap or fills its panes. The parent's message map
 * answers one command, one update request and the prompt message. Each test creates a bar, feeds
 * it IDs, runs an update pass or a press, and then checks the Qt child widgets the bar built.
 */
#include <QCoreApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QToolButton>
#include <gtest/gtest.h>

#include "framework/AfxRes.h"
#include "framework/Bars.h"
#include "framework/Resources.h"
#include "framework/WinApp.h"

namespace {

// An XPM image whose header gives width 32, height 15, two colours and one character per pixel.
// The left 16 columns use one colour and the right 16 the other, so the strip yields two 16-by-15
// button images, one per half. The third test reads them back at that size.
const char* const kStrip[] = {"32 15 2 1",
                              "k c #000000",
                              "g c #C0C0C0",
                              "kkkkkkkkkkkkkkkkgggggggggggggggg",
                              "kkkkkkkkkkkkkkkkgggggggggggggggg",
                              "kkkkkkkkkkkkkkkkgggggggggggggggg",
                              "kkkkkkkkkkkkkkkkgggggggggggggggg",
                              "kkkkkkkkkkkkkkkkgggggggggggggggg",
                              "kkkkkkkkkkkkkkkkgggggggggggggggg",
                              "kkkkkkkkkkkkkkkkgggggggggggggggg",
                              "kkkkkkkkkkkkkkkkgggggggggggggggg",
                              "kkkkkkkkkkkkkkkkgggggggggggggggg",
                              "kkkkkkkkkkkkkkkkgggggggggggggggg",
                              "kkkkkkkkkkkkkkkkgggggggggggggggg",
                              "kkkkkkkkkkkkkkkkgggggggggggggggg",
                              "kkkkkkkkkkkkkkkkgggggggggggggggg",
                              "kkkkkkkkkkkkkkkkgggggggggggggggg",
                              "kkkkkkkkkkkkkkkkgggggggggggggggg"};
// The pane for 0xE706 starts with this text, "0000", and keeps its width. The parent's update
// handler for the same ID later replaces the text with the count.
const AfxStringResource kStrings[] = {{0xE706, "0000"}};
const AfxBitmapResource kBitmaps[] = {{129, kStrip}};
// Each array pointer is followed by its count; only the string and bitmap slots are filled here.
const AfxResourceTable kTable = {kStrings, 1, nullptr, 0, nullptr, 0, nullptr, 0, kBitmaps, 1};

// Gives the bars a 400 by 300 parent to dock in and a message map for them to route through. Save
// (1009) has a handler, 0xE706 has an update handler, and prompt requests are recorded.
class CBarParent : public CWnd {
public:
    CBarParent() {
        Attach(new QWidget, 0);
        GetWidget()->resize(400, 300);
    }
    // The body is empty; its entry in the message map is what lets the update pass enable the Save
    // button.
    void OnSave() {}
    // Writes m_nCount in decimal, so the pane shows "7" after an update pass.
    void OnUpdateCount(CCmdUI* pCmdUI) {
        pCmdUI->SetText(AfxFormat("%ld", m_nCount).c_str());
        pCmdUI->Enable(TRUE);
    }
    // wParam is the command ID whose prompt the bar asks for; the first test expects 1009 after
    // pressing the Save button.
    LRESULT OnSetPrompt(WPARAM wParam, LPARAM) {
        m_prompts.push_back(static_cast<UINT>(wParam));
        return 0;
    }
    // A single digit, narrower than the "0000" the pane was sized for. The second test checks that
    // this shorter text does not shrink the pane.
    long m_nCount = 7;
    std::vector<UINT> m_prompts;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBarParent, CWnd)
    ON_COMMAND(1009, OnSave)
    ON_UPDATE_COMMAND_UI(0xE706, OnUpdateCount)
    ON_MESSAGE(WM_SETMESSAGESTRING, OnSetPrompt)
END_MESSAGE_MAP()

}  // namespace

TEST(Bars, ToolbarButtonsFollowHandlersAndAPressAsksForThePrompt) {
    AfxSetResourceTable(&kTable);
    CBarParent parent;
    CToolBar bar;
    ASSERT_TRUE(bar.Create(&parent, WS_CHILD | WS_VISIBLE | CBRS_TOP, AFX_IDW_TOOLBAR));
    EXPECT_TRUE(bar.LoadBitmap(129));
    // The zeros are separators and get no QToolButton, so five IDs give three buttons. Button
    // indexes count separators (Exit 0, Save 2, 1005 at 4), while the findChildren list does not.
    const UINT ids[] = {ID_APP_EXIT, 0, 1009, 0, 1005};
    ASSERT_TRUE(bar.SetButtons(ids, 5));
    const auto buttons = bar.GetWidget()->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 3);
    // Separators are gaps: the second button starts one button and one gap on.
    EXPECT_EQ(buttons[1]->x() - buttons[0]->x(), CToolBar::kButtonWidth + CToolBar::kSeparatorWidth);
    // The update pass sets each button's enabled state from whether a handler for its ID is found
    // through the parent or the application.
    bar.OnUpdateCmdUI(&parent, TRUE);
    EXPECT_TRUE(bar.IsButtonEnabled(0));   // the application object handles Exit
    EXPECT_TRUE(bar.IsButtonEnabled(2));   // the parent handles Save
    EXPECT_FALSE(bar.IsButtonEnabled(4));  // nobody handles 1005
    // buttons[1] is the Save button in the widget list. processEvents runs before the check so
    // that a prompt request delivered through the event loop has arrived.
    emit buttons[1]->pressed();
    QCoreApplication::processEvents();
    EXPECT_EQ(parent.m_prompts, std::vector<UINT>{1009});
}

TEST(Bars, StatusPanesSizeByTheirStringAndUpdateOnlyWhenChanged) {
    AfxSetResourceTable(&kTable);
    CBarParent parent;
    CStatusBar bar;
    ASSERT_TRUE(bar.Create(&parent, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR));
    const UINT panes[] = {ID_SEPARATOR, 0xE706};
    // Pane 1's starting text comes from the string resource with the pane's own ID.
    ASSERT_TRUE(bar.SetIndicators(panes, 2));
    EXPECT_EQ(bar.GetPaneText(1), "0000");
    // Width 0 with SBPS_STRETCH makes the message pane take whatever width the other panes leave.
    bar.SetPaneInfo(0, bar.GetItemID(0), SBPS_STRETCH, 0);
    bar.SetMessageText("Ready");
    EXPECT_EQ(bar.GetPaneText(0), "Ready");
    EXPECT_EQ(bar.CommandToIndex(0xE706), 1);

    CRect rest;
    // reposQuery only computes the area left over and moves nothing. With the status bar docked at
    // the bottom, the rest is the full 400 width and 300 minus the bar's height.
    parent.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0, reposQuery, &rest);
    EXPECT_EQ(rest, (CRect{0, 0, 400, 300 - bar.CalcFixedHeight()}));
    // This second call really lays the bars out; GetItemRect has widths to compare only after it.
    parent.RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, 0);
    // The message pane stretches; the count pane keeps the width of "0000".
    EXPECT_GT(bar.GetItemRect(0).Width(), bar.GetItemRect(1).Width());
    const int countWidth = bar.GetItemRect(1).Width();

    // Replaces "0000" with "7" through the parent's update handler; the next line checks the pane
    // stays as wide.
    bar.OnUpdateCmdUI(&parent, TRUE);
    EXPECT_EQ(bar.GetPaneText(1), "7");
    EXPECT_EQ(bar.GetItemRect(1).Width(), countWidth);
    bar.EnablePane(1, FALSE);
    EXPECT_EQ(bar.GetPaneText(1), "7");  // kept, only not shown
    bar.EnablePane(1, TRUE);
}

TEST(Bars, EachToolbarKeepsItsOwnImagesWhenAnotherLoadsAStrip) {
    AfxSetResourceTable(&kTable);
    CBarParent parent;
    CToolBar first;
    CToolBar second;
    ASSERT_TRUE(first.Create(&parent, WS_CHILD | WS_VISIBLE | CBRS_TOP, AFX_IDW_TOOLBAR));
    ASSERT_TRUE(second.Create(&parent, WS_CHILD | WS_VISIBLE | CBRS_TOP, AFX_IDW_TOOLBAR + 1));
    ASSERT_TRUE(first.LoadBitmap(129));
    // Both bars load the same bitmap ID. If images were kept per ID instead of per bar, this load
    // would change the first bar's buttons.
    ASSERT_TRUE(second.LoadBitmap(129));  // must leave the first bar's images alone
    const UINT ids[] = {ID_APP_EXIT, 1009};
    ASSERT_TRUE(first.SetButtons(ids, 2));
    const auto buttons = first.GetWidget()->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 2);
    // The strip's first image is black (button text), its second light grey (face).
    const QPalette p = first.GetWidget()->palette();
    // The expected colours come from the bar's palette: the strip's two colours show as the
    // palette's button text and button face colours.
    const QColor expected[] = {p.color(QPalette::ButtonText), p.color(QPalette::Button)};
    for (int i = 0; i < 2; ++i) {
        // (8, 7) is the centre pixel of a 16-by-15 image.
        const QImage image = buttons[i]->icon().pixmap(16, 15).toImage();
        ASSERT_FALSE(image.isNull()) << "button " << i;
        EXPECT_EQ(image.pixelColor(8, 7).rgb(), expected[i].rgb()) << "button " << i;
    }
}
