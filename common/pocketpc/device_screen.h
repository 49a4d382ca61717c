// The handheld's screen on a desktop: the device shell shows a top-level window over the
// whole 240 x 320 screen; on a larger desktop the stand-in gives it that size instead.
#pragma once
#include <windows.h>

constexpr int kDeviceScreenWidth = 240;
constexpr int kDeviceScreenHeight = 320;

// Sizes a top-level window to the device's screen when the desktop is larger than that.
void FitToDeviceScreen(HWND window);
