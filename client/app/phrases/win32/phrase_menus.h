// The Win32 side of the template phrase groups: each group's popup menu (one item per phrase,
// its command as identifier, its label as text, its text as item data), the phrase menu
// holding the popups of the active groups, and the shortcut tables. Process-wide, like the
// groups: loaded once at start-up, freed at teardown.
#pragma once
#include <windows.h>

#include <string>

#include "client/app/phrases/phrase_book.h"

// Start-up: loads the phrase files of `directory` (warnings included, LoadPhrases) and builds
// every group's popup. Replaces whatever was loaded before. Returns the number of files
// that failed.
int LoadPhraseMenus(const std::u16string& directory, int firstCommand = CMD_PHRASE_FIRST);
// Decides the active groups for `ghost` and refills the phrase menu with their popups, in
// list order; a group's shortcut table is built when it first becomes active and kept.
// Returns the number of active groups. RebuildPhrasePopup runs it too.
int ActivatePhraseMenus(const std::u16string& ghost);
// The message loop's first layer (only while the main window is active): offers `message` to
// the shortcut tables of the active groups in list order; a translated key arrives at
// `mainWindow` as WM_COMMAND with the phrase's command. True when one table took it.
bool TranslatePhraseKeys(HWND mainWindow, MSG& message);
// Teardown: destroys the shortcut tables, the popups and the phrase menu, then frees the
// groups (FreePhrases).
void FreePhraseMenus();

// The phrase menu (null before the first activation) and a group's popup (null for a group
// the menus do not know).
HMENU PhraseMenu();
HMENU PhraseGroupPopup(std::size_t groupIndex);
