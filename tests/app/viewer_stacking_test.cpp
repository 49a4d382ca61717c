// The viewer among other windows under a window manager, as the X server stacks them: a Save
// dialog opened while a bottle plays (and a bottle that starts while it is open) stays wholly
// visible, a window of another program put in front covers the viewer, and a second start of
// the program leaves the viewer beside the running one's window. Run under openbox (the wm
// label); on a bare display the X checks have no frames to compare and are skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/viewer_place_fixture.h"
#include "tests/support/font_check.h"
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
    // The main window, the viewer and `other`, with a margin: what a screenshot shows.
    static RECT AroundAll(CSCRIPTEDRUN& run, HWND other) {
        RECT area = RectOf(run.Window()), viewer = RectOf(Viewer(run));
        UnionRect(&area, &area, &viewer);
        if (other) {
            const RECT r = RectOf(other);
            UnionRect(&area, &area, &r);
        }
        InflateRect(&area, 8, 8);
        area.left = std::max<LONG>(area.left, 0);
        area.top = std::max<LONG>(area.top, 0);
        return area;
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
                  WhenReady([] { return OpenSaveDialog() != nullptr; },
                            [&](bool ready) {
                                HWND dialog = OpenSaveDialog();
                                opened = ready;
                                if (!dialog) return;
                                // Over a part of the viewer beside the window, as a dialog wider than the
                                // program's window is wherever it opens.
                                const RECT v = RectOf(Viewer(run));
                                SetWindowPos(dialog, nullptr, v.left - 330, v.top - 40, 0, 0,
                                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                                PumpFor(600);
                                dialogRect = RectOf(dialog);
                                viewerRect = RectOf(Viewer(run));
                                whilePlaying = LookX(XWindowOf(dialog), XWindowOf(Viewer(run)));
                                coveredPoints = covered(dialog);
                                SaveScreenPng(ScreenshotFolder() + L"save_dialog_over_bottle.png",
                                              AroundAll(run, dialog));
                                // A bottle that starts while the dialog is open.
                                SendMessageW(Viewer(run), WM_LBUTTONDBLCLK, 0, 0);
                                PumpUntil([&] { return !Showing(run); }, 3000);
                                Preview(run);
                                startedLater = PumpUntil([&] { return Showing(run); }, 3000);
                                PumpFor(600);
                                startedUnder = LookX(XWindowOf(dialog), XWindowOf(Viewer(run)));
                                coveredPointsLater = covered(dialog);
                                SaveScreenPng(ScreenshotFolder() + L"save_dialog_over_bottle_started_later.png",
                                              AroundAll(run, dialog));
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
                  SaveScreenPng(ScreenshotFolder() + L"viewer_under_another_program.png", AroundAll(run, nullptr));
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

// A second start of the program (a process of its own) while a bottle plays brings the running
// window to the front and ends; the viewer stays with the running window: beside it, above it,
// and it plays the next bottle there.
TEST_F(ViewerStackingTest, ASecondStartOfTheProgramLeavesItBesideTheRunningWindow) {
    TestFolder second;
    const std::wstring exe = second.File(L"Drifmar.exe");
    std::wstring built = L"Z:" DM_DRIFMAR_EXE_W;
    std::replace(built.begin(), built.end(), L'/', L'\\');
    ASSERT_TRUE(CopyFileW(built.c_str(), exe.c_str(), FALSE)) << "no Drifmar.exe at " << Utf8(built);
    CSCRIPTEDRUN run;
    DWORD secondCode = 99;
    XLOOK afterSecond;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("move", [&] { MoveMain(run, 300, 150); })
        .Then(
            "play", [&] { Preview(run); }, [&] { return Showing(run); }, 5000)
        .Then("a second start",
              [&] {
                  STARTUPINFOW si{};
                  si.cb = sizeof si;
                  PROCESS_INFORMATION pi{};
                  std::wstring command = L"\"" + exe + L"\"";
                  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      second.Path().c_str(), &si, &pi)) {
                      return;
                  }
                  const bool ended =
                      PumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 20000);
                  if (!ended) TerminateProcess(pi.hProcess, 1);
                  GetExitCodeProcess(pi.hProcess, &secondCode);
                  CloseHandle(pi.hProcess);
                  CloseHandle(pi.hThread);
                  PumpFor(300);
              })
        .Then("look", [&] { Look(run, "after a second start"); })
        .Then(
            "skip", [&] { SendMessageW(Viewer(run), WM_LBUTTONDBLCLK, 0, 0); }, [&] { return !Showing(run); }, 3000)
        .Then("the window moves", [&] { MoveMain(run, 200, 100); })
        .Then(
            "the next bottle", [&] { Preview(run); }, [&] { return Showing(run); }, 5000)
        .Then("look again",
              [&] {
                  PumpFor(300);
                  Look(run, "the next bottle after a second start");
                  afterSecond = LookX(XWindowOf(Viewer(run)), XWindowOf(run.Window()));
              })
        .Then(
            "skip", [&] { SendMessageW(Viewer(run), WM_LBUTTONDBLCLK, 0, 0); }, [&] { return !Showing(run); }, 3000);
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_EQ(secondCode, 0u) << "the second start should end at once with 0";
    EXPECT_EQ(looked, 2);
    EXPECT_TRUE(afterSecond.upperAbove) << "the viewer " << afterSecond.upperName << " above its window "
                                        << afterSecond.lowerName;
}

// The user moves the program's window by its title bar, which the window manager draws and
// moves: the viewer goes with it while a bottle plays.
TEST_F(ViewerStackingTest, FollowsTheWindowTheUserMovesByItsTitleBar) {
    CSCRIPTEDRUN run;
    RECT before{}, after{};
    bool dragged = false;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("move", [&] { MoveMain(run, 200, 120); })
        .Then(
            "play", [&] { Preview(run); }, [&] { return Showing(run); }, 5000)
        .Then("look before", [&] { Look(run, "before the user's move"); })
        .Then(
            "drag the title bar",
            [&] {
                before = RectOf(run.Window());
                const RECT client = ClientOf(run.Window());
                // The middle of the title bar, above the client area.
                const POINT grab{(before.left + before.right) / 2, (before.top + client.top) / 2};
                // Input the X server sees (the window manager takes the press on its frame):
                // Wine's SendInput stays inside Wine.
                std::vector<std::string> drag = {
                    "mousemove", std::to_string(grab.x), std::to_string(grab.y), "sleep", "0.05", "mousedown", "1"};
                for (int step = 1; step <= 10; ++step) {
                    drag.insert(drag.end(), {"mousemove", std::to_string(grab.x + step * 25),
                                             std::to_string(grab.y + step * 12), "sleep", "0.02"});
                }
                drag.insert(drag.end(), {"mouseup", "1"});
                dragged = RunUnixProgram("/usr/bin/xdotool", drag).has_value();
            },
            [&] {
                after = RectOf(run.Window());
                return after.left == before.left + 250 && after.top == before.top + 120;
            },
            3000)
        .Then("settle", [] { PumpFor(300); })
        .Then("look after",
              [&] {
                  Look(run, "after the user's move");
                  SaveScreenPng(ScreenshotFolder() + L"viewer_after_title_bar_move.png", AroundAll(run, nullptr));
              })
        .Then(
            "skip", [&] { SendMessageW(Viewer(run), WM_LBUTTONDBLCLK, 0, 0); }, [&] { return !Showing(run); }, 3000);
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_TRUE(dragged) << "xdotool did not run";
    EXPECT_EQ(after.left - before.left, 250) << "the window manager moved the window";
    EXPECT_EQ(after.top - before.top, 120);
    EXPECT_EQ(looked, 2);
}

}  // namespace
