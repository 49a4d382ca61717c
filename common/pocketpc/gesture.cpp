/*
 * Holds a left press in a loop of its own until it proves to be a hold, a move or a release. Each
 * round looks through the queued mouse messages, then checks the button and the capture, then the
 * time, and sleeps until mouse input arrives or the hold time runs out.
 */
#include "common/pocketpc/gesture.h"

#include <cstdlib>

namespace {

// GetAsyncKeyState reports the physical buttons, so with swapped buttons the left press is found
// under VK_RBUTTON.
bool ButtonDown() {
    return (GetAsyncKeyState(GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON) & 0x8000) != 0;
}

}  // namespace

DWORD SHRecognizeGesture(SHRGINFO* info) {
    if (!info || info->cbSize != sizeof(SHRGINFO) || !IsWindow(info->hwndClient)) return 0;
    HWND window = info->hwndClient;
    const int slackX = GetSystemMetrics(SM_CXDRAG), slackY = GetSystemMetrics(SM_CYDRAG);
    const DWORD start = GetTickCount();
    SetCapture(window);
    DWORD result = 0;
    for (;;) {
        MSG msg;
        bool ended = false;
        // Look at the mouse messages that arrived; a small move is dropped, anything else ends it.
        while (PeekMessageW(&msg, window, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE)) {
            if (msg.message == WM_MOUSEMOVE) {
                POINT p{static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
                if (std::abs(p.x - info->ptDown.x) > slackX || std::abs(p.y - info->ptDown.y) > slackY) {
                    ended = true;
                    break;
                }
                // The small move must leave the queue, or the next peek would find it again.
                PeekMessageW(&msg, window, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE);
                continue;
            }
            ended = true;  // the button came up, or another button went down
            break;
        }
        if (ended || !ButtonDown() || GetCapture() != window) break;
        // Unsigned subtraction stays right when the tick count wraps to 0.
        const DWORD waited = GetTickCount() - start;
        if (waited >= kGestureHoldMs) {
            result = GN_CONTEXTMENU;
            break;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kGestureHoldMs - waited, QS_MOUSE);
    }
    if (GetCapture() == window) ReleaseCapture();
    return result;
}
