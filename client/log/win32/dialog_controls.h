// What the two log dialogs share: taking their template's controls into their wrappers, and
// placing them in pixels at 96 dots per inch, scaled to the screen's resolution (recorded at
// start-up).
#pragma once
#include <windows.h>

#include <initializer_list>
#include <utility>

#include "common/ui/window.h"
#include "common/util/screen_metrics.h"

// Attaches each wrapper to the dialog's control with the identifier paired with it.
inline void AttachControls(HWND dialog, std::initializer_list<std::pair<CWINDOW*, int>> controls) {
    for (const auto& [wrapper, id] : controls) wrapper->SetHandle(GetDlgItem(dialog, id));
}

inline int ScaleX(int pixels) { return MulDiv(pixels, dm::Screen().logPixelsX, 96); }
inline int ScaleY(int pixels) { return MulDiv(pixels, dm::Screen().logPixelsY, 96); }

// Moves a control; nothing when it is missing.
inline void PlaceControl(HWND control, int x, int y, int width, int height) {
    if (control) MoveWindow(control, x, y, width > 0 ? width : 0, height > 0 ? height : 0, TRUE);
}
