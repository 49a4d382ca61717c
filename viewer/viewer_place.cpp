/*
 * Tries the sides of the host window in a fixed order and takes the first with room; every result,
 * a dragged place included, then passes through IntoWork.
 */
#include "viewer/viewer_place.h"

#include <algorithm>

namespace {

// When the viewer is larger than the work area, high falls below low and low wins, which keeps its
// top left corner visible.
int Clamp(int value, int low, int high) { return high < low ? low : std::min(std::max(value, low), high); }

GPOINT IntoWork(const GRECT& work, GPOINT p, int width, int height) {
    return GPOINT{Clamp(p.x, work.left, work.right - width), Clamp(p.y, work.top, work.bottom - height)};
}

}  // namespace

GPOINT FollowPlace(const HOSTFRAME& host, int designTop, const std::optional<GPOINT>& dragged, int width, int height) {
    const GRECT& f = host.frame;
    const GRECT& w = host.work;
    if (dragged) return IntoWork(w, GPOINT{host.client.left + dragged->x, host.client.top + dragged->y}, width, height);
    // With the client top at 100, a design top of 40 gives 100 + 40 - 26 = 114.
    const int besideTop = host.client.top + designTop - kHandheldClientTop;
    if (f.right + width <= w.right) return IntoWork(w, GPOINT{f.right, besideTop}, width, height);
    if (f.left - width >= w.left) return IntoWork(w, GPOINT{f.left - width, besideTop}, width, height);
    if (f.bottom + height <= w.bottom) return IntoWork(w, GPOINT{host.client.left, f.bottom}, width, height);
    if (f.top - height >= w.top) return IntoWork(w, GPOINT{host.client.left, f.top - height}, width, height);
    return IntoWork(w, GPOINT{host.client.left, besideTop}, width, height);
}

GPOINT DraggedOffset(const HOSTFRAME& host, GPOINT dropped) {
    return GPOINT{dropped.x - host.client.left, dropped.y - host.client.top};
}
