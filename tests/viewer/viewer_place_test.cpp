// Where the viewer stands beside its host's window: the sides in order of preference, the
// design's heights, the user's drag, and the edges of the work area.
#include <gtest/gtest.h>

#include "viewer/viewer_place.h"

namespace {

// A 240 x 320 window with a 19-pixel caption and no side frame, top left at (x, y).
HOSTFRAME Host(int x, int y, GRECT work) {
    return HOSTFRAME{GRECT{x, y, x + 240, y + 320}, GRECT{x, y + 19, x + 240, y + 320}, work};
}

constexpr GRECT kDesktop{0, 0, 1280, 800};

TEST(FollowPlace, BesideTheWindowAtTheDesignsHeightAndInsideTheWorkArea) {
    struct Case {
        const char* what;
        HOSTFRAME host;
        int designTop;
        GPOINT expected;
    } cases[] = {
        {"send view, window at the top left", Host(0, 0, kDesktop), 135, {240, 19 + 109}},
        {"log view", Host(0, 0, kDesktop), 215, {240, 19 + 189}},
        {"the viewer's own top (26): the client area's top", Host(0, 0, kDesktop), 26, {240, 19}},
        {"window moved: the viewer moves with it", Host(300, 200, kDesktop), 135, {540, 219 + 109}},
        {"at the right edge: on the left instead", Host(1040, 100, kDesktop), 135, {800, 119 + 109}},
        {"bottom right corner, partly off the screen: left, pulled up", Host(1040, 520, kDesktop), 215, {800, 720}},
        {"a taskbar at the bottom counts", Host(0, 480, GRECT{0, 0, 1280, 760}), 215, {240, 680}},
        {"above the screen's top: pulled down", Host(0, -100, kDesktop), 26, {240, 0}},
        {"no room beside: under the window", Host(100, 0, GRECT{0, 0, 400, 800}), 135, {100, 320}},
        {"under it, kept inside on the right", Host(200, 0, GRECT{0, 0, 440, 800}), 135, {200, 320}},
        {"no room beside or under: above", Host(80, 180, GRECT{0, 0, 400, 500}), 135, {80, 100}},
        {"the screen is the window: the design's place over it", Host(0, 0, GRECT{0, 0, 240, 320}), 135, {0, 128}},
        {"a monitor left of the main one", Host(-240, 0, GRECT{-1280, 0, 0, 1024}), 135, {-480, 128}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FollowPlace(c.host, c.designTop, std::nullopt, 240, 80), c.expected)
            << c.what << ": got " << FollowPlace(c.host, c.designTop, std::nullopt, 240, 80).x << ","
            << FollowPlace(c.host, c.designTop, std::nullopt, 240, 80).y;
    }
}

TEST(FollowPlace, ADraggedPlaceFollowsTheWindowAndStaysOnTheScreen) {
    const HOSTFRAME at = Host(500, 100, kDesktop);
    const GPOINT offset = DraggedOffset(at, GPOINT{260, 600});
    EXPECT_EQ(offset, (GPOINT{-240, 481}));
    EXPECT_EQ(FollowPlace(at, 135, offset, 240, 80), (GPOINT{260, 600}));
    // The window moves: the viewer keeps its place beside it, whatever the view.
    EXPECT_EQ(FollowPlace(Host(700, 0, kDesktop), 215, offset, 240, 80), (GPOINT{460, 500}));
    // Moved where the offset would leave the screen: held at its edges.
    EXPECT_EQ(FollowPlace(Host(100, 300, kDesktop), 135, offset, 240, 80), (GPOINT{0, 720}));
    EXPECT_EQ(FollowPlace(Host(0, 0, kDesktop), 135, GPOINT{2000, -50}, 240, 80), (GPOINT{1040, 0}));
}

}  // namespace
