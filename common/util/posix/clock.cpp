/*
 * Supplies local wall-clock time and a millisecond counter from two different system clocks,
 * through one object created on first use.
 */
#include <ctime>

#include "common/util/platform_hooks.h"

namespace dm::platform {
namespace {

class CSYSTEMCLOCK : public IClock {
public:
    LocalTime Now() override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::tm parts{};
        localtime_r(&now.tv_sec, &parts);
        LocalTime t;
        // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
        t.year = parts.tm_year + 1900;
        t.month = parts.tm_mon + 1;
        t.day = parts.tm_mday;
        t.hour = parts.tm_hour;
        t.minute = parts.tm_min;
        t.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;  // a leap second shows as :59
        t.millisecond = static_cast<int>(now.tv_nsec / 1000000);
        t.dayOfWeek = parts.tm_wday;
        return t;
    }
    std::uint32_t TickCount() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::uint64_t ms =
            static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
        // The low 32 bits wrap to 0 after 4294967295 ms, about 49.7 days; an unsigned difference
        // of two counts stays right across one wrap.
        return static_cast<std::uint32_t>(ms);
    }
};

}  // namespace

IClock& SystemClock() {
    static CSYSTEMCLOCK clock;
    return clock;
}

}  // namespace dm::platform
