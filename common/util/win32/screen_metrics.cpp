/*
 * Reads the screen's pixels per inch into the shared metrics, which keep their values when no
 * device context is available.
 */
#include <windows.h>

#include "common/util/platform_hooks.h"
#include "common/util/screen_metrics.h"

namespace dm::platform {
void ReadScreenDensity() {
    HDC screen = GetDC(nullptr);
    if (!screen) return;
    Screen().logPixelsX = GetDeviceCaps(screen, LOGPIXELSX);
    Screen().logPixelsY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
}
}  // namespace dm::platform
