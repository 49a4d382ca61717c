// The timer host seam: start and stop a periodic timer with an id. The Win32 edge hooks the
// owner window through the window chain and calls the tick on WM_TIMER with that id; native
// tests call the tick themselves.
#pragma once
#include <functional>

namespace dm {

class ITimerHost {
public:
    virtual ~ITimerHost() = default;
    // Starts (or restarts) timer `id` firing every `milliseconds`; `tick` runs on each firing.
    // Returns false when the platform refused the timer.
    virtual bool StartTimer(unsigned id, unsigned milliseconds, std::function<void()> tick) = 0;
    virtual void StopTimer(unsigned id) = 0;
};

}  // namespace dm
