/*
 * Works out sizes and places for top-level windows that imitate the device's screen.
 * FitToDeviceScreen takes its outer size from DeviceWindowSize and changes nothing on a screen no
 * larger than the device's. KeepOnScreen stands apart and only computes a rectangle, leaving the
 * move to the caller.
 */
#include "common/pocketpc/device_screen.h"

#include "common/util/screen_metrics.h"

SIZE DeviceWindowSize(HWND window, int dpi) {
    RECT frame{0, 0, dm::ScaleToDpi(kDeviceClientWidth, dpi), dm::ScaleToDpi(kDeviceClientHeight, dpi)};
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    AdjustWindowRectEx(&frame, style, GetMenu(window) != nullptr, exStyle);
    return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

void FitToDeviceScreen(HWND window, int dpi) {
    if (GetSystemMetrics(SM_CXSCREEN) <= kDeviceScreenWidth && GetSystemMetrics(SM_CYSCREEN) <= kDeviceScreenHeight) {
        return;  // a real device: the window already fills the screen
    }
    const SIZE size = DeviceWindowSize(window, dpi);
    SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

RECT KeepOnScreen(const RECT& wanted) {
    if (MonitorFromRect(&wanted, MONITOR_DEFAULTTONULL)) return wanted;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromRect(&wanted, MONITOR_DEFAULTTONEAREST), &info)) return wanted;
    const RECT& work = info.rcWork;
    const LONG width = wanted.right - wanted.left, height = wanted.bottom - wanted.top;
    LONG left = wanted.left, top = wanted.top;
    if (left + width > work.right) left = work.right - width;
    if (top + height > work.bottom) top = work.bottom - height;
    // The left and top edges are corrected last, so a window larger than the work area keeps its
    // top left corner visible. With a work area from 0 to 1920, a window 400 wide at 2500 moves to
    // 1520.
    if (left < work.left) left = work.left;
    if (top < work.top) top = work.top;
    return RECT{left, top, left + width, top + height};
}
