/*
 * Holds the program's resources as constant tables: the strings, the main menu, the main and About
 * dialog templates, and the icons and bitmaps drawn from XPM data. All of them are gathered in one
 * AfxResourceTable, which ZorvikResources returns. The toolbar-button and status-pane ID arrays
 * are exported separately for CServiceListDialog::Create. Every count stored beside an array must
 * equal that array's length.
 */
#include "ui/res/ZorvikResources.h"

#include <iterator>

#include "ui/res/about133.xpm"
#include "ui/res/icon103_16.xpm"
#include "ui/res/icon103_32.xpm"
#include "ui/res/resource.h"
#include "ui/res/toolbar129.xpm"

namespace {

// A string keyed by a command ID shares that ID with the menu item or toolbar button it describes.
const AfxStringResource kStrings[] = {
    {IDS_ASK_STOP_TO_CLEAR,
     "The list cannot be cleared while gathering SAP data. Do you wish to stop gathing SAP data and clear the list?"},
    {IDS_ASK_STOP_TO_SORT,
     "The column cannot be sorted while gathering SAP data. Do you wish to stop gathing SAP data and sort the list?"},
    {IDS_ASK_STOP_TO_SAVE,
     "The SAP data cannot be saved while gathering SAP data. Do you wish to stop gathing SAP data and save the list?"},
    {ID_START_GATHERING, "Start gathering SAP data..."},
    {ID_STOP_GATHERING, "Stop gathering SAP data"},
    {ID_SHOW_ABOUT, "Display information about application"},
    {ID_CLEAR_LIST, "Clear SAP List"},
    {ID_SAVE_LIST, "Save SAP data to file"},
    {AFX_IDS_APP_TITLE, "Zorvik"},
    {AFX_IDS_IDLEMESSAGE, "Ready"},
    {ID_APP_EXIT, "Exit Application"},
    {ID_INDICATOR_COUNT, "0000"},
    {ID_VIEW_TOOLBAR, "Toggle toolbar display"},
    {ID_VIEW_STATUS_BAR, "Toggle status bar display"},
};

// MENU_POPUP opens a submenu and MENU_END marks the last entry at its level. "E&xit" closes File,
// and "&Help" carries both flags because it is the last top-level popup, with "&About..." ending
// it.
const AfxMenuItemResource kMainMenu[] = {
    {MENU_POPUP, 0, "&File"},
    {0, ID_SAVE_LIST, "Save"},
    {MENU_END, ID_APP_EXIT, "E&xit"},
    {MENU_POPUP, 0, "&Options"},
    {0, ID_START_GATHERING, "Start Gathering SAP Data"},
    {0, ID_STOP_GATHERING, "Stop Gather SAP Data"},
    {MENU_SEPARATOR, 0, nullptr},
    {MENU_END, ID_CLEAR_LIST, "Clear SAP List"},
    {MENU_POPUP, 0, "&View"},
    {0, ID_VIEW_STATUS_BAR, "&Status Bar"},
    {MENU_END, ID_VIEW_TOOLBAR, "&Toolbar"},
    {MENU_POPUP | MENU_END, 0, "&Help"},
    {MENU_END, ID_SHOW_ABOUT, "&About..."},
};

// The menu is keyed by IDD_MAIN, the ID of the main dialog and its icon, so the main window finds
// its template, menu and icon under one ID.
const AfxMenuResource kMenus[] = {{IDD_MAIN, kMainMenu, static_cast<int>(std::size(kMainMenu))}};

// Coordinates share units with the dialog's 330 by 223 frame: the list runs from 7,3 to 323,216,
// inside it.
const AfxDialogItemResource kMainItems[] = {
    {"SysListView32", "", IDC_SERVICE_LIST, 7, 3, 316, 213,
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT, 0},
};

// The last field of the SS_BITMAP static names the bitmap it shows; the other items put 0 there.
const AfxDialogItemResource kAboutItems[] = {
    {"Static", nullptr, IDD_MAIN, 11, 17, 18, 20, WS_CHILD | WS_VISIBLE | SS_BITMAP, IDB_ABOUT_PICTURE},
    {"Static", "Zorvik Version 1.0", IDC_STATIC, 40, 10, 119, 8,
     WS_CHILD | WS_VISIBLE | WS_GROUP | SS_NOPREFIX, 0},
    {"Static", "Made by the Zorvik developers", IDC_STATIC, 40, 25, 119, 8, WS_CHILD | WS_VISIBLE | WS_GROUP,
     0},
    {"Button", "OK", IDOK, 178, 7, 32, 14, WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON,
     0},
};

// The field after the extended style is the menu ID: IDD_MAIN attaches kMenus' entry to the main
// window, and 0 leaves the About box with none.
const AfxDialogResource kDialogs[] = {
    {IDD_MAIN, "Zorvik", 0, 0, 330, 223,
     WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT,
     WS_EX_APPWINDOW, IDD_MAIN, "MS Sans Serif", 8, kMainItems, static_cast<int>(std::size(kMainItems))},
    {IDD_ABOUT, "About Zorvik", 0, 0, 217, 55,
     WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, "MS Sans Serif", 8, kAboutItems,
     static_cast<int>(std::size(kAboutItems))},
};

const AfxIconResource kIcons[] = {{IDD_MAIN, icon103_32_xpm, icon103_16_xpm}};
const AfxBitmapResource kBitmaps[] = {{IDB_TOOLBAR, toolbar129_xpm}, {IDB_ABOUT_PICTURE, about133_xpm}};

// The counts for menus, dialogs, icons and bitmaps are literals (1, 2, 1 and 2). They must change
// whenever entries are added to those arrays.
const AfxResourceTable kTable = {
    kStrings, static_cast<int>(std::size(kStrings)), kMenus, 1, kDialogs, 2, kIcons, 1, kBitmaps, 2};

}  // namespace

// Ten entries, matching the 10 passed to CreateWithBars; the ID_SEPARATOR entries sit between
// groups of buttons.
const UINT kToolbarButtons[10] = {ID_APP_EXIT,        ID_SEPARATOR,      ID_SAVE_LIST, ID_SEPARATOR,
                                  ID_START_GATHERING, ID_STOP_GATHERING, ID_SEPARATOR, ID_CLEAR_LIST,
                                  ID_SEPARATOR,       ID_SHOW_ABOUT};
// The second pane shows the text that OnUpdateServiceCount sets.
const UINT kStatusPanes[2] = {ID_SEPARATOR, ID_INDICATOR_COUNT};

// Returns a reference to a namespace-scope constant, so it stays valid for the whole run.
const AfxResourceTable& ZorvikResources() { return kTable; }
