/*
 * Holds the one shared set of screen metrics and converts font sizes with a given density.
 */
#include "common/util/screen_metrics.h"

#include "common/util/platform_hooks.h"

namespace dm {
ScreenMetrics& Screen() {
    static ScreenMetrics metrics;
    return metrics;
}

// 10 points at 96 give 960 / 72 = 13.33, cut to 13.
int FontPixelHeight(double points, int logPixelsY) { return static_cast<int>(logPixelsY * points / 72.0); }
}  // namespace dm

void InitScreenMetrics(void* instance) {
    dm::Screen().instance = instance;
    dm::platform::ReadScreenDensity();
}
