// The keys the message loop offers the main window before dispatching them: the phrase
// shortcuts, the view's table, the edit keys of an edit box, the buttons' letters, and the
// Alt release after a shortcut taken on Alt.
#include <windows.h>

#include "client/app/main_window.h"
#include "client/app/phrases/win32/phrase_menus.h"
#include "common/controls/button_mnemonic.h"

namespace {

bool Held(int key) { return GetKeyState(key) < 0; }

bool IsAltKey(WPARAM key) { return key == VK_MENU || key == VK_LMENU || key == VK_RMENU; }
bool IsKeyDown(UINT message) { return message == WM_KEYDOWN || message == WM_SYSKEYDOWN; }
bool IsKeyUp(UINT message) { return message == WM_KEYUP || message == WM_SYSKEYUP; }
bool IsRepeat(const MSG& message) { return (message.lParam & (1 << 30)) != 0; }  // was down before

// The command of the table entry that the key message matches, or 0.
int ShortcutCommand(const std::vector<ACCEL>& entries, const MSG& message) {
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return 0;
    const bool ctrl = Held(VK_CONTROL), shift = Held(VK_SHIFT), alt = Held(VK_MENU);
    for (const ACCEL& entry : entries) {
        if (!(entry.fVirt & FVIRTKEY) || entry.key != message.wParam) continue;
        if (((entry.fVirt & FCONTROL) != 0) != ctrl || ((entry.fVirt & FSHIFT) != 0) != shift ||
            ((entry.fVirt & FALT) != 0) != alt) {
            continue;
        }
        return entry.cmd;
    }
    return 0;
}

}  // namespace

std::vector<ACCEL> ShortcutEntries(HACCEL table) {
    const int count = table ? CopyAcceleratorTableW(table, nullptr, 0) : 0;
    std::vector<ACCEL> entries(static_cast<size_t>(count > 0 ? count : 0));
    if (count > 0) CopyAcceleratorTableW(table, entries.data(), count);
    return entries;
}

bool CMAINWINDOW::IsEditorKey(const MSG& message) {
    if (message.message != WM_KEYDOWN || !Held(VK_CONTROL) || Held(VK_SHIFT) || Held(VK_MENU)) return false;
    switch (message.wParam) {
    case 'A':
    case 'C':
    case 'X':
    case 'V':
    case 'Z':
        break;
    default:
        return false;
    }
    HWND focus = GetFocus();
    return focus && message.hwnd == focus &&
           (focus == sendPanel_.SendBox().Handle() || focus == logPanel_.Detail().Handle() ||
            focus == logPanel_.FindBox());
}

bool CMAINWINDOW::CommandGrayed(int command) {
    // The menus of the menu bar hold every command whose state the window keeps (the view's
    // popups appended to "ﾂｰﾙ" among them); a command without an item there is never gray.
    HMENU menu = menuBar_.Menu();
    const UINT state = menu ? GetMenuState(menu, static_cast<UINT>(command), MF_BYCOMMAND) : static_cast<UINT>(-1);
    return state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) != 0;
}

bool CMAINWINDOW::TranslatePhraseShortcuts(MSG& message) {
    return window_ && !IsEditorKey(message) && TranslatePhraseKeys(window_, message) && TakenOnAlt(message);
}

bool CMAINWINDOW::TranslateViewShortcuts(MSG& message) {
    if (!window_ || IsEditorKey(message)) return false;
    HACCEL table = view_ == kSendView ? sendShortcuts_ : view_ == kLogView ? logShortcuts_ : nullptr;
    if (table) {
        const int command = ShortcutCommand(view_ == kSendView ? sendKeys_ : logKeys_, message);
        if (command && CommandGrayed(command)) return TakenOnAlt(message);  // as its gray menu item: nothing
        if (TranslateAcceleratorW(window_, table, &message)) return TakenOnAlt(message);
    }
    return PressButtonMnemonic(message) && TakenOnAlt(message);
}

bool CMAINWINDOW::TakenOnAlt(const MSG& message) {
    if (message.message == WM_SYSKEYDOWN && Held(VK_MENU)) altShortcutTaken_ = true;
    return true;
}

bool CMAINWINDOW::SwallowAltRelease(const MSG& message) {
    if (!IsAltKey(message.wParam)) return false;
    // A new press of Alt starts afresh: pressed and released alone, it starts the menu as
    // in any window (a shortcut taken while an earlier Alt was held does not count).
    if (IsKeyDown(message.message)) {
        if (!IsRepeat(message)) altShortcutTaken_ = false;
        return false;
    }
    if (!IsKeyUp(message.message) || !altShortcutTaken_) return false;
    altShortcutTaken_ = false;
    return true;
}

bool CMAINWINDOW::PressButtonMnemonic(const MSG& message) {
    if (message.message != WM_SYSKEYDOWN || !Held(VK_MENU) || Held(VK_CONTROL)) return false;
    if (!message.hwnd || (message.hwnd != window_ && !IsChild(window_, message.hwnd))) return false;
    const WPARAM key = message.wParam;
    if (!((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))) return false;
    HWND button = FindMnemonicButton(window_, static_cast<wchar_t>(key));
    if (!button) return false;
    // As a click: the button's command reaches its panel, which passes it to this window.
    if (IsWindowEnabled(button)) {
        SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
    }
    return true;
}
