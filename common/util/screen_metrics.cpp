#include "common/util/screen_metrics.h"

#include "common/util/platform_hooks.h"

namespace dm {
ScreenMetrics& Screen() {
    static ScreenMetrics metrics;
    return metrics;
}

int FontPixelHeight(double points, int logPixelsY) { return static_cast<int>(logPixelsY * points / 72.0); }

int ScaleToDpi(int designed, int dpi) {
    if (dpi <= 0 || dpi == 96) return designed;
    const long long product = static_cast<long long>(designed) * dpi;
    return static_cast<int>(product >= 0 ? (product + 48) / 96 : -((-product + 48) / 96));
}
}  // namespace dm

void InitScreenMetrics(void* instance) {
    dm::Screen().instance = instance;
    dm::platform::ReadScreenDensity();
}
