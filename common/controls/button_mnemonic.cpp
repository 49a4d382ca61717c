/*
 * Finds the button an Alt key press means by parsing captions for their marked letter.
 * EnumChildWindows drives Visit, which shares one Search with the caller for the wanted key and
 * the result.
 */
#include "common/controls/button_mnemonic.h"

#include <cwctype>

wchar_t ButtonMnemonic(const wchar_t* text) {
    for (const wchar_t* p = text; p && *p; ++p) {
        if (*p != L'&') continue;
        if (p[1] == L'&') {
            ++p;  // "&&" is an ampersand
            continue;
        }
        // "A&&B(&s)" skips the pair and gives 'S'; an '&' at the very end gives 0.
        return p[1] ? static_cast<wchar_t>(std::towupper(p[1])) : 0;
    }
    return 0;
}

namespace {

struct Search {
    wchar_t key;
    HWND found;
};

BOOL CALLBACK Visit(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (lstrcmpiW(className, L"Button") != 0 || !IsWindowVisible(window)) return TRUE;
    const LONG_PTR type = GetWindowLongPtrW(window, GWL_STYLE) & BS_TYPEMASK;
    if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON) return TRUE;
    wchar_t text[64] = {};
    GetWindowTextW(window, text, 64);
    if (ButtonMnemonic(text) != search->key) return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

HWND FindMnemonicButton(HWND root, wchar_t key) {
    Search search{key, nullptr};
    // Key 0 is refused because it would match the first button without a mnemonic.
    if (root && key) EnumChildWindows(root, &Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}
