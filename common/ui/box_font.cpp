#include "common/ui/box_font.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/ui/font_cache.h"
#include "common/util/win32/message_box_hook.h"

namespace {

std::wstring ClassOf(HWND window) {
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    return name;
}

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

RECT RectInBox(HWND box, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace

void DressMessageBox(HWND box) {
    if (ClassOf(box) != L"#32770") return;
    HFONT font = GetCachedFont(kBoxFontPoints, 0, 0, kBoxFace);
    if (!font) return;
    HWND text = nullptr;
    std::vector<HWND> buttons;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring kind = ClassOf(child);
        if (kind == L"Button") {
            buttons.push_back(child);
        } else if (kind == L"Static" && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON &&
                   !TextOf(child).empty()) {
            text = child;
        }
    }
    for (HWND button : buttons) SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (!text) return;
    SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);

    // The box was laid out for the message font: measure the text again in this one, at the
    // width it has, and give it the room it lacks (the buttons move down and stay centred).
    const RECT was = RectInBox(box, text);
    const std::wstring message = TextOf(text);
    RECT need{0, 0, was.right - was.left, 0};
    HDC dc = GetDC(text);
    HGDIOBJ old = SelectObject(dc, font);
    DrawTextW(dc, message.c_str(), static_cast<int>(message.size()), &need,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(text, dc);
    const int dx = std::max(0L, need.right - (was.right - was.left));
    const int dy = std::max(0L, need.bottom - (was.bottom - was.top));
    if (!dx && !dy) return;
    SetWindowPos(text, nullptr, 0, 0, was.right - was.left + dx, was.bottom - was.top + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (HWND button : buttons) {
        const RECT r = RectInBox(box, button);
        SetWindowPos(button, nullptr, r.left + dx / 2, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT frame{};
    GetWindowRect(box, &frame);
    SetWindowPos(box, nullptr, 0, 0, frame.right - frame.left + dx, frame.bottom - frame.top + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void UseChosenFaceInMessageBoxes() { dm::platform::SetMessageBoxDresser(&DressMessageBox); }
