#include <windows.h>
// The seam's operation is called MessageBox; keep the macro of that name away from it.
#undef MessageBox

#include "common/util/platform_hooks.h"
#include "common/util/wide_text.h"
#include "common/util/win32/message_box_hook.h"

namespace dm::platform {
namespace {

// The program's window has the handheld's 240 x 320 pixels; on a larger desktop a box would
// open in the middle of the screen, far from it. A box with an owner is centred over its
// owner instead (kept on the screen's work area).
HHOOK g_centreHook = nullptr;
HWND g_boxOwner = nullptr;
MessageBoxDresser g_dresser = nullptr;
bool g_boxOpening = false;

LRESULT CALLBACK CentreOverOwner(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && g_boxOpening) {
        HWND box = reinterpret_cast<HWND>(wParam);
        g_boxOpening = false;  // only the box itself, not what it opens
        if (g_dresser) g_dresser(box);
    }
    if (code == HCBT_ACTIVATE && g_boxOwner) {
        HWND box = reinterpret_cast<HWND>(wParam);
        RECT boxRect{}, ownerRect{}, work{};
        if (GetWindowRect(box, &boxRect) && GetWindowRect(g_boxOwner, &ownerRect)) {
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            const int width = boxRect.right - boxRect.left, height = boxRect.bottom - boxRect.top;
            int x = (ownerRect.left + ownerRect.right - width) / 2;
            int y = (ownerRect.top + ownerRect.bottom - height) / 2;
            if (x + width > work.right) x = work.right - width;
            if (y + height > work.bottom) y = work.bottom - height;
            if (x < work.left) x = work.left;
            if (y < work.top) y = work.top;
            SetWindowPos(box, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        g_boxOwner = nullptr;  // only the box itself, not what it opens
    }
    return CallNextHookEx(g_centreHook, code, wParam, lParam);
}

class CMESSAGEBOXPROMPT : public IUserPrompt {
public:
    int MessageBox(void* owner, const std::u16string& text, const std::u16string& caption, unsigned style) override {
        HWND ownerWindow = static_cast<HWND>(owner);
        HHOOK previousHook = g_centreHook;
        HWND previousOwner = g_boxOwner;
        const bool previousOpening = g_boxOpening;
        g_boxOpening = g_dresser != nullptr;
        g_boxOwner = ownerWindow && IsWindow(ownerWindow) ? ownerWindow : nullptr;
        if (g_boxOwner || g_boxOpening) {
            g_centreHook = SetWindowsHookExW(WH_CBT, &CentreOverOwner, nullptr, GetCurrentThreadId());
        }
        int answer = ::MessageBoxW(ownerWindow, dm::Wide(text), dm::Wide(caption), style);
        if (g_centreHook && g_centreHook != previousHook) UnhookWindowsHookEx(g_centreHook);
        g_centreHook = previousHook;
        g_boxOwner = previousOwner;
        g_boxOpening = previousOpening;
        return answer;
    }
};

}  // namespace

void SetMessageBoxDresser(MessageBoxDresser dresser) { g_dresser = dresser; }

IUserPrompt& DefaultPrompt() {
    static CMESSAGEBOXPROMPT prompt;
    return prompt;
}

}  // namespace dm::platform
