// The viewer among other windows under a window manager, as the X server stacks them: a Save
// dialog opened while a bottle plays (and a bottle that starts while it is open) stays wholly
// visible, a window of another program put in front covers the viewer, and a second start of
// the program leaves the viewer beside the running one's window. Run under openbox (the wm
// label); on a bare display the X checks have no frames to compare and are skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/app/viewer_place_fixture.h"
#include "tests/support/x_stacking.h"

namespace {

using namespace viewer_place;

constexpr const wchar_t* kSaveTitle = L"名前を付けて保存";

HWND OpenSaveDialog() {
    HWND dialog = FindWindowW(L"#32770", kSaveTitle);
    return dialog && IsWindowVisible(dialog) ? dialog : nullptr;
}

// Runs `step` from a timer once `ready` holds (asked every 50 ms), with false when it did not
// within `timeoutMs`. Timers keep running in modal loops, so this acts inside a dialog's loop.
void WhenReady(std::function<bool()> ready, std::function<void(bool)> step, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    struct Poll {
        static void Next(std::function<bool()> ready, std::function<void(bool)> step, DWORD start, DWORD limit) {
            AfterDelay(50, [ready, step, start, limit] {
                if (ready()) return step(true);
                if (GetTickCount() - start > limit) return step(false);
                Next(ready, step, start, limit);
            });
        }
    };
    Poll::Next(std::move(ready), std::move(step), start, timeoutMs);
}

// What the X server shows of one window against another.
struct XLOOK {
    bool upperAbove = false;    // the upper's top-level X window stacks above the lower's
    std::string lowerOverride;  // the lower's "Override Redirect State"
    std::string upperName, lowerName;
};

XLOOK LookX(XWINDOW upper, XWINDOW lower) {
    XLOOK look;
    const XWINDOW upperTop = TopLevelOf(upper), lowerTop = TopLevelOf(lower);
    look.upperName = XId(upper) + " in " + XId(upperTop);
    look.lowerName = XId(lower) + " in " + XId(lowerTop);
    look.upperAbove = upperTop && lowerTop && StackedAbove(upperTop, lowerTop);
    look.lowerOverride = OverrideRedirectState(lower);
    return look;
}

class ViewerStackingTest : public ViewerPlaceTest {
protected:
    void SetUp() override {
        ViewerPlaceTest::SetUp();
        managed = WindowManagerRuns();
        if (!managed) GTEST_SKIP() << "no window manager on this display (run under DM_WM=openbox)";
    }
    bool managed = false;
};

TEST_F(ViewerStackingTest, ASaveDialogOpenedWhileABottlePlaysStaysWhollyVisible) {
    CSCRIPTEDRUN run;
    XLOOK whilePlaying, startedUnder;
    RECT dialogRect{}, viewerRect{};
    int coveredPoints = -1, coveredPointsLater = -1;
    bool opened = false, startedLater = false;
    // Points of the dialog where the viewer shows, as the program's own windows see it.
    auto covered = [&run](HWND dialog) {
        HWND viewer = Viewer(run);
        const RECT d = RectOf(dialog);
        int count = 0;
        for (int y = d.top + 2; y < d.bottom - 2; y += 6) {
            for (int x = d.left + 2; x < d.right - 2; x += 6)
                count += GetAncestor(WindowFromPoint(POINT{x, y}), GA_ROOT) == viewer;
        }
        return count;
    };
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("move", [&] { MoveMain(run, 150, 120); })
        .Then(
            "play", [&] { Preview(run); }, [&] { return Showing(run); }, 5000)
        .Then("let it type", [] { PumpFor(800); })
        .Then("the Save dialog",
              [&] {
                  WhenReady(
                      [] { return OpenSaveDialog() != nullptr; },
                      [&](bool ready) {
                          HWND dialog = OpenSaveDialog();
                          opened = ready;
                          if (!dialog) return;
                          // Over the viewer's place beside the window, as a dialog wider than the
                          // program's window is wherever it opens.
                          const RECT v = RectOf(Viewer(run));
                          SetWindowPos(dialog, nullptr, v.left - 200, v.top - 60, 0, 0,
                                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                          PumpFor(600);
                          dialogRect = RectOf(dialog);
                          viewerRect = RectOf(Viewer(run));
                          whilePlaying = LookX(XWindowOf(dialog), XWindowOf(Viewer(run)));
                          coveredPoints = covered(dialog);
                          SaveScreenPng(ScreenshotFolder() + L"save_dialog_over_bottle.png", RECT{140, 60, 1000, 560});
                          // A bottle that starts while the dialog is open.
                          SendMessageW(Viewer(run), WM_LBUTTONDBLCLK, 0, 0);
                          PumpUntil([&] { return !Showing(run); }, 3000);
                          Preview(run);
                          startedLater = PumpUntil([&] { return Showing(run); }, 3000);
                          PumpFor(600);
                          startedUnder = LookX(XWindowOf(dialog), XWindowOf(Viewer(run)));
                          coveredPointsLater = covered(dialog);
                          SaveScreenPng(ScreenshotFolder() + L"save_dialog_over_bottle_started_later.png",
                                        RECT{140, 60, 1000, 560});
                          PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                      },
                      5000);
                  SendMessageW(run.Window(), WM_COMMAND, CMD_SAVE_LOG, 0);
              })
        .Then(
            "skip", [&] { SendMessageW(Viewer(run), WM_LBUTTONDBLCLK, 0, 0); }, [&] { return !Showing(run); }, 3000);
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    ASSERT_TRUE(opened) << "the Save dialog never opened";
    EXPECT_TRUE(Overlap(dialogRect, viewerRect))
        << "the dialog " << Text(dialogRect) << " should run over the viewer " << Text(viewerRect);
    EXPECT_EQ(whilePlaying.lowerOverride, "no") << "the viewer's X window is left to the window manager";
    EXPECT_TRUE(whilePlaying.upperAbove) << "the dialog " << whilePlaying.upperName << " above the viewer "
                                         << whilePlaying.lowerName;
    EXPECT_EQ(coveredPoints, 0);
    EXPECT_TRUE(startedLater) << "the second bottle never showed";
    EXPECT_TRUE(startedUnder.upperAbove) << "a bottle started under the open dialog: the dialog "
                                         << startedUnder.upperName << " above the viewer " << startedUnder.lowerName;
    EXPECT_EQ(coveredPointsLater, 0);
}

// Another program's window (an X client of its own) opened over the viewer's place while a
// bottle plays: it comes in front and covers the viewer, and a bottle that starts while it is in
// front stays under it too.
TEST_F(ViewerStackingTest, AWindowOfAnotherProgramInFrontCoversIt) {
    CSCRIPTEDRUN run;
    const std::string name = "dm-front-" + std::to_string(GetCurrentProcessId());
    XWINDOW front = 0;
    XLOOK whilePlaying, startedUnder;
    bool startedLater = false;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("move", [&] { MoveMain(run, 150, 120); })
        .Then(
            "play", [&] { Preview(run); }, [&] { return Showing(run); }, 5000)
        .Then(
            "another program's window over the viewer",
            [&] {
                const RECT v = RectOf(Viewer(run));
                const std::string geometry =
                    "360x160+" + std::to_string(v.left - 60) + "+" + std::to_string(v.top - 40);
                EXPECT_TRUE(StartUnixProgram("/usr/bin/xmessage", {"-name", name, "-title", name, "-geometry", geometry,
                                                                   "-timeout", "20", "another program in front"}));
            },
            [&] {
                front = XWindowNamed(name);
                return front && MapState(front) == "IsViewable";
            },
            8000)
        .Then("settle", [] { PumpFor(500); })
        .Then("look",
              [&] {
                  whilePlaying = LookX(front, XWindowOf(Viewer(run)));
                  SaveScreenPng(ScreenshotFolder() + L"viewer_under_another_program.png", RECT{140, 60, 1000, 560});
              })
        .Then(
            "skip", [&] { SendMessageW(Viewer(run), WM_LBUTTONDBLCLK, 0, 0); }, [&] { return !Showing(run); }, 3000)
        .Then("a bottle while the other program is in front",
              [&] {
                  Preview(run);
                  startedLater = PumpUntil([&] { return Showing(run); }, 3000);
                  PumpFor(500);
                  startedUnder = LookX(front, XWindowOf(Viewer(run)));
              })
        .Then("close the other program",
              [&] {
                  if (front) RunUnixProgram("/usr/bin/xkill", {"-id", XId(front)});
              })
        .Then(
            "skip", [&] { SendMessageW(Viewer(run), WM_LBUTTONDBLCLK, 0, 0); }, [&] { return !Showing(run); }, 3000);
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    ASSERT_NE(front, 0u) << "the other program's window never showed";
    EXPECT_EQ(whilePlaying.lowerOverride, "no") << "the viewer's X window is left to the window manager";
    EXPECT_TRUE(whilePlaying.upperAbove) << "the other program " << whilePlaying.upperName << " above the viewer "
                                         << whilePlaying.lowerName;
    EXPECT_TRUE(startedLater) << "the second bottle never showed";
    EXPECT_TRUE(startedUnder.upperAbove) << "a bottle started while the other program is in front: "
                                         << startedUnder.upperName << " above the viewer " << startedUnder.lowerName;
}

}  // namespace
