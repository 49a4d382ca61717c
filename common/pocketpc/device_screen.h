// The handheld's screen on a desktop: the device shell shows a top-level window over the
// whole 240 x 320 screen less its 26-pixel navigation bar at the top, so the program's client
// area is 240 x 294 there. On a desktop the stand-in gives a top-level window that client area
// (its caption and frame come on top), and keeps a window that comes back to a saved place on a
// screen.
#pragma once
#include <windows.h>

constexpr int kDeviceScreenWidth = 240;
constexpr int kDeviceScreenHeight = 320;
constexpr int kDeviceNavigationBarHeight = 26;
constexpr int kDeviceClientWidth = kDeviceScreenWidth;
constexpr int kDeviceClientHeight = kDeviceScreenHeight - kDeviceNavigationBarHeight;

// The window rectangle's size (AdjustWindowRectEx with the window's own styles) that gives a
// client area of the device's 240 x 294 scaled by `dpi` / 96: 360 x 441 at 144 dots per inch.
SIZE DeviceWindowSize(HWND window, int dpi);
// Sizes a top-level window so that its client area is the device's 240 x 294 scaled by `dpi`
// / 96 (DeviceWindowSize), when the desktop is larger than the device's screen. The window
// keeps its place.
void FitToDeviceScreen(HWND window, int dpi = 96);
// Where a window of the rectangle `wanted` goes: there, when some part of it is on a monitor;
// otherwise moved into the work area of the nearest monitor (its top left corner inside, the
// whole window when it fits).
RECT KeepOnScreen(const RECT& wanted);
