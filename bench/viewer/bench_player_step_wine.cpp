// The cost of one player step that draws one character into the off-screen bitmap with GDI
// (measure, draw, invalidate), on a real viewer window. Run under Wine:
//   wine bench_player_step_wine.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/util/clock.h"
#include "common/util/wide_text.h"
#include "viewer/viewer_config.h"
#include "viewer/win32/viewer_window.h"

namespace {
// A clock that is always far past every wait, so each step draws exactly one character.
class LeapClock : public dm::IClock {
public:
    dm::LocalTime Now() override { return {}; }
    std::uint32_t TickCount() override { return tick += 1000; }
    std::uint32_t tick = 0;
};
}  // namespace

int wmain() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    CCONFIGFILE config(dm::Utf16String(temp) + u"glm_bench_cfg.txt");
    SupplyViewerDefaults(config);
    CVIEWERWINDOW viewer;
    if (!viewer.CreateViewerWindow(&config, 0, 0, kViewerWidth, kViewerHeight)) return 1;
    LeapClock clock;
    dm::SetClock(&clock);
    std::u16string script(4000, u'a');
    for (std::size_t i = 0; i < script.size(); i += 7) script[i] = u'あ';
    const std::u16string sender = u"bench / ch", ghost = u"";
    std::vector<double> perStep;
    LARGE_INTEGER freq, a, b;
    QueryPerformanceFrequency(&freq);
    for (int round = 0; round < 5; ++round) {
        viewer.Player().Reset();
        viewer.Request(&sender, &ghost, &script);
        const int steps = 3000;
        QueryPerformanceCounter(&a);
        for (int i = 0; i < steps; ++i) viewer.Player().StepScript();
        QueryPerformanceCounter(&b);
        perStep.push_back((b.QuadPart - a.QuadPart) * 1e6 / freq.QuadPart / steps);
    }
    std::sort(perStep.begin(), perStep.end());
    std::printf("player step drawing one character (GDI, off-screen 16-bit): median %.2f us, best %.2f us\n",
                perStep[perStep.size() / 2], perStep.front());
    dm::SetClock(nullptr);
    viewer.Player().Reset();
    return 0;
}
