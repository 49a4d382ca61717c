// The viewer and the main window's size: beside a resized window, off the buttons of a
// maximised one; while the window is minimised it plays new bottles standing alone on the
// screen, or, with "最小化中も再生" off, keeps them until the window is restored.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "client/log/log_intake.h"
#include "client/viewerlink/win32/viewer_binding.h"
#include "tests/app/viewer_place_fixture.h"

namespace {

using namespace viewer_place;

// A bottle from the server, waiting to be played by itself.
CLOGENTRY* Bottle(CSCRIPTEDRUN& run, const char16_t* mid) {
    // Goes straight through the main window's intake, so no server takes part. The entry returned
    // is whatever is newest in the log list right after that call; it belongs to the list and not
    // to the caller.
    dm::INTAKEITEM item;
    item.kind = u"$broadcastMessage";
    item.channel = u"雑談";
    item.ghost = u"さくら";
    item.script = u"\\h\\s[0]しまっていても聞こえるよ。\\e";
    item.mid = mid;
    run.Main().LogIntake(item);
    return LogList_Newest();
}

// A null entry counts as not waiting, so `!Waiting(bottle)` alone does not show that a bottle
// arrived; the step that waits for playback asks for `Showing` as well.
bool Waiting(const CLOGENTRY* entry) { return entry && (entry->flags & LOGF_AUTOPLAY); }

// One run covers both layouts: the first bottle is skipped before the window is maximised, so the
// second preview has to find its place anew.
TEST_F(ViewerPlaceTest, BesideAResizedWindowAndOffTheButtonsOfAMaximisedOne) {
    CSCRIPTEDRUN run;
    RECT maximisedViewer{}, maximisedClient{};
    std::vector<RECT> buttons;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("resize", [&] { SetWindowPos(run.Window(), nullptr, 100, 60, 520, 420, SWP_NOZORDER); })
        .Then(
            "preview", [&] { Preview(run); }, [&] { return Showing(run); }, 5000)
        .Then("look", [&] { Look(run, "resized to 520 x 420"); })
        .Then(
            "skip", [&] { SendMessageW(Viewer(run), WM_LBUTTONDBLCLK, 0, 0); }, [&] { return !Showing(run); }, 3000)
        .Then(
            "maximise", [&] { ShowWindow(run.Window(), SW_MAXIMIZE); }, [&] { return IsZoomed(run.Window()); })
        .Then(
            "preview", [&] { Preview(run); }, [&] { return Showing(run); }, 5000)
        .Then("look", [&] {
            // Copied while the bottle is still showing; the checks after `Run()` work on these
            // rectangles and not on live windows.
            maximisedViewer = RectOf(Viewer(run));
            maximisedClient = ClientOf(run.Window());
            for (HWND b : SendPanelButtons(run)) buttons.push_back(RectOf(b));
            SaveScreenPng(ScreenshotFolder() + L"viewer_over_maximised_window.png");
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    // Only the resized step calls `Look`; the maximised one is judged by the checks below.
    EXPECT_EQ(looked, 1);
    // No room beside a maximised window: the viewer stands on it, inside the work area, but
    // never on the buttons.
    EXPECT_TRUE(maximisedViewer.left >= work.left && maximisedViewer.right <= work.right &&
                maximisedViewer.top >= work.top && maximisedViewer.bottom <= work.bottom)
        << Text(maximisedViewer);
    // Shows that the maximising took effect: the window was 520 wide before, so its client area
    // could not pass 600.
    EXPECT_GT(maximisedClient.right - maximisedClient.left, 600);
    // Stops here on a wrong count, since an empty list would let the loop below pass without
    // comparing anything.
    ASSERT_EQ(buttons.size(), 3u);
    for (const RECT& b : buttons) EXPECT_FALSE(Overlap(maximisedViewer, b)) << Text(maximisedViewer) << " " << Text(b);
}

// Each case is a whole start of the program: settings file, minimise, bottle, restore, then the
// menu command that flips the setting, and last the file it leaves behind.
TEST_F(ViewerPlaceTest, MinimisedTheViewerPlaysNewBottlesUnlessTurnedOff) {
    struct Case {
        bool plays;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.plays ? "plays while minimised" : "held while minimised");
        if (!c.plays) {
            // Written before the run is created, so that the start finds it.
            WriteFileBytes(folder.File(L"Drifmar_cfg.txt"), "WndMain.PlayMinimized = 0\r\n");
        } else {
            // With no line for the setting, this case also checks the default: the menu item must
            // come up checked.
            WriteFileBytes(folder.File(L"Drifmar_cfg.txt"), "");
        }
        CSCRIPTEDRUN run;
        CLOGENTRY* bottle = nullptr;
        // `ownedMinimised` starts as true so that its check fails if the step that reads it never
        // runs.
        bool checked = false, heldAfterTicks = false, shownMinimised = false, ownedMinimised = true;
        bool ownedAgain = false, toggled = false;
        run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
            .Then(
                "minimise",
                [&] {
                    checked =
                        (GetMenuState(run.Main().MenuBar().Menu(), CMD_PLAY_MINIMIZED, MF_BYCOMMAND) & MF_CHECKED) != 0;
                    ShowWindow(run.Window(), SW_MINIMIZE);
                },
                [&] { return IsIconic(run.Window()) != FALSE; })
            .Then("a bottle comes", [&] { bottle = Bottle(run, u"m1"); });
        // The two cases queue different steps here; the restoring steps after them are shared.
        if (c.plays) {
            run.WaitFor(
                   "the viewer plays it while minimised", [&] { return !Waiting(bottle) && Showing(run); }, 5000)
                .Then("let it type", [] { PumpFor(1500); })
                .Then("look", [&] {
                    shownMinimised = Showing(run);
                    ownedMinimised = GetWindow(Viewer(run), GW_OWNER) == run.Window();
                    SaveScreenPng(ScreenshotFolder() + L"viewer_playing_while_minimised.png");
                });
        } else {
            run.Then("the hand-off's ticks", [&] {
                // Ticks the bridge by hand instead of waiting for its timer; the bottle must still
                // carry its autoplay flag after all five.
                for (int n = 0; n < 5; ++n) run.Main().Bridge()->Bridge().OnTimer();
                heldAfterTicks = Waiting(bottle);
            });
        }
        // When the bottle was already played, this only waits for the window to come back; when it
        // was held, it also waits for the flag to drop.
        run.Then(
               "restore", [&] { ShowWindow(run.Window(), SW_RESTORE); },
               [&] { return !IsIconic(run.Window()) && !Waiting(bottle); }, 5000)
            .Then(
                "played beside the window again", [] {},
                [&] { return Showing(run) && GetWindow(Viewer(run), GW_OWNER) == run.Window(); }, 5000)
            .Then("look", [&] {
                ownedAgain = GetWindow(Viewer(run), GW_OWNER) == run.Window();
                Look(run, "restored");
                // `SendMessageW` returns once the command is handled, so the menu state can be
                // read right after it.
                SendMessageW(run.Window(), WM_COMMAND, CMD_PLAY_MINIMIZED, 0);
                toggled =
                    (GetMenuState(run.Main().MenuBar().Menu(), CMD_PLAY_MINIMIZED, MF_BYCOMMAND) & MF_CHECKED) != 0;
            });
        EXPECT_EQ(run.Run(), 0);
        for (const std::string& f : run.failures) ADD_FAILURE() << f;
        EXPECT_EQ(checked, c.plays) << "the menu item shows the setting";
        if (c.plays) {
            EXPECT_TRUE(shownMinimised);
            EXPECT_FALSE(ownedMinimised) << "an owned viewer hides with its minimised window";
        } else {
            EXPECT_TRUE(heldAfterTicks) << "held: the bottle waits for the window";
        }
        EXPECT_TRUE(ownedAgain);
        EXPECT_EQ(toggled, !c.plays);
        const std::string saved = ReadFileBytes(folder.File(L"Drifmar_cfg.txt"));
        // The flipped value is the one saved: the case that starts with playing on ends with
        // `WndMain.PlayMinimized = 0`, the other with 1.
        EXPECT_NE(saved.find(std::string("WndMain.PlayMinimized = ") + (c.plays ? "0" : "1") + "\r\n"),
                  std::string::npos)
            << saved;
        // The log list is shared by the whole process and not held by `run`, so the bottle is
        // removed before the next case or test.
        LogList_Clear();
    }
}

}  // namespace
