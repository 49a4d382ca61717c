// The module instance and the screen's pixel densities, recorded once at start.
#pragma once

namespace dm {
struct ScreenMetrics {
    void* instance = nullptr;
    int logPixelsX = 96;
    int logPixelsY = 96;
};
ScreenMetrics& Screen();

// The pixel height of a font of `points` on a screen of `logPixelsY`: the resolution times
// the size divided by 72, truncated toward zero. The font cache asks for minus this.
int FontPixelHeight(double points, int logPixelsY);

// A length of the design (laid out for 96 dots per inch) on a screen of `dpi`, rounded to the
// nearest pixel: 240 is 360 at 144.
int ScaleToDpi(int designed, int dpi);
}  // namespace dm

// Win32 edge: records the instance and reads LOGPIXELSX/Y from the screen's device context.
void InitScreenMetrics(void* instance);
