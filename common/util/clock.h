// The clock seam: local time and the 32-bit millisecond tick count. Production code uses
// the system clock; tests install a clock they set by hand.
#pragma once
#include <cstdint>

namespace dm {

struct LocalTime {
    int year = 0;   // full year, e.g. 2007
    int month = 0;  // 1-12
    int day = 0;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int dayOfWeek = 0;  // 0 = Sunday
};

class IClock {
public:
    virtual ~IClock() = default;
    virtual LocalTime Now() = 0;            // local time
    virtual std::uint32_t TickCount() = 0;  // milliseconds, wraps at 2^32
};

// The clock in force (the system clock unless a test installed another).
IClock& Clock();
// Installs `clock` (not owned; must outlive its use); null restores the system clock.
void SetClock(IClock* clock);

}  // namespace dm
