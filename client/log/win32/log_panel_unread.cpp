// CLOGPANEL: the unread bottles in the list. Their rows are drawn bold and dark blue (the
// list's custom draw); once a second, while the window is in front and the list on show, the rows on screen
// are looked at, and a row seen at two looks in a row is drawn plain again.
#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "client/log/win32/log_panel.h"
#include "common/ui/font_cache.h"

namespace {
constexpr COLORREF kUnreadTextColour = RGB(0, 0, 176);
}  // namespace

void CLOGPANEL::BottleArrived(const CLOGENTRY* entry) {
    unread_.Arrived(entry);
    if (!seenTimer_ && window_) seenTimer_ = SetTimer(window_, kSeenTimerId, kSeenLookMs, nullptr) != 0;
}

bool CLOGPANEL::InFront() const {
    HWND list = list_.Handle();
    if (!list || !IsWindowVisible(list)) return false;
    HWND root = GetAncestor(list, GA_ROOT);
    HWND active = GetActiveWindow();  // the window, or a box of the program in front of it
    return root && active && GetAncestor(active, GA_ROOTOWNER) == root && !IsIconic(root);
}

void CLOGPANEL::LookAtRows() {
    if (unread_.Count() == 0) {
        if (seenTimer_ && window_) KillTimer(window_, kSeenTimerId);
        seenTimer_ = false;
        unread_.LookAway();
        return;
    }
    if (!InFront()) {
        unread_.LookAway();
        return;
    }
    HWND list = list_.Handle();
    const int top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    // The rows wholly on screen, and the one cut at the bottom.
    const int page = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0)) + 1;
    std::vector<const CLOGENTRY*> onScreen;
    for (int row = top < 0 ? 0 : top; row < rows_.Count() && row < top + page; ++row) onScreen.push_back(rows_.At(row));
    for (const CLOGENTRY* entry : unread_.Look(onScreen)) {
        const int row = rows_.Find(entry);
        if (row >= 0) SendMessageW(list, LVM_REDRAWITEMS, static_cast<WPARAM>(row), static_cast<LPARAM>(row));
    }
    if (list) UpdateWindow(list);
}

HFONT CLOGPANEL::BoldListFont() {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(list_.Handle(), WM_GETFONT, 0, 0));
    if (!font) return nullptr;
    if (font == plainListFont_) return boldListFont_;
    // The bold sibling of the list's font as the cache made it (the text size commands change it).
    plainListFont_ = font;
    boldListFont_ = nullptr;
    for (const CACHEDFONT& cached : CachedFonts()) {
        if (cached.font != font) continue;
        boldListFont_ = GetCachedFont(cached.size, FW_BOLD, cached.pitchAndFamily, cached.face.c_str());
        break;
    }
    return boldListFont_;
}

LRESULT CLOGPANEL::DrawUnread(NMLVCUSTOMDRAW& draw) {
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return unread_.Count() ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
    case CDDS_ITEMPREPAINT: {
        const CLOGENTRY* entry = rows_.At(static_cast<int>(draw.nmcd.dwItemSpec));
        if (!entry || !unread_.IsUnread(entry)) return CDRF_DODEFAULT;
        HFONT bold = BoldListFont();
        if (!bold) return CDRF_DODEFAULT;
        SelectObject(draw.nmcd.hdc, bold);
        // In a colour of its own as well: a small face's bold alone is hard to tell apart. A
        // selected row keeps the selection's colours.
        const UINT state =
            static_cast<UINT>(SendMessageW(list_.Handle(), LVM_GETITEMSTATE, draw.nmcd.dwItemSpec, LVIS_SELECTED));
        if (!(state & LVIS_SELECTED)) draw.clrText = kUnreadTextColour;
        return CDRF_NEWFONT;
    }
    default:
        return CDRF_DODEFAULT;
    }
}
