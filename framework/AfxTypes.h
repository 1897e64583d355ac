/*
 * Declares Win32-style integer aliases, helpers that pack and split word pairs, point, size and
 * rectangle structs, and the numeric constants for messages, styles, notifications and dialog
 * results that the framework's handlers and bars use. Every constant is a plain constexpr integer,
 * so the values can be compared, switched on and combined with bitwise or.
 */
#pragma once

// The window system's basic vocabulary: integer types, handles, rectangles and
// the message numbers that the program's handlers are bound to.

#include <cstdint>

using BOOL = int;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using LONG = long;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// BOOL is an int, so any nonzero value counts as true; callers in the bars test against FALSE
// rather than TRUE.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Keeps the low 16 bits of a packed value; for the WM_COMMAND wParam that Bars.cpp builds, this is
// the command id.
inline constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
// Keeps bits 16 to 31 only, so on 64-bit builds anything above bit 31 is dropped.
inline constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// Inverse of LOWORD and HIWORD: MAKEWPARAM(5, 1) gives 0x10005, and LOWORD of that is 5 and HIWORD
// is 1.
inline constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return (static_cast<WPARAM>(hi) << 16) | lo; }

// An icon loaded from the resources; shared, never released by its users.
struct AfxIcon;
using HICON = const AfxIcon*;

struct CPoint {
    int x = 0;
    int y = 0;
};

struct CSize {
    int cx = 0;
    int cy = 0;
};

// Stores edges rather than a size, so Width and Height are derived, and a right edge left of the
// left edge gives a negative width.
struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // Moves the rectangle without changing its size.
    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // Compares all four edges, so rectangles of equal size at different positions are unequal.
    bool operator==(const CRect&) const = default;
};

// Window messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_QUERYDRAGICON = 0x0037;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_HELP = 0x0053;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
inline constexpr UINT WM_MENUSELECT = 0x011F;
inline constexpr UINT WM_ENTERIDLE = 0x0121;
inline constexpr UINT WM_SETMESSAGESTRING = 0x0362;
inline constexpr UINT WM_IDLEUPDATECMDUI = 0x0363;
inline constexpr UINT WM_POPMESSAGESTRING = 0x0375;

// Notification and command codes.
inline constexpr UINT BN_CLICKED = 0;
inline constexpr int CN_COMMAND = 0;
inline constexpr int CN_UPDATE_COMMAND_UI = -1;
inline constexpr int LVN_FIRST = -100;
// List-view notification codes count down from LVN_FIRST, so this one is -108.
inline constexpr int LVN_COLUMNCLICK = LVN_FIRST - 8;

// Menu flags as WM_MENUSELECT reports them.
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_MENUBARBREAK = 0x0020;
inline constexpr UINT MF_MENUBREAK = 0x0040;
inline constexpr UINT MF_HILITE = 0x0080;
inline constexpr UINT MF_SEPARATOR = 0x0800;

// WM_ENTERIDLE reasons.
inline constexpr UINT MSGF_MENU = 2;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWNA = 8;

// WM_SETICON kinds.
inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;

// Window styles.
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
// Has the same bit as WS_GROUP, so a style word cannot tell the two apart and a test for either
// matches both.
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
inline constexpr DWORD DS_SETFONT = 0x0040;
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD SS_BITMAP = 0x000E;
inline constexpr DWORD SS_NOPREFIX = 0x0080;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD LVS_REPORT = 0x0001;

// Control-bar styles.
inline constexpr DWORD CBRS_BORDER_TOP = 0x0200;
inline constexpr DWORD CBRS_BORDER_BOTTOM = 0x0800;
inline constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
inline constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
// Top bars draw their border on the bottom edge, next to the client area; CBRS_BOTTOM is the
// mirror image.
inline constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM;
inline constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP;

// Status-bar pane styles.
inline constexpr UINT SBPS_DISABLED = 0x04000000;
// These bits share the status bar's nStyle word: Bars.cpp hides a pane's text under SBPS_DISABLED
// and gives SBPS_STRETCH panes the leftover width.
inline constexpr UINT SBPS_STRETCH = 0x08000000;

// RepositionBars modes.
inline constexpr UINT reposDefault = 0;
inline constexpr UINT reposQuery = 1;

// List-view column formats.
inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVCFMT_RIGHT = 1;
inline constexpr int LVCFMT_CENTER = 2;

// Message boxes.
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Common dialogs.
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;

// Help engine.
inline constexpr UINT HELP_CONTEXT = 0x0001;

class CWnd;

// The header of every WM_NOTIFY notification.
struct NMHDR {
    // Sender of the notification; null until set.
    CWnd* hwndFrom = nullptr;
    UINT idFrom = 0;
    int code = 0;
};

// List-view notifications such as LVN_COLUMNCLICK.
struct NM_LISTVIEW {
    NMHDR hdr;
    // Defaults to -1 rather than 0, so an unset item can be told apart from the first item.
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    CPoint ptAction;
    LPARAM lParam = 0;
};
