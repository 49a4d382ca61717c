#include "common/controls/edit.h"

#include "common/controls/child_control.h"
#include "common/pocketpc/gesture.h"
#include "common/ui/chain_window.h"
#include "common/ui/message_guard.h"

CEDIT::~CEDIT() { Unhook(); }

HWND CEDIT::Create(CWINDOW* parent, int id, DWORD extraStyle) {
    parent_ = parent;
    HWND edit = CreateChildControl(parent, L"EDIT", L"",
                                   extraStyle | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL, id);
    if (!edit) return nullptr;
    SetHandle(edit);
    SendMessageW(edit, EM_FMTLINES, FALSE, 0);
    classProc_ = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_WNDPROC));
    ChainAttach(edit, classProc_, this);
    hooked_ = ChainAttach(edit, &CEDIT::Proc, this) != nullptr;
    return edit;
}

void CEDIT::Unhook() {
    if (!hooked_ || !window_) return;
    ChainDetach(window_, &CEDIT::Proc, this);
    ChainDetach(window_, classProc_, this);
    hooked_ = false;
}

void CEDIT::ShowPopupAt(POINT screen) {
    HWND owner = parent_ ? parent_->Handle() : GetParent(window_);
    // The popup's commands follow the focus: they act on this box, where it was opened.
    if (GetFocus() != window_) SetFocus(window_);
    OpenPopupFor(owner, popup_, screen.x, screen.y);
}

LRESULT CALLBACK CEDIT::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ChainHookedCall<CEDIT, &CEDIT::Proc, &CEDIT::Message>(u"CEDIT.Proc", window, message, wParam, lParam);
}

LRESULT CEDIT::Message(CEDIT* self, WNDPROC previous, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (self && self->popup_) {
        if (message == WM_LBUTTONDOWN) {
            SHRGINFO gesture{sizeof(SHRGINFO),
                             window,
                             {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))},
                             SHRG_RETURNCMD};
            if (SHRecognizeGesture(&gesture) == GN_CONTEXTMENU) {
                POINT at = gesture.ptDown;
                ClientToScreen(window, &at);
                self->ShowPopupAt(at);
                return 0;  // the press is not passed on
            }
        } else if (message == WM_CONTEXTMENU) {
            POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            if (lParam == -1) {  // the context-menu key: at the caret
                GetCaretPos(&at);
                ClientToScreen(window, &at);
            }
            self->ShowPopupAt(at);
            return 0;
        }
    }
    if (self && message == WM_KEYDOWN && wParam == 'A' && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0 &&
        GetKeyState(VK_SHIFT) >= 0) {
        SendMessageW(window, EM_SETSEL, 0, -1);  // Ctrl+A selects the whole text, as in every editor
        return 0;
    }
    if (message == WM_NCDESTROY && self) {
        LRESULT result = previous ? CallWindowProcW(previous, window, message, wParam, lParam) : 0;
        self->Unhook();
        self->window_ = nullptr;
        return result;
    }
    return previous ? CallWindowProcW(previous, window, message, wParam, lParam)
                    : DefWindowProcW(window, message, wParam, lParam);
}

std::wstring CEDIT::Text() const {
    if (!window_) return {};
    int length = GetWindowTextLengthW(window_);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int got = GetWindowTextW(window_, text.data(), length + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

void CEDIT::SetText(const wchar_t* text) {
    if (window_) SetWindowTextW(window_, text ? text : L"");
}

void CEDIT::GetSelection(int& start, int& end) const {
    DWORD s = 0, e = 0;
    if (window_) SendMessageW(window_, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
}

void CEDIT::SetSelection(int start, int end) {
    if (window_) SendMessageW(window_, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
}

void CEDIT::ReplaceSelection(const wchar_t* text, bool undoable) {
    if (window_)
        SendMessageW(window_, EM_REPLACESEL, undoable ? TRUE : FALSE, reinterpret_cast<LPARAM>(text ? text : L""));
}
