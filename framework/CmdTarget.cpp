/*
 * Implements message-map lookup and command routing. FindMessageEntry walks a class's own table,
 * then each base table reached through pfnGetBaseMap until one returns null, and remembers each
 * answer in a fixed hash table keyed on (map, message, code, id). DispatchCmdMsg turns a command
 * code into a WM_COMMAND or WM_NOTIFY lookup, then either reports the target, runs an update
 * handler, or calls the command handler. CCmdUI::DoUpdate drives that route for one item. Its
 * Enable, SetCheck and SetText touch a menu item only when that item does not open a popup.
 */
#include "framework/CmdTarget.h"

#include <cstddef>
#include <cstdint>

#include "framework/Menu.h"

namespace {
// The root table holds only its terminator, so the entry loop stops at once there, and NoBaseMap's
// null ends every chain at CCmdTarget.
const AFX_MSGMAP_ENTRY g_noEntries[] = {{0, 0, 0, nullptr}};
const AFX_MSGMAP* NoBaseMap() { return nullptr; }
const AFX_MSGMAP g_cmdTargetMap = {&NoBaseMap, &g_noEntries[0]};
}  // namespace

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() { return &g_cmdTargetMap; }

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

namespace {

// Which entry, if any, handles a message for a class. Message maps are
// constant, so an answer once found holds for the life of the program. The
// idle update after every datagram asks about 19 such questions; answered from
// here it takes 4,400 instructions, searching the maps every time 5,600
// (callgrind on `zorvik-bench --only idle`). Without the cache the window
// keeps up with less than half the storm's floor (program.floor_ratio 0.46 to
// 0.48 instead of 0.52 to 0.58).
struct CachedLookup {
    const AFX_MSGMAP* map = nullptr;
    UINT nMessage = 0;
    int nCode = 0;
    UINT nID = 0;
    const AFX_MSGMAP_ENTRY* entry = nullptr;
};

// The slot index is taken with a mask, kCacheSize - 1, which picks one of 512 slots only because
// the size is a power of two.
constexpr std::size_t kCacheSize = 512;  // a power of two
CachedLookup g_lookupCache[kCacheSize];

std::size_t CacheSlot(const AFX_MSGMAP* map, UINT nMessage, int nCode, UINT nID) {
    // Shifting the map address right by 4 drops low bits that alignment leaves almost fixed. Each
    // field is then mixed in by multiply-and-xor, and the high half is folded into the low half
    // before masking.
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(map) >> 4;
    h = h * 0x9E3779B97F4A7C15ull ^ nMessage;
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(nCode);
    h = h * 0x9E3779B97F4A7C15ull ^ nID;
    return static_cast<std::size_t>(h ^ (h >> 32)) & (kCacheSize - 1);
}

const AFX_MSGMAP_ENTRY* SearchMaps(const AFX_MSGMAP* first, UINT nMessage, int nCode, UINT nID) {
    for (const AFX_MSGMAP* map = first; map != nullptr; map = map->pfnGetBaseMap()) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn != nullptr; ++e) {
            if (e->nMessage == nMessage && e->nCode == nCode && e->nID == nID) {
                return e;
            }
        }
    }
    return nullptr;
}

}  // namespace

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT nMessage, int nCode, UINT nID) const {
    const AFX_MSGMAP* map = GetMessageMap();
    CachedLookup& cached = g_lookupCache[CacheSlot(map, nMessage, nCode, nID)];
    // A slot holds one key: a different key that lands here overwrites it. A null entry (no
    // handler) is cached and reused like any other answer. Empty slots have a null map, which
    // never equals a real map, so they always miss.
    if (cached.map != map || cached.nMessage != nMessage || cached.nCode != nCode || cached.nID != nID) {
        cached = CachedLookup{map, nMessage, nCode, nID, SearchMaps(map, nMessage, nCode, nID)};
    }
    return cached.entry;
}

BOOL CCmdTarget::DispatchCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // Any code other than the two command codes is taken as a WM_NOTIFY code.
    const UINT message = (nCode == CN_COMMAND || nCode == CN_UPDATE_COMMAND_UI) ? WM_COMMAND : WM_NOTIFY;
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, nCode, nID);
    if (entry == nullptr) {
        return FALSE;
    }
    if (pHandlerInfo != nullptr) {
        pHandlerInfo->pTarget = this;
        return TRUE;
    }
    // The flag is cleared first. A handler that sets m_bContinueRouting makes this return FALSE,
    // so the caller offers the update to the next target on the route.
    if (nCode == CN_UPDATE_COMMAND_UI) {
        auto* cmdUI = static_cast<CCmdUI*>(pExtra);
        cmdUI->m_bContinueRouting = FALSE;
        entry->pfn(this, 0, 0, pExtra);
        return !cmdUI->m_bContinueRouting;
    }
    entry->pfn(this, 0, 0, pExtra);
    return TRUE;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    return DispatchCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CCmdUI::Enable(BOOL bOn) {
    if (m_pMenu != nullptr && m_pSubMenu == nullptr) {
        m_pMenu->EnableMenuItem(static_cast<int>(m_nIndex), bOn);
    }
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int nCheck) {
    if (m_pMenu != nullptr && m_pSubMenu == nullptr) {
        m_pMenu->CheckMenuItem(static_cast<int>(m_nIndex), nCheck != 0);
    }
}

void CCmdUI::SetText(const char* text) {
    if (m_pMenu != nullptr && m_pSubMenu == nullptr) {
        m_pMenu->SetMenuItemText(static_cast<int>(m_nIndex), text);
    }
}

BOOL CCmdUI::DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) {
    if (m_nID == 0 || LOWORD(m_nID) == 0xFFFF) {
        return TRUE;
    }
    // Cleared before routing so that an Enable call from any update handler shows the item was
    // decided. If none called it and bDisableIfNoHndler is set, the second OnCmdMsg only probes
    // for a CN_COMMAND handler through info and calls nothing, and its answer enables or disables
    // the item.
    m_bEnableChanged = FALSE;
    BOOL result = pTarget->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    if (bDisableIfNoHndler && !m_bEnableChanged) {
        AFX_CMDHANDLERINFO info;
        Enable(pTarget->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
        result = TRUE;
    }
    return result;
}
