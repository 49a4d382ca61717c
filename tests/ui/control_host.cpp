/*
 * Provides a real top-level window that remembers what its child controls report. The constructor
 * creates the window and hands over the object's address; the window procedure stores the handle
 * at WM_CREATE and joins the window chain with the object as owner. Later messages find the object
 * again through that owner, so commands and notifications land in its vectors, which Count and
 * Items then search. At WM_DESTROY the link is cut in both directions.
 */
#include "tests/ui/control_host.h"

#include "common/ui/chain_window.h"

CCONTROLHOST::CCONTROLHOST() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW existing{};
    // The class outlives a single host, so only the first one in the process registers it.
    if (!GetClassInfoW(instance, L"DFMControlHost", &existing)) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &CCONTROLHOST::Proc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
        wc.lpszClassName = L"DFMControlHost";
        RegisterClassW(&wc);
    }
    // The handle is not taken from the return value: Proc sets window_ during this call, from the
    // `this` passed last.
    CreateWindowExW(0, L"DFMControlHost", L"host", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 240, 320,
                    nullptr, nullptr, instance, this);
    SetForegroundWindow(window_);
}

CCONTROLHOST::~CCONTROLHOST() {
    // WM_DESTROY clears window_, so a window already closed is not destroyed twice.
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
}

int CCONTROLHOST::Count(UINT code) const {
    int n = 0;
    for (const SeenNotification& seen : notifications) n += seen.code == code;
    return n;
}

std::vector<int> CCONTROLHOST::Items(UINT code) const {
    std::vector<int> items;
    for (const SeenNotification& seen : notifications) {
        if (seen.code == code) items.push_back(seen.item);
    }
    return items;
}

LRESULT CALLBACK CCONTROLHOST::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        auto* self = static_cast<CCONTROLHOST*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->SetHandle(window);
        ChainAttach(window, &CCONTROLHOST::Proc, self);
        return 0;
    }
    // Messages sent before WM_CREATE or after the detach find no owner and get default handling
    // only.
    auto* self = static_cast<CCONTROLHOST*>(ChainOwner(window, &CCONTROLHOST::Proc));
    if (self) {
        if (message == WM_COMMAND) {
            self->commands.push_back(LOWORD(wParam));
            // The command is recorded first, so the callback already sees it in `commands`.
            if (self->onCommand) self->onCommand(LOWORD(wParam));
        }
        if (message == WM_NOTIFY) {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            // -1 marks a notification that names no row, since 0 is a valid one.
            SeenNotification seen{static_cast<int>(header->idFrom), header->code, 0, 0, -1};
            if (header->code == LVN_ITEMCHANGED) {
                seen.newState = reinterpret_cast<NMLISTVIEW*>(lParam)->uNewState;
                seen.oldState = reinterpret_cast<NMLISTVIEW*>(lParam)->uOldState;
            }
            if (header->code == LVN_ITEMCHANGED || header->code == LVN_INSERTITEM || header->code == LVN_DELETEITEM) {
                seen.item = reinterpret_cast<NMLISTVIEW*>(lParam)->iItem;
            }
            self->notifications.push_back(seen);
        }
        if (message == WM_DESTROY) {
            // Messages still to come, such as WM_NCDESTROY, then no longer reach the object.
            ChainDetach(window, &CCONTROLHOST::Proc, self);
            self->window_ = nullptr;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
