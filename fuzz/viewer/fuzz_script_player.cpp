// Bottle scripts from the network, typed by the player to the end (quick mode, no drawing).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/util/clock.h"
#include "viewer/script_player.h"

namespace {
// Time stands still here unless the fuzz loop adds to tick, so a run depends only on its input and
// on the tick value it starts from.
class Clock : public dm::IClock {
public:
    dm::LocalTime Now() override { return {}; }
    std::uint32_t TickCount() override { return tick; }
    std::uint32_t tick = 0;
};
class Surface : public IPlayerSurface {
public:
    void Fill(const GRECT&, PlayerColour) override {}
    // The width runs from 1 to 13 with the code unit ('A' is 65, 65 % 13 = 0, width 1; 'B' gives
    // 2). It is never zero, so each character takes up room.
    GRECT MeasureChar(char16_t u, const GRECT& from) override {
        return {from.left, from.top, from.left + 1 + u % 13, from.bottom};
    }
    void DrawChar(char16_t, const GRECT&) override {}
    void DrawTitle(const std::u16string&, const GRECT&) override {}
    void DrawNumber(const std::u16string&, const GRECT&, PlayerColour) override {}
    void ScrollLineUp(const GRECT&) override {}
    void CopySurface(ISurfaceImage&, int, int, const GRECT&) override {}
    void Invalidate(const GRECT&) override {}
    void Refresh() override {}
};
// StartTimer does nothing, so no timer fires: the loop below calls StepTimer and StepScript
// itself.
class Window : public IPlayerWindow {
public:
    void StartTimer(unsigned, unsigned) override {}
    void StopTimer(unsigned) override {}
    void SlideIn() override {}
    void Park() override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so tick carries on from one input to the next.
    static Clock clock;
    dm::SetClock(&clock);
    // An odd last byte is dropped: 5 bytes give 2 units.
    std::u16string script(size / 2, u'\0');
    std::memcpy(script.data(), data, (size / 2) * 2);
    Surface surface;
    Window window;
    CGHOSTCATALOG catalog(nullptr);
    CSCRIPTPLAYER player(surface, window, catalog);
    const std::u16string sender = u"s / c";
    PLAYERSETTINGS settings;
    settings.waitTime = 0;
    player.StartScript(&sender, nullptr, &script, settings);
    // Jump the clock past every wait; each step must move on through the script.
    for (int step = 0; step < 100000 && player.StepTimer(); ++step) {
        // The 32-bit tick wraps after about 1074 such jumps, so long scripts also cross the wrap.
        clock.tick += 4000000;
        player.StepScript();
    }
    player.Reset();
    dm::SetClock(nullptr);
    return 0;
}
