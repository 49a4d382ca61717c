// What the target tests with windows share: pumping messages while waiting, real input
// (clicks and keys through SendInput, so the controls see what a user does), the popup menu
// that is open, and screenshots to PNG files a person can open.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

// Dispatches messages until `done` holds or `timeoutMs` passed; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
void PumpFor(DWORD ms);

// Moves the mouse to the screen point and presses (down), releases (up) or clicks a button.
void MouseMoveTo(POINT screen);
void MouseButton(bool right, bool down);
void ClickAt(POINT screen, bool right = false);
// Presses and releases a key, with Ctrl, Shift or Alt held as asked.
void PressKey(WORD key, bool ctrl = false, bool shift = false, bool alt = false);
// The centre of a window's rectangle in screen coordinates.
POINT CentreOf(HWND window);
// The centre of a toolbar's button (by its index) in screen coordinates.
POINT ButtonCentre(HWND toolbar, int index);

// The popup menu window that is open now (class "#32768"), or null.
HWND OpenPopupMenuWindow();
// Runs `step` once from a timer on the current thread after `ms` (modal loops keep timers
// running, so a test can act inside a dialog's or a menu's loop).
void AfterDelay(DWORD ms, std::function<void()> step);
// Runs `step` once a popup menu is open, looking every 50 ms, or once `withinMs` have passed
// without one (the step then sees no popup).
void WhenPopupOpens(std::function<void()> step, DWORD withinMs = 3000);

// Folder for screenshots (DM_SCREENSHOT_DIR, made when missing), with a trailing backslash.
std::wstring ScreenshotFolder();
// Copies the screen rectangle (whole screen when empty) into a PNG file; false on failure.
bool SaveScreenPng(const std::wstring& path, RECT area = RECT{0, 0, 0, 0});
// Writes a bitmap enlarged `scale` times (each pixel a square) into a PNG file.
bool SaveBitmapPng(HBITMAP bitmap, int scale, const std::wstring& path);
