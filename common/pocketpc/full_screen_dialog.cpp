#include "common/pocketpc/full_screen_dialog.h"

#include <commctrl.h>

#include "common/pocketpc/device_screen.h"
#include "common/pocketpc/input_panel.h"

namespace {

constexpr UINT_PTR kSubclassId = 0x53484944;  // the dialog's subclass: keeps Done in place, turns it into OK

const wchar_t kShifted[] = L"dm.done.shifted";  // on a control that the strip moved down

// Moves a control of the dialog (not Done, not a control's own child) by `dy`.
void MoveControl(HWND dialog, HWND child, int dy) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    SetWindowPos(child, nullptr, r.left, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool IsControl(HWND child, HWND done) { return child != done && GetParent(child) == GetParent(done); }

// Before the dialog's own layout: the controls go back to where the dialog put them, so that
// those the layout leaves alone are not moved twice.
BOOL CALLBACK UndoShift(HWND child, LPARAM doneWindow) {
    HWND done = reinterpret_cast<HWND>(doneWindow);
    if (IsControl(child, done) && RemovePropW(child, kShifted)) MoveControl(GetParent(done), child, -kDoneStripHeight);
    return TRUE;
}

// After it: every control moves down below Done's strip.
BOOL CALLBACK ShiftBelowStrip(HWND child, LPARAM doneWindow) {
    HWND done = reinterpret_cast<HWND>(doneWindow);
    if (!IsControl(child, done)) return TRUE;
    MoveControl(GetParent(done), child, kDoneStripHeight);
    SetPropW(child, kShifted, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(1)));
    return TRUE;
}

BOOL CALLBACK ForgetShift(HWND child, LPARAM) {
    RemovePropW(child, kShifted);
    return TRUE;
}

void PlaceDoneButton(HWND dialog, HWND done) {
    RECT client{};
    GetClientRect(dialog, &client);
    SetWindowPos(done, HWND_TOP, client.right - kDoneButtonWidth - 1, 1, kDoneButtonWidth, kDoneButtonHeight,
                 SWP_NOACTIVATE);
}

LRESULT CALLBACK DialogSubclass(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    switch (message) {
    case WM_SIZE: {
        HWND done = DoneButtonOf(dialog);
        if (!done) break;
        // The dialog lays itself out in the area below the strip.
        const int height = HIWORD(lParam) > kDoneStripHeight ? HIWORD(lParam) - kDoneStripHeight : 0;
        EnumChildWindows(dialog, &UndoShift, reinterpret_cast<LPARAM>(done));
        LRESULT result = DefSubclassProc(dialog, message, wParam, MAKELPARAM(LOWORD(lParam), height));
        EnumChildWindows(dialog, &ShiftBelowStrip, reinterpret_cast<LPARAM>(done));
        PlaceDoneButton(dialog, done);
        return result;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == kDoneButtonId && HIWORD(wParam) == BN_CLICKED) {
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return 0;
        }
        break;
    case WM_DESTROY:
        EnumChildWindows(dialog, &ForgetShift, 0);
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(dialog, &DialogSubclass, kSubclassId);
        break;
    default:
        break;
    }
    return DefSubclassProc(dialog, message, wParam, lParam);
}

}  // namespace

HWND DoneButtonOf(HWND dialog) {
    HWND done = dialog ? GetDlgItem(dialog, kDoneButtonId) : nullptr;
    return done;
}

BOOL SHInitDialog(SHINITDLGINFO* info) {
    if (!info || !(info->dwMask & SHIDIM_FLAGS) || !IsWindow(info->hDlg)) return FALSE;
    HWND dialog = info->hDlg;
    if ((info->dwFlags & SHIDIF_DONEBUTTON) && !DoneButtonOf(dialog)) {
        HWND done = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_PUSHBUTTON, 0, 0,
                                    kDoneButtonWidth, kDoneButtonHeight, dialog,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kDoneButtonId)),
                                    reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE)), nullptr);
        if (done) {
            SendMessageW(done, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
            SetWindowSubclass(dialog, &DialogSubclass, kSubclassId, 0);
        }
    }
    if (info->dwFlags & SHIDIF_SIZEDLGFULLSCREEN) {
        RECT area{0, 0, kDeviceScreenWidth, kDeviceScreenHeight};
        HWND owner = GetWindow(dialog, GW_OWNER);
        if (owner) GetWindowRect(owner, &area);
        SetWindowPos(dialog, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (DoneButtonOf(dialog)) {
        // Lay the dialog out once more with the strip, whether or not its size changed.
        RECT client{};
        GetClientRect(dialog, &client);
        SendMessageW(dialog, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    }
    if (info->dwFlags & SHIDIF_SIPDOWN) {
        SIPINFO sip{};
        sip.cbSize = sizeof sip;
        SHSipInfo(SPI_SETSIPINFO, 0, &sip, 0);
    }
    return TRUE;
}
