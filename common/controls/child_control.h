// What the control wrappers share: creating a child control of a parent window record, and
// opening a popup menu for a control's parent.
#pragma once
#include <windows.h>

class CWINDOW;

// Creates a control of `className` as child `id` of the parent record's window with
// WS_CHILD | WS_VISIBLE added to `style`. The size is 0 until the owner lays it out.
HWND CreateChildControl(CWINDOW* parent, const wchar_t* className, const wchar_t* text, DWORD style, int id);
// Adds WS_BORDER to a control after its creation (the handheld's flat border).
void AddBorder(HWND control);
// Brings the top-level window of `owner` to the front and opens `popup` at the screen point;
// the menu's commands go to `owner` as WM_COMMAND.
void OpenPopupFor(HWND owner, HMENU popup, int x, int y);
