// The main window's phrase popup ("定型句") and the group popups it leads to.
#pragma once
#include <windows.h>

#include <string>

#include "client/app/phrases/phrase_buttons.h"

// Activates the groups for `ghost` (the ghost box's selected text), empties `phrasePopup`
// and fills it with one item per active group (commands 49990 + position, at most ten),
// or the grayed "定型句はありません" (49990) when none is active; the six menu bar buttons
// follow the first six groups through `buttons`. Run at the end of the main window's
// creation and whenever the ghost box's selection changes.
void RebuildPhrasePopup(const std::u16string& ghost, HMENU phrasePopup, IPhraseButtons& buttons);
// The handler of the commands 49990 + n: brings `mainWindow` to the foreground and opens the
// popup of the n-th active group with its bottom-right corner one pixel below the top-right
// corner of `menuBarScreenRect` (screen coordinates). The chosen phrase arrives at
// `mainWindow` as WM_COMMAND; returns when the menu closes. False when there is no such group.
bool OpenPhraseGroup(int n, HWND mainWindow, const RECT& menuBarScreenRect);
