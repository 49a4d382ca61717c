// Inserting a template phrase into the send box.
#pragma once
#include <windows.h>

// The handler of the commands from 50000 on, for the send view only: replaces the send box's
// selection with the phrase's text (undoable) and leaves the caret where its first '|' was,
// that '|' removed. False when no active group holds the command.
bool InsertPhrase(int command, HWND sendBox);
