/*
 * Supplies the clock from Windows, copying the local time field by field and passing on the system
 * tick count, through one shared instance.
 */
#include <windows.h>

#include "common/util/platform_hooks.h"

namespace dm::platform {
namespace {

class CSYSTEMCLOCK : public IClock {
public:
    LocalTime Now() override {
        SYSTEMTIME st;
        GetLocalTime(&st);
        LocalTime t;
        t.year = st.wYear;
        t.month = st.wMonth;
        t.day = st.wDay;
        t.hour = st.wHour;
        t.minute = st.wMinute;
        t.second = st.wSecond;
        t.millisecond = st.wMilliseconds;
        t.dayOfWeek = st.wDayOfWeek;
        return t;
    }
    // Milliseconds since the system started, wrapping to 0 after about 49.7 days.
    std::uint32_t TickCount() override { return GetTickCount(); }
};

}  // namespace

IClock& SystemClock() {
    static CSYSTEMCLOCK clock;
    return clock;
}

}  // namespace dm::platform
