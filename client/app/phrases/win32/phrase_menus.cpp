/*
 * Turns the loaded phrase groups into Win32 menus and accelerator tables, all kept in one
 * process-wide record. Loading builds a popup for each group; activation for a ghost then hangs
 * the popups of the matching groups into the phrase menu, and the message loop tries those groups'
 * shortcut tables. Handles are matched to groups by index alone, so both lists must keep the same
 * order and be emptied together.
 */
#include "client/app/phrases/win32/phrase_menus.h"

#include <vector>

#include "common/util/wide_text.h"

namespace {

struct CGROUPHANDLES {
    HMENU popup = nullptr;
    HACCEL shortcuts = nullptr;  // built on first activation; stays null without entries
    // Set even when the table came out null, so a group without entries is not tried again at each
    // activation.
    bool shortcutsBuilt = false;
};

struct CPHRASEMENUS {
    std::vector<CGROUPHANDLES> groups;  // parallel to PhraseGroups()
    HMENU phraseMenu = nullptr;
};

CPHRASEMENUS& Menus() {
    static CPHRASEMENUS menus;
    return menus;
}

HMENU BuildGroupPopup(const CPHRASEGROUP& group) {
    HMENU popup = CreatePopupMenu();
    if (!popup) return nullptr;
    for (const CPHRASE& phrase : group.phrases) {
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_DATA;
        item.fType = MFT_STRING;
        item.wID = phrase.command;
        item.dwTypeData = const_cast<wchar_t*>(dm::Wide(phrase.label));
        // The phrase's text lives in the group record as long as the popup does.
        item.dwItemData = reinterpret_cast<ULONG_PTR>(phrase.text.c_str());
        // The current item count as position, with TRUE for by-position, appends the item, so the
        // popup keeps the phrases' order.
        InsertMenuItemW(popup, GetMenuItemCount(popup), TRUE, &item);
    }
    return popup;
}

HACCEL BuildShortcutTable(const CPHRASEGROUP& group) {
    if (group.shortcuts.empty()) return nullptr;
    std::vector<ACCEL> entries;
    entries.reserve(group.shortcuts.size());
    for (const CPHRASESHORTCUT& entry : group.shortcuts)
        entries.push_back(ACCEL{entry.flags, entry.key, entry.command});
    return CreateAcceleratorTableW(entries.data(), static_cast<int>(entries.size()));
}

// Popups for groups the menus have not seen yet (all of them after a load).
void BuildMissingPopups() {
    const auto& groups = PhraseGroups();
    auto& handles = Menus().groups;
    // Resumes where the handles end: with 2 handles and 5 groups it builds popups for indices 2, 3
    // and 4. A popup that could not be created is still stored as null, which keeps the later
    // indices aligned.
    for (std::size_t i = handles.size(); i < groups.size(); ++i)
        handles.push_back(CGROUPHANDLES{BuildGroupPopup(groups[i])});
}

// Takes the popups out of the phrase menu without destroying them.
void EmptyPhraseMenu() {
    // RemoveMenu only detaches a submenu, where DeleteMenu would destroy it and leave a dead
    // handle in the group's record. Position 0 is taken each time because the remaining items move
    // up.
    HMENU menu = Menus().phraseMenu;
    while (menu && GetMenuItemCount(menu) > 0) RemoveMenu(menu, 0, MF_BYPOSITION);
}

}  // namespace

int LoadPhraseMenus(const std::u16string& directory, int firstCommand) {
    // Must come before the load: the old popups' item data points into the group records that
    // loading replaces.
    FreePhraseMenus();
    int failed = LoadPhrases(directory, firstCommand);
    BuildMissingPopups();
    if (!PhraseGroups().empty() && !Menus().phraseMenu) Menus().phraseMenu = CreatePopupMenu();
    return failed;
}

int ActivatePhraseMenus(const std::u16string& ghost) {
    CPHRASEMENUS& menus = Menus();
    if (!menus.phraseMenu) menus.phraseMenu = CreatePopupMenu();
    EmptyPhraseMenu();
    // Has to run before the loop below, which indexes the handles by group without a bounds check.
    BuildMissingPopups();
    int active = ActivatePhrases(ghost);
    const auto& groups = PhraseGroups();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (!groups[i].active) continue;
        CGROUPHANDLES& handles = menus.groups[i];
        if (handles.popup)
            AppendMenuW(menus.phraseMenu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(handles.popup),
                        dm::Wide(groups[i].name));
        if (!handles.shortcutsBuilt) {
            handles.shortcuts = BuildShortcutTable(groups[i]);
            handles.shortcutsBuilt = true;
        }
    }
    return active;
}

bool TranslatePhraseKeys(HWND mainWindow, MSG& message) {
    if (!mainWindow) return false;
    const auto& groups = PhraseGroups();
    const auto& handles = Menus().groups;
    // Stops at the shorter list, so a group that has no handles yet is passed over until the next
    // activation. When two active groups share a key, the earlier one takes it.
    for (std::size_t i = 0; i < groups.size() && i < handles.size(); ++i) {
        if (groups[i].active && handles[i].shortcuts &&
            TranslateAcceleratorW(mainWindow, handles[i].shortcuts, &message))
            return true;
    }
    return false;
}

void FreePhraseMenus() {
    CPHRASEMENUS& menus = Menus();
    // The popups are destroyed one by one below: destroying the phrase menu with them
    // still attached would destroy them twice.
    EmptyPhraseMenu();
    if (menus.phraseMenu) DestroyMenu(menus.phraseMenu);
    menus.phraseMenu = nullptr;
    for (CGROUPHANDLES& handles : menus.groups) {
        if (handles.popup) DestroyMenu(handles.popup);
        if (handles.shortcuts) DestroyAcceleratorTable(handles.shortcuts);
    }
    menus.groups.clear();
    // Last, because the popups' items point at the phrase texts freed here. With the handles
    // nulled and cleared above, a second call finds nothing left to destroy.
    FreePhrases();
}

HMENU PhraseMenu() { return Menus().phraseMenu; }

// Also null when the group's popup could not be created. The popup stays owned by the record here,
// so callers must not destroy it.
HMENU PhraseGroupPopup(std::size_t groupIndex) {
    const auto& handles = Menus().groups;
    return groupIndex < handles.size() ? handles[groupIndex].popup : nullptr;
}
