/*
 * Creates child controls, adjusts their border and opens popup menus for their owners. Null
 * windows or menus make each call do nothing.
 */
#include "common/controls/child_control.h"

#include "common/ui/window.h"

HWND CreateChildControl(CWINDOW* parent, const wchar_t* className, const wchar_t* text, DWORD style, int id) {
    HWND parentWindow = parent ? parent->Handle() : nullptr;
    if (!parentWindow) return nullptr;
    // For a child window the menu parameter carries the control id.
    return CreateWindowExW(0, className, text ? text : L"", style | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parentWindow,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ProgramInstance(), nullptr);
}

void AddBorder(HWND control) {
    if (!control) return;
    LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
    SetWindowLongPtrW(control, GWL_STYLE, style | WS_BORDER);
    // The changed style shows only once SWP_FRAMECHANGED has the frame recalculated.
    SetWindowPos(control, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void OpenPopupFor(HWND owner, HMENU popup, int x, int y) {
    if (!owner || !popup) return;
    HWND top = GetAncestor(owner, GA_ROOT);
    // Without a foreground owner, the menu would stay open when the user clicks elsewhere.
    SetForegroundWindow(top ? top : owner);
    TrackPopupMenuEx(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, x, y, owner, nullptr);
}
