// The two views of the main window with their menus and buttons, the layout of the panels,
// the menus that follow the focus, and where the viewer stands.
#include <windows.h>
#include <commctrl.h>

#include "client/app/main_window.h"
#include "client/ids/resource_ids.h"
#include "client/viewerlink/win32/viewer_binding.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/controls/file_dialogs.h"
#include "viewer/glimmora_api.h"

namespace {

// "ﾂｰﾙ", the menu bar's second popup, has seven items of its own; the views append after them.
constexpr int kToolsPosition = 1;
constexpr int kToolsOwnItems = 7;
// The tops UpdateViewerTop asks for while this window is active, one for each view.
constexpr int kViewerTopSendView = 135;
constexpr int kViewerTopLogView = 215;

// Shown in the log view and hidden in the send view; ShowViewButtons treats the log view button
// and the phrase groups the opposite way.
constexpr int kViewButtonsOfLogView[] = {CMD_SEND_VIEW, CMD_PLAY, CMD_VOTE, CMD_AGREE, CMD_URL_JUMP, CMD_SEARCH};

}  // namespace

// Takes the current view's popups off the end of the menu. Both limits guard the menu's own items:
// with nine items and two additions it stops at seven.
void CMAINWINDOW::RemoveToolAdditions() {
    HMENU tools = GetSubMenu(menuBar_.Menu(), kToolsPosition);
    while (tools && toolAdditions_ > 0 && GetMenuItemCount(tools) > kToolsOwnItems) {
        // RemoveMenu detaches a popup without destroying it, which DeleteMenu would do. The same
        // popups are appended again at a later switch.
        RemoveMenu(tools, static_cast<UINT>(GetMenuItemCount(tools) - 1), MF_BYPOSITION);
        --toolAdditions_;
    }
    toolAdditions_ = 0;
}

void CMAINWINDOW::AppendTool(HMENU popup, const wchar_t* text) {
    HMENU tools = GetSubMenu(menuBar_.Menu(), kToolsPosition);
    // A missing popup is not counted, so toolAdditions_ matches what was really appended.
    if (!tools || !popup) return;
    AppendMenuW(tools, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup), text);
    ++toolAdditions_;
}

void CMAINWINDOW::ShowViewButtons(bool sendView) {
    for (int command : kViewButtonsOfLogView) menuBar_.HideButton(command, sendView);
    menuBar_.HideButton(CMD_LOG_VIEW, !sendView);
    for (int n = 0; n < 6; ++n) menuBar_.HideButton(CMD_PHRASE_GROUP_FIRST + n, !sendView);
}

// May also be called when this view is already shown: the old additions go before the new ones are
// appended, so the popups do not pile up.
void CMAINWINDOW::SwitchToSendView() {
    HMENU menu = menuBar_.Menu();
    CheckMenuItem(menu, CMD_SEND_VIEW, MF_BYCOMMAND | MF_CHECKED);
    CheckMenuItem(menu, CMD_LOG_VIEW, MF_BYCOMMAND | MF_UNCHECKED);
    EnableMenuCommand(menu, CMD_BORDER_UP, false);
    EnableMenuCommand(menu, CMD_BORDER_DOWN, false);
    RemoveToolAdditions();
    AppendTool(GetSubMenu(popups_, POPUP_SEND_ACTIONS), L"操作");
    AppendTool(phrasePopup_, L"定型句");
    ShowViewButtons(true);
    ShowWindow(sendPanel_.Handle(), SW_SHOW);
    ShowLogPanel(false);
    if (Property() & kPropertyInputPanel) ShowInputPanel(true);
    // Set before the viewer is placed, because UpdateViewerTop chooses the top by view_.
    view_ = kSendView;
    FocusView();
    UpdateViewerTop();
}

void CMAINWINDOW::SwitchToLogView() {
    HMENU menu = menuBar_.Menu();
    CheckMenuItem(menu, CMD_LOG_VIEW, MF_BYCOMMAND | MF_CHECKED);
    CheckMenuItem(menu, CMD_SEND_VIEW, MF_BYCOMMAND | MF_UNCHECKED);
    if (ReadSetting(config_, kPnlLogBorder) != -1) {
        EnableMenuCommand(menu, CMD_BORDER_UP, true);
        EnableMenuCommand(menu, CMD_BORDER_DOWN, true);
    }
    RemoveToolAdditions();
    AppendTool(GetSubMenu(popups_, POPUP_LOG_ACTIONS), L"操作");
    AppendTool(GetSubMenu(popups_, POPUP_LOG_FILE), L"ファイル");
    ShowViewButtons(false);
    ShowWindow(sendPanel_.Handle(), SW_HIDE);
    ShowLogPanel(true);
    if (Property() & kPropertyInputPanel) ShowInputPanel(false);
    view_ = kLogView;
    FocusView();
    UpdateViewerTop();
}

