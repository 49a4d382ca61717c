// The underlined letter of a push button ("送信(&S)" has S), and the button of a window's
// children that a press of Alt with that letter means.
#pragma once
#include <windows.h>

// The letter after the first single '&' of a text, in upper case; 0 when there is none.
wchar_t ButtonMnemonic(const wchar_t* text);
// The first visible push button among the descendants of `root` whose underlined letter is
// `key` (an upper-case letter or a digit, as a virtual-key code gives it), or null. Disabled
// buttons are found too: their letter is taken, and pressing them does nothing.
HWND FindMnemonicButton(HWND root, wchar_t key);
