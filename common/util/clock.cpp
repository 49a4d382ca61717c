/*
 * Clock reads one shared pointer each time, so SetClock takes effect from the next call.
 */
#include "common/util/clock.h"

#include "common/util/platform_hooks.h"

namespace dm {
namespace {
IClock* g_installedClock = nullptr;
}

IClock& Clock() { return g_installedClock ? *g_installedClock : platform::SystemClock(); }

void SetClock(IClock* clock) { g_installedClock = clock; }

}  // namespace dm
