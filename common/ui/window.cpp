/*
 * Keeps a window handle with its text, and builds child panels of one shared window class.
 * CPANELWINDOW::Create registers the class when it is not yet known, makes the window and then
 * swaps in the caller's procedure; Close puts the class's own procedure back if the window still
 * exists.
 */
#include "common/ui/window.h"

#include "common/util/screen_metrics.h"

HINSTANCE ProgramInstance() {
    void* instance = dm::Screen().instance;
    return instance ? static_cast<HINSTANCE>(instance) : GetModuleHandleW(nullptr);
}

int CWINDOW::SetHandle(HWND window) {
    // A null handle leaves the one already held in place.
    if (!window) return -1;
    window_ = window;
    return 0;
}

const wchar_t* CWINDOW::GetText() {
    int length = window_ ? GetWindowTextLengthW(window_) : 0;
    // The extra character is room for the terminator; without a window the text is empty, not
    // null.
    text_.assign(static_cast<size_t>(length) + 1, L'\0');
    if (window_) GetWindowTextW(window_, text_.data(), length + 1);
    return text_.c_str();
}

CPANELWINDOW::~CPANELWINDOW() { Close(); }

LRESULT CALLBACK CPANELWINDOW::ClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY || message == WM_COMMAND) {
        HWND parent = GetParent(window);
        if (parent) SendMessageW(parent, message, wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND CPANELWINDOW::Create(CWINDOW* parent, int id, WNDPROC procedure, WPARAM createParam) {
    HINSTANCE instance = ProgramInstance();
    WNDCLASSW existing{};
    if (!GetClassInfoW(instance, kClassName, &existing)) {
        WNDCLASSW wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = &CPANELWINDOW::ClassProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
        wc.lpszClassName = kClassName;
        RegisterClassW(&wc);
    }
    parent_ = parent;
    HWND window =
        CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent ? parent->Handle() : nullptr,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    SetHandle(window);
    if (window && procedure) {
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
        // CreateWindowExW has already sent WM_CREATE to ClassProc, so the procedure installed
        // afterwards needs one of its own.
        SendMessageW(window, WM_CREATE, createParam, 0);
    }
    return window;
}

void CPANELWINDOW::Close() {
    if (!window_) return;
    HWND window = window_;
    SendMessageW(window, WM_CLOSE, 0, 0);
    // A procedure may handle WM_CLOSE without destroying the window; later messages to such a
    // window then go to ClassProc.
    if (IsWindow(window)) {
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CPANELWINDOW::ClassProc));
    }
    window_ = nullptr;
}