void CMAINWINDOW::Layout() {
    if (!window_) return;
    RECT client{};
    GetClientRect(window_, &client);
    // The menu bar's height is taken off the client area. A client height of 320 with a bar of 26
    // leaves 294; a window lower than the bar would give a negative height, so the calls below use
    // 0.
    const int height = client.bottom - menuBar_.Height();
    // Both panels get the same rectangle, the hidden one too, so switching views needs no new
    // layout.
    MoveWindow(sendPanel_.Handle(), 0, 0, client.right, height > 0 ? height : 0, TRUE);
    MoveLogPanel(client.right, height > 0 ? height : 0);
    UpdateViewerTop();
}

void CMAINWINDOW::UpdateViewerTop() {
    if (!viewerModule_ || !(Property() & kPropertyViewerFollows)) return;
    if (IsIconic(window_)) {
        // Minimised, the viewer would hide with the window it belongs to: it stands alone at
        // its own place and plays on; held, it stays with the window.
        if (PlaysMinimized()) PlaceViewer(viewerModule_, viewerHandle_, nullptr, -1);
        return;
    }
    int top;
    if (!active_) {
        top = -1;  // the viewer's own place
    } else if (view_ == kSendView) {
        top = kViewerTopSendView;
    } else if (view_ == kLogView) {
        top = kViewerTopLogView;
    } else {
        return;
    }
    // On a desktop the viewer stands beside this window and moves with it (also on WM_MOVE).
    PlaceViewer(viewerModule_, viewerHandle_, window_, top);
}

// Everything is disabled first and then enabled for the control named, so no state is left over
// from the control focused before. An unknown id leaves all seven commands disabled.
void CMAINWINDOW::FocusMenuUpdate(int controlId) {
    HMENU menu = menuBar_.Menu();
    const int editCommands[] = {CMD_UNDO, CMD_CUT, CMD_COPY, CMD_PASTE, CMD_SELECT_ALL};
    for (int command : editCommands) EnableMenuCommand(menu, command, false);
    EnableMenuCommand(menu, CMD_LARGER_TEXT, false);
    EnableMenuCommand(menu, CMD_SMALLER_TEXT, false);
    switch (controlId) {
    case IDC_SEND_BOX:
        // The send box takes all the edit commands and falls through for the text size, which is
        // all the log list gets.
        for (int command : editCommands) EnableMenuCommand(menu, command, true);
        [[fallthrough]];
    case IDC_LOG_LIST:
        EnableMenuCommand(menu, CMD_LARGER_TEXT, true);
        EnableMenuCommand(menu, CMD_SMALLER_TEXT, true);
        break;
    case IDC_LOG_DETAIL:
        EnableMenuCommand(menu, CMD_COPY, true);
        EnableMenuCommand(menu, CMD_SELECT_ALL, true);
        EnableMenuCommand(menu, CMD_LARGER_TEXT, true);
        EnableMenuCommand(menu, CMD_SMALLER_TEXT, true);
        break;
    default:
        break;  // the combo boxes of the two panels
    }
}

// The window itself is the fallback while the view's control does not exist yet or no view is set.
HWND CMAINWINDOW::ViewFocusTarget() {
    if (view_ == kSendView && sendPanel_.SendBox().Handle()) return sendPanel_.SendBox().Handle();
    if (view_ == kLogView && LogListWindow()) return LogListWindow();
    return window_;
}

void CMAINWINDOW::FocusControl(HWND control) {
    if (!control) return;
    // SetFocus would activate an inactive window (and take it from the program in front).
    if (active_) {
        SetFocus(control);
    } else {
        // Kept for RestoreFocus, which moves the focus there when it is next called.
        savedFocus_ = control;
    }
}

void CMAINWINDOW::SaveFocus() {
    HWND focus = GetFocus();
    // A focus outside this window, or none, leaves the earlier saved control in place.
    if (focus && (focus == window_ || IsChild(window_, focus))) savedFocus_ = focus;
}

void CMAINWINDOW::RestoreFocus() {
    HWND target = savedFocus_;
    // Cleared at once, so a saved control is used for one restore only.
    savedFocus_ = nullptr;
    // A control of a panel that is no longer shown (or gone) gives way to the view's own.
    if (!target || !IsWindow(target) || (target != window_ && !IsChild(window_, target)) || !IsWindowVisible(target) ||
        !IsWindowEnabled(target)) {
        target = ViewFocusTarget();
    }
    if (target && GetFocus() != target) SetFocus(target);
}
