// The real program in-process with the real viewer library: the viewer stands beside the main
// window wherever the user moves it (near the screen's right and bottom edges too), never over
// the send panel's buttons, follows it while a bottle plays, stays under the program's menus,
// and keeps the place the user drags it to for the next start.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/ui/font_cache.h"
#include "tests/app/viewer_place_fixture.h"
#include "tests/support/font_check.h"

namespace {

using namespace viewer_place;

// At each spot the viewer is looked at twice, once after it appears and once after the main window
// has moved on under it. Then a menu is opened across the viewer, and last the fonts made along
// the way are measured. The steps write their results into locals and `looked`, which are checked
// once Run has returned.
TEST_F(ViewerPlaceTest, BesideTheMovedWindowNeverOnItsButtonsAndUnderItsMenus) {
    CSCRIPTEDRUN run;
    struct Spot {
        const char* what;
        int x, y;
    };
    // A negative x leaves the window where it started. The others are top left corners: with a
    // work area of 1024 x 768 at the origin, the bottom right corner is (784, 448). The client
    // area alone is 240 wide, so there the frame reaches past the right edge.
    const Spot spots[] = {
        {"where it starts", -1, -1},
        {"the middle of the screen", 420, 200},
        {"the right edge", static_cast<int>(work.right) - 240, 120},
        {"the bottom edge", 300, static_cast<int>(work.bottom) - 320},
        {"the bottom right corner", static_cast<int>(work.right) - 240, static_cast<int>(work.bottom) - 320},
    };
    // Preview types into the send box and sends its command, so the send view has to be current
    // first.
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; });
    for (const Spot& s : spots) {
        // Each round ends by waiting until the viewer is hidden. Otherwise the next round's wait
        // for Showing would be met at once by the bottle still playing. The steps copy `s` so that
        // they don't hang on the loop variable.
        run.Then(std::string("move to ") + s.what,
                 [&run, s] {
                     if (s.x >= 0) MoveMain(run, s.x, s.y);
                 })
            .Then(
                "preview", [&] { Preview(run); }, [&] { return Showing(run); }, 5000)
            .Then(std::string("look: ") + s.what, [&, s] { Look(run, s.what); })
            .Then("the window moves on while it plays",
                  [&run] {
                      // The move is relative, so it works from the unknown starting place too;
                      // from (420, 200) the window goes to (360, 150).
                      const RECT r = RectOf(run.Window());
                      MoveMain(run, r.left - 60, r.top - 50);
                  })
            .Then(std::string("look after the move: ") + s.what, [&, s] { Look(run, std::string(s.what) + ", moved"); })
            .Then(
                "skip", [&] { SendMessageW(Viewer(run), WM_LBUTTONDBLCLK, 0, 0); }, [&] { return !Showing(run); },
                3000);
    }
    // A bottle playing beside the moved window, for the pictures.
    int menuPointsCovered = -1, fontsChecked = 0;
    bool menuOverViewer = false;
    run.Then("to the middle", [&] { MoveMain(run, 200, 100); })
        .Then(
            "play", [&] { Preview(run); }, [&] { return Showing(run); }, 5000)
        .Then("let it type", [] { PumpFor(2500); })
        .Then("a screenshot",
              [&] {
                  SaveScreenPng(ScreenshotFolder() + L"viewer_beside_main_window.png", RECT{190, 90, 700, 430});
              })
        // The send box's menu, opened near its right edge so that it runs over the viewer.
        .Then(
            "open the send box's menu",
            [&] {
                // An open menu runs a message loop of its own until it closes, so the look is
                // scheduled before the click and happens while the menu is up. EndMenu then closes
                // it and lets the script go on.
                AfterDelay(500, [&] {
                    HWND popup = OpenPopupMenuWindow();
                    const RECT m = RectOf(popup);
                    // Without this overlap a count of 0 covered points would prove nothing about
                    // which window is on top.
                    menuOverViewer = popup && Overlap(m, RectOf(Viewer(run)));
                    // -1 means not looked yet, -2 no menu found, and 0 or more is the count of
                    // covered points. Both outcomes here differ from -1, which is what ends the
                    // step's wait.
                    menuPointsCovered = popup ? 0 : -2;
                    for (int y = m.top + 2; popup && y < m.bottom - 2; y += 5) {
                        // Samples a grid 5 pixels apart, starting 2 pixels inside the border. A
                        // menu of 100 x 50 gives 20 columns and 10 rows, 200 points, each adding 1
                        // when another window is found there.
                        for (int x = m.left + 2; x < m.right - 2; x += 5)
                            menuPointsCovered += WindowFromPoint(POINT{x, y}) != popup;
                    }
                    SaveScreenPng(ScreenshotFolder() + L"viewer_under_send_box_menu.png", RECT{190, 90, 700, 430});
                    EndMenu();
                });
                const RECT box = RectOf(run.Main().SendPanel().SendBox().Handle());
                ClickAt(POINT{box.right - 40, box.top + 70}, true);  // clear of its scroll bar
            },
            [&] { return menuPointsCovered != -1; }, 5000)
        .Then(
            "skip", [&] { SendMessageW(Viewer(run), WM_LBUTTONDBLCLK, 0, 0); }, [&] { return !Showing(run); }, 3000)
        .Then("the log view, so that its fonts are made too",
              [&] { SendMessageW(run.Window(), WM_COMMAND, CMD_LOG_VIEW, 0); })
        .Then("every font the program made", [&] {
            for (const CACHEDFONT& f : CachedFonts()) {
                LOGFONTW lf{};
                GetObjectW(f.font, sizeof lf, &lf);
                const FONTCHECK check = CheckFont(f.font);
                const std::string what = Utf8(f.face) + " " + std::to_string(f.size) + " pt -> " + Utf8(check.face);
                EXPECT_EQ(Utf8(check.missing), "") << what;
                // A negative lfHeight asks for a character height without the internal leading,
                // hence the sign change.
                EXPECT_EQ(check.charHeight, -lf.lfHeight) << what;
                // The line may be at most 9/8 of the character height, compared in whole numbers
                // to avoid rounding. For lfHeight -12 the limit is 108, so a cell of 13 (104)
                // passes and one of 14 (112) fails.
                EXPECT_LE(check.cellHeight * 8, -lf.lfHeight * 9) << what << ", line height " << check.cellHeight;
                ++fontsChecked;
            }
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    // Five spots looked at twice each; a look that was skipped would otherwise go unnoticed.
    EXPECT_EQ(looked, 10);
    EXPECT_GE(fontsChecked, 3) << "the send and log views' fonts (boxes, buttons, edit fields)";
    EXPECT_TRUE(menuOverViewer) << "the menu should run over the viewer's place";
    EXPECT_EQ(menuPointsCovered, 0) << "points of the menu where another window shows (-2: no menu)";
}

// Runs the program twice against the same viewer settings, which the fixture clears only before
// and after the whole test. The first run sits in a block of its own so that it is destroyed
// before the second is made.
TEST_F(ViewerPlaceTest, ADraggedPlaceIsKeptForTheNextStart) {
    POINT offset{};
    RECT before{}, after{};
    {
        CSCRIPTEDRUN run;
        run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
            .Then("move", [&] { MoveMain(run, 300, 100); })
            .Then(
                "play", [&] { Preview(run); }, [&] { return Showing(run); }, 5000)
            .Then("drag it under the window with the mouse",
                  [&] {
                      before = RectOf(Viewer(run));
                      const POINT grab{before.left + 150, before.top + 35};
                      MouseMoveTo(grab);
                      PumpFor(30);
                      MouseButton(false, true);
                      PumpFor(30);
                      // Twelve steps of 25 left and 20 down add up to (-300, 240), the shift
                      // expected below. Messages are pumped after each step so that the drag is
                      // handled as it goes, not as one jump.
                      for (int step = 1; step <= 12; ++step) {
                          MouseMoveTo(POINT{grab.x - step * 25, grab.y + step * 20});
                          PumpFor(15);
                      }
                      MouseButton(false, false);
                      PumpFor(60);
                      after = RectOf(Viewer(run));
                      const RECT client = ClientOf(run.Window());
                      // The place is taken relative to the client area's top left corner: a viewer
                      // at (250, 400) beside a client area at (304, 130) gives (-54, 270).
                      offset = POINT{after.left - client.left, after.top - client.top};
                  })
            .Then(
                "skip", [&] { SendMessageW(Viewer(run), WM_LBUTTONDBLCLK, 0, 0); }, [&] { return !Showing(run); },
                3000);
        EXPECT_EQ(run.Run(), 0);
        for (const std::string& f : run.failures) ADD_FAILURE() << f;
    }
    EXPECT_EQ(after.left - before.left, -300);
    EXPECT_EQ(after.top - before.top, 240);
    const std::string saved = ReadFileBytes(viewerSettings.wstring());
    // The line end is part of the search, so that an offset of -54 is not found in a saved -540.
    EXPECT_NE(saved.find("WndMain.FollowLeft = " + std::to_string(offset.x) + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("WndMain.FollowTop = " + std::to_string(offset.y) + "\r\n"), std::string::npos) << saved;

    // The next start, the window elsewhere and the log view: the viewer keeps its place beside it.
    CSCRIPTEDRUN again;
    POINT offsetAgain{-1, -1};
    // The window goes to (500, 60) instead of (300, 100), so a viewer put back at its old screen
    // position would show an offset wrong by (-200, 40).
    again.WaitFor("send view", [&] { return again.Main().View() == CMAINWINDOW::kSendView; })
        .Then("move", [&] { MoveMain(again, 500, 60); })
        .Then(
            "play", [&] { Preview(again); }, [&] { return Showing(again); }, 5000)
        .Then("look",
              [&] {
                  const RECT v = RectOf(Viewer(again)), client = ClientOf(again.Window());
                  offsetAgain = POINT{v.left - client.left, v.top - client.top};
              })
        .Then(
            "skip", [&] { SendMessageW(Viewer(again), WM_LBUTTONDBLCLK, 0, 0); }, [&] { return !Showing(again); },
            3000);
    EXPECT_EQ(again.Run(), 0);
    for (const std::string& f : again.failures) ADD_FAILURE() << f;
    EXPECT_EQ(offsetAgain.x, offset.x);
    EXPECT_EQ(offsetAgain.y, offset.y);
}

}  // namespace
