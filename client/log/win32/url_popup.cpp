/*
 * Puts the links of one log entry at the top of a popup menu, shows the menu and hands a chosen
 * link to the shell. SetLinks replaces the previous entry's items and records a link for each new
 * one. Address and OpenLink look a command up in those records, so they answer for the last
 * filling only.
 */
#include "client/log/win32/url_popup.h"

#include <optional>

#include "client/log/log_entry.h"
#include "client/log/url_jump.h"
#include "common/controls/shell_open.h"
#include "common/util/wide_text.h"

static_assert(kUrlMaxAddress <= kShellMaxAddress, "an offered link must be one the shell is handed");

CURLPOPUP::~CURLPOPUP() { RemoveLinks(); }

void CURLPOPUP::RemoveLinks() {
    // The link items are the top items of the popup, one for each link of the last showing.
    while (!links_.empty()) {
        // Position 0 each time: removing an item moves the next link up into its place.
        if (popup_) RemoveMenu(popup_, 0, MF_BYPOSITION);
        links_.pop_back();
    }
}

int CURLPOPUP::SetLinks(const CLOGENTRY* entry) {
    RemoveLinks();
    if (!popup_ || !entry || !entry->url) return 0;
    const std::u16string_view script = entry->Script();
    // The url points into the script text, so the difference is the tag's offset: 12 units in
    // gives 12. A pointer before the text would wrap to a huge value and fail the range check too.
    const std::size_t at = static_cast<std::size_t>(entry->url - entry->ScriptText());
    if (at >= script.size()) return 0;
    const std::vector<UrlMenuItem> items = UrlJump_MenuItems(UrlJump_ParseTag(script.substr(at)));
    links_.reserve(items.size());
    // The items come top first; each is inserted under the ones before it.
    for (const UrlMenuItem& item : items) {
        links_.push_back({item.command, std::wstring(item.address.begin(), item.address.end()), item.enabled});
    }
    // A second loop, because each menu item keeps a pointer into its record's string: links_ must
    // have stopped growing before the first pointer is taken.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::wstring text(items[i].text.begin(), items[i].text.end());
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_DATA | MIIM_FTYPE;
        info.fType = MFT_STRING;
        info.fState = items[i].enabled ? MFS_ENABLED : MFS_GRAYED;
        info.wID = items[i].command;
        info.dwItemData = reinterpret_cast<ULONG_PTR>(links_[i].address.c_str());
        info.dwTypeData = const_cast<wchar_t*>(text.c_str());
        InsertMenuItemW(popup_, static_cast<UINT>(i), TRUE, &info);
    }
    return LinkCount();
}

void CURLPOPUP::Open(HWND owner, const RECT& menuBarScreen) const {
    if (!popup_ || !owner) return;
    // Without the owner in the foreground, a click outside the menu would not close it.
    SetForegroundWindow(owner);
    // The choice reaches the owner as WM_COMMAND, not as a return value.
    TrackPopupMenuEx(popup_, TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_LEFTBUTTON, menuBarScreen.right,
                     menuBarScreen.top + 1, owner, nullptr);
}

void CURLPOPUP::ShowLinks(const CLOGENTRY* entry, HWND owner, const RECT& menuBarScreen) {
    SetLinks(entry);
    Open(owner, menuBarScreen);
}

const std::wstring* CURLPOPUP::Address(unsigned command) const {
    for (const Link& link : links_) {
        if (link.command == command) return &link.address;
    }
    return nullptr;
}

bool CURLPOPUP::OpenLink(unsigned command) const {
    for (const Link& link : links_) {
        if (link.command != command) continue;
        // Checked again here: a command can reach the window without the menu. A safe address
        // comes out of the check unchanged.
        const std::u16string_view address = dm::Utf16View(link.address);
        const std::optional<std::u16string> safe = UrlJump_ShellAddress(address);
        if (!link.openable || !safe || *safe != address) return false;
        return OpenWithShell(link.address);
    }
    return false;
}
