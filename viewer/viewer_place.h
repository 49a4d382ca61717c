// Where the viewer stands when it follows its host's window on a desktop: beside the window,
// at the height the handheld's design gives it over the window, or where the user dragged it
// relative to the window; always inside the work area. Rectangles are in screen pixels.
#pragma once
#include <optional>

#include "viewer/player_seams.h"

struct GPOINT {
    int x = 0;
    int y = 0;
    bool operator==(const GPOINT& o) const { return x == o.x && y == o.y; }
};

// The host window's place on the screen.
struct HOSTFRAME {
    GRECT frame;   // its window rectangle, frame included
    GRECT client;  // its client area
    GRECT work;    // the work area of its monitor
};

// On the handheld the host's client area starts under the 26-pixel top bar of the screen: the
// design's tops, in screen pixels there, are this much below the client area's top.
constexpr int kHandheldClientTop = 26;

// The top left corner of a `width` x `height` viewer for the design's top `designTop` (the
// handheld's screen pixels), or for the user's `dragged` offset from the client area's top
// left. Without a drag the viewer goes beside the window on the right, else on the left, else
// just under it, else just above it, at the design's height where it stands beside it; when
// the window leaves no room around it (the screen is the window) it takes the design's place
// over the window.
GPOINT FollowPlace(const HOSTFRAME& host, int designTop, const std::optional<GPOINT>& dragged, int width, int height);

// The offset to keep for a viewer dropped with its top left corner at `dropped`.
GPOINT DraggedOffset(const HOSTFRAME& host, GPOINT dropped);
