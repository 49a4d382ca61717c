// Helpers of the phrase tests under Wine: a top-level window that records its WM_COMMAND
// messages, with an EDIT child as the send box; message pumping; the keyboard state the
// shortcut tables read; and a screenshot of part of the screen.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

class CPHRASETESTWINDOW {
public:
    CPHRASETESTWINDOW();
    ~CPHRASETESTWINDOW();
    HWND Handle() const { return window_; }
    HWND Edit() const { return edit_; }
    // wParams of the WM_COMMAND messages received, oldest first.
    std::vector<WPARAM> commands;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window_ = nullptr;
    HWND edit_ = nullptr;
};

// Dispatches what is queued, offering each message to TranslatePhraseKeys for `mainWindow` first.
void PumpWithPhraseKeys(HWND mainWindow);
// Sets the keyboard state of this thread: Ctrl, Shift and Alt held down or not.
void HoldModifiers(bool ctrl, bool shift, bool alt);
// The window's text.
std::wstring TextOf(HWND window);
// Copies `area` of the screen into a PNG file; true on success.
bool SaveScreenArea(const RECT& area, const std::wstring& path);
// Whether the font of menus has a glyph for every character of `text`.
bool MenuFontHasGlyphs(const std::wstring& text);
