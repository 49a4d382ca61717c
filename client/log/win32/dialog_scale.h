// The dialogs place their controls in pixels at 96 dots per inch, scaled to the screen's
// resolution (recorded at start-up).
#pragma once
#include <windows.h>

#include "common/util/screen_metrics.h"

inline int ScaleX(int pixels) { return MulDiv(pixels, dm::Screen().logPixelsX, 96); }
inline int ScaleY(int pixels) { return MulDiv(pixels, dm::Screen().logPixelsY, 96); }

// Moves a control; nothing when it is missing.
inline void PlaceControl(HWND control, int x, int y, int width, int height) {
    if (control) MoveWindow(control, x, y, width > 0 ? width : 0, height > 0 ? height : 0, TRUE);
}
