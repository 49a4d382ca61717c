#include "common/pocketpc/device_screen.h"

void FitToDeviceScreen(HWND window) {
    if (GetSystemMetrics(SM_CXSCREEN) <= kDeviceScreenWidth && GetSystemMetrics(SM_CYSCREEN) <= kDeviceScreenHeight) {
        return;  // a real device: the window already fills the screen
    }
    SetWindowPos(window, nullptr, 0, 0, kDeviceScreenWidth, kDeviceScreenHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}
