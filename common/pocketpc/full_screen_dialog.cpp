#include "common/pocketpc/full_screen_dialog.h"

#include <commctrl.h>

#include "common/pocketpc/device_screen.h"
#include "common/pocketpc/input_panel.h"

namespace {

constexpr UINT_PTR kSubclassId = 0x53484944;  // the dialog's subclass: keeps Done in place, turns it into OK

// A control under Done must not paint over it. Group frames are left alone: they are drawn
// around the controls inside them, which clipping would hide.
BOOL CALLBACK ClipUnderDone(HWND child, LPARAM doneWindow) {
    HWND done = reinterpret_cast<HWND>(doneWindow);
    if (child == done || GetParent(child) != GetParent(done)) return TRUE;
    RECT a{}, b{}, both{};
    GetWindowRect(child, &a);
    GetWindowRect(done, &b);
    const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    wchar_t cls[16] = {};
    GetClassNameW(child, cls, 16);
    const bool frame = lstrcmpiW(cls, L"Button") == 0 && (style & BS_TYPEMASK) == BS_GROUPBOX;
    if (!frame && IntersectRect(&both, &a, &b)) SetWindowLongPtrW(child, GWL_STYLE, style | WS_CLIPSIBLINGS);
    return TRUE;
}

void PlaceDoneButton(HWND dialog, HWND done) {
    RECT client{};
    GetClientRect(dialog, &client);
    SetWindowPos(done, HWND_TOP, client.right - kDoneButtonWidth, 0, kDoneButtonWidth, kDoneButtonHeight,
                 SWP_NOACTIVATE);
    EnumChildWindows(dialog, &ClipUnderDone, reinterpret_cast<LPARAM>(done));
}

LRESULT CALLBACK DialogSubclass(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    switch (message) {
    case WM_SIZE: {
        LRESULT result = DefSubclassProc(dialog, message, wParam, lParam);
        if (HWND done = DoneButtonOf(dialog)) PlaceDoneButton(dialog, done);
        return result;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == kDoneButtonId && HIWORD(wParam) == BN_CLICKED) {
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return 0;
        }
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
            PlaceDoneButton(dialog, done);
        }
    }
    if (info->dwFlags & SHIDIF_SIZEDLGFULLSCREEN) {
        RECT area{0, 0, kDeviceScreenWidth, kDeviceScreenHeight};
        HWND owner = GetWindow(dialog, GW_OWNER);
        if (owner) GetWindowRect(owner, &area);
        SetWindowPos(dialog, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (info->dwFlags & SHIDIF_SIPDOWN) {
        SIPINFO sip{};
        sip.cbSize = sizeof sip;
        SHSipInfo(SPI_SETSIPINFO, 0, &sip, 0);
    }
    return TRUE;
}
