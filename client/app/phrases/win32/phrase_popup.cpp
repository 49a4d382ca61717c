/*
 * Refills the phrase popup from the plan for the current ghost, and opens one group's submenu at
 * the right end of the menu bar.
 */
#include "client/app/phrases/win32/phrase_popup.h"

#include "client/app/phrases/phrase_rules.h"
#include "client/app/phrases/win32/phrase_menus.h"
#include "common/util/wide_text.h"

void RebuildPhrasePopup(const std::u16string& ghost, HMENU phrasePopup, IPhraseButtons& buttons) {
    ActivatePhraseMenus(ghost);
    while (phrasePopup && GetMenuItemCount(phrasePopup) > 0) DeleteMenu(phrasePopup, 0, MF_BYPOSITION);
    // The plan is made even for a null popup, because it also takes `buttons`; only the appending
    // is skipped.
    for (const CPHRASEPOPUPITEM& item : PlanPhrasePopup(buttons)) {
        if (!phrasePopup) continue;
        AppendMenuW(phrasePopup, MF_STRING | (item.grayed ? MF_GRAYED : MF_ENABLED),
                    static_cast<UINT_PTR>(item.command), dm::Wide(item.text));
    }
}

bool OpenPhraseGroup(int n, HWND mainWindow, const RECT& menuBarScreenRect) {
    HMENU menu = PhraseMenu();
    // An invalid menu counts as -1 items, so it refuses every n.
    if (!menu || n < 0 || n >= GetMenuItemCount(menu)) return false;
    HMENU popup = GetSubMenu(menu, n);
    if (!popup) return false;
    // A popup whose owner is not in the foreground would stay open when the user clicks elsewhere.
    SetForegroundWindow(mainWindow);
    TrackPopupMenuEx(popup, TPM_RIGHTALIGN | TPM_BOTTOMALIGN | TPM_LEFTBUTTON, menuBarScreenRect.right,
                     menuBarScreenRect.top + 1, mainWindow, nullptr);
    return true;
}
