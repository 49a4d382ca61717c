// The real program in-process with the real viewer library: the viewer stands beside the main
// window wherever the user moves it (near the screen's right and bottom edges too), never over
// the send panel's buttons, follows it while a bottle plays, stays under the program's menus,
// and keeps the place the user drags it to for the next start.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/app/main_window.h"
#include "client/ids/resource_ids.h"
#include "client/log/log_entry.h"
#include "common/ui/font_cache.h"
#include "common/util/module_path.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_folder.h"
#include "tests/support/font_check.h"
#include "tests/support/gui_support.h"
#include "tests/util/recording_prompt.h"

namespace {

constexpr const wchar_t* kLongScript =
    L"\\h\\s[5]こんにちは。Drifmar 0.77 "
    L"の確認です。ボトルの世界へようこそ、ゆっくりしていってね。\\u\\s[10]ここでは短い台本を流し合うんだ。\\e";

// Rectangles that only touch do not overlap: one ending at x = 240 and one starting at x = 240
// give an empty intersection, so a viewer flush against the main window passes.
bool Overlap(const RECT& a, const RECT& b) {
    RECT both{};
    return IntersectRect(&both, &a, &b) != FALSE;
}

RECT RectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// GetClientRect gives a rectangle starting at 0,0. Mapping its two corners to the desktop puts it
// in screen coordinates, the same as RectOf, so the two can be compared.
RECT ClientOf(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::string Text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Works on state outside the test's own folder: the viewer's settings and ghosts lie beside the
// test executable. SetUp notes what was there and TearDown puts it back, so tests sharing that
// directory must not run at the same time.
class ViewerPlaceTest : public testing::Test {
protected:
    void SetUp() override {
        dm::SetModuleFolderForTests(std::u16string(reinterpret_cast<const char16_t*>(folder.Path().c_str())));
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        // The library keeps its settings and finds its ghosts beside the program that loaded
        // it (this test program): each test starts without settings and leaves them as they
        // were; the sample ghosts are put there for the run.
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        const std::filesystem::path programFolder = std::filesystem::path(path).parent_path();
        const std::filesystem::path samples(DM_SAMPLE_GHOSTS_DIR);
        // ghosts is set only when the samples are copied here. TearDown deletes the folder only if
        // ghosts is set, so a ghosts folder that was already there is left alone.
        if (!std::filesystem::exists(programFolder / L"ghosts") && std::filesystem::exists(samples / L"sakura.txt")) {
            ghosts = programFolder / L"ghosts";
            std::filesystem::copy(samples, ghosts);
        }
        viewerSettings = programFolder / L"Glimmora_cfg.txt";
        // The old settings have to be read before the file is removed; they are held in memory
        // until TearDown writes them back.
        if (std::filesystem::exists(viewerSettings)) earlierSettings = ReadFileBytes(viewerSettings.wstring());
        std::filesystem::remove(viewerSettings);
    }
    void TearDown() override {
        dm::SetModuleFolderForTests(u"");
        LogList_Clear();
        if (!ghosts.empty()) std::filesystem::remove_all(ghosts);
        // Whatever the viewer saved during the test goes first, so that a run which began without
        // settings also ends without them.
        std::filesystem::remove(viewerSettings);
        if (!earlierSettings.empty()) WriteFileBytes(viewerSettings.wstring(), earlierSettings);
    }
    // The viewer window that belongs to this run's main window (or any, before it follows).
    static HWND Viewer(CSCRIPTEDRUN& run) {
        HWND found = nullptr;
        for (HWND w = FindWindowExW(nullptr, nullptr, L"GLMMainWindowClass", nullptr); w;
             w = FindWindowExW(nullptr, w, L"GLMMainWindowClass", nullptr)) {
            if (GetWindow(w, GW_OWNER) == run.Window()) return w;
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == GetCurrentProcessId()) found = w;
        }
        return found;
    }
    // IsWindowVisible is false for a null handle, so this also reads as "not showing" before any
    // viewer exists.
    static bool Showing(CSCRIPTEDRUN& run) { return IsWindowVisible(Viewer(run)) != FALSE; }
    static void MoveMain(CSCRIPTEDRUN& run, int x, int y) {
        SetWindowPos(run.Window(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // SendMessageW returns only after the command has been handled, but callers still wait for
    // Showing() before they look at the viewer.
    static void Preview(CSCRIPTEDRUN& run) {
        SetWindowTextW(run.Main().SendPanel().SendBox().Handle(), kLongScript);
        SendMessageW(run.Window(), WM_COMMAND, CMD_PREVIEW, 0);
    }
    // Goes over the panel's direct children in z-order and keeps the visible ones of class Button;
    // hidden buttons are left out, which matters for the count that Look() checks.
    static std::vector<HWND> SendPanelButtons(CSCRIPTEDRUN& run) {
        std::vector<HWND> buttons;
        for (HWND w = GetWindow(run.Main().SendPanel().Handle(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
            wchar_t name[32] = {};
            GetClassNameW(w, name, 32);
            if (std::wstring(name) == L"Button" && IsWindowVisible(w)) buttons.push_back(w);
        }
        return buttons;
    }
    // Where the viewer stands against the main window, its buttons and the screen.
    void Look(CSCRIPTEDRUN& run, const std::string& where) {
        const RECT v = RectOf(Viewer(run)), main = RectOf(run.Window());
        // Counted so that the test can tell at the end that no look was left out.
        ++looked;
        EXPECT_EQ(v.right - v.left, 240) << where;
        EXPECT_EQ(v.bottom - v.top, 80) << where;
        EXPECT_FALSE(Overlap(v, main)) << where << ": viewer " << Text(v) << ", main window " << Text(main);
        const std::vector<HWND> buttons = SendPanelButtons(run);
        EXPECT_EQ(buttons.size(), 3u) << where << ": クリア, 確認, 送信";
        // What shows of each button: the part inside the main window's client area.
        const RECT client = ClientOf(run.Window());
        for (HWND b : buttons) {
            RECT shown{};
            const RECT r = RectOf(b);
            // A button wholly outside the client area leaves `shown` empty, and an empty rectangle
            // overlaps nothing, so such a button cannot fail the check.
            IntersectRect(&shown, &r, &client);
            EXPECT_FALSE(Overlap(v, shown)) << where << ": on a button at " << Text(shown);
        }
        EXPECT_TRUE(v.left >= work.left && v.top >= work.top && v.right <= work.right && v.bottom <= work.bottom)
            << where << ": viewer " << Text(v) << " off the work area";
        // A click on a button (on the screen) lands in the program's window, not in the viewer.
        for (HWND b : buttons) {
            const RECT r = RectOf(b);
            const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            // Near the edges part of the main window lies off the work area; a button whose centre
            // is there cannot be clicked on the screen, so the hit test passes over it.
            if (centre.x < work.left || centre.y < work.top || centre.x >= work.right || centre.y >= work.bottom)
                continue;
            // WindowFromPoint gives the button itself or another child; GA_ROOT climbs to the
            // top-level window, which is what has to be the program's.
            EXPECT_EQ(GetAncestor(WindowFromPoint(centre), GA_ROOT), run.Window()) << where << ": " << Text(r);
        }
    }

    TestFolder folder;
    CINSTALLEDPROMPT prompt;
    RECT work{};
    int looked = 0;
    std::filesystem::path viewerSettings, ghosts;
    std::string earlierSettings;
};

TEST_F(ViewerPlaceTest, BesideTheMovedWindowNeverOnItsButtonsAndUnderItsMenus) {
    CSCRIPTEDRUN run;
    struct Spot {
        const char* what;
        int x, y;
    };
    const Spot spots[] = {
        {"where it starts", -1, -1},
        {"the middle of the screen", 420, 200},
        {"the right edge", static_cast<int>(work.right) - 240, 120},
        {"the bottom edge", 300, static_cast<int>(work.bottom) - 320},
        {"the bottom right corner", static_cast<int>(work.right) - 240, static_cast<int>(work.bottom) - 320},
    };
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; });
    for (const Spot& s : spots) {
        run.Then(std::string("move to ") + s.what,
                 [&run, s] {
                     // `s` is captured by value, so each step keeps its own spot however late it
                     // runs.
                     if (s.x >= 0) MoveMain(run, s.x, s.y);
                 })
            .Then(
                "preview", [&] { Preview(run); }, [&] { return Showing(run); }, 5000)
            .Then(std::string("look: ") + s.what, [&, s] { Look(run, s.what); })
            .Then("the window moves on while it plays",
                  [&run] {
                      const RECT r = RectOf(run.Window());
                      // Shifts up and left without stopping the bottle, so the following look
                      // tests a viewer that had to come along: from 420,200 the window goes to
                      // 360,150. From the top left corner it would go partly off the screen, while
                      // the viewer must stay wholly on it.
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
                // Scheduled before the click, because an open popup menu runs its own message loop
                // and can hold up the step that opened it. The look therefore happens from inside
                // that loop, and EndMenu() lets it finish.
                AfterDelay(500, [&] {
                    HWND popup = OpenPopupMenuWindow();
                    const RECT m = RectOf(popup);
                    menuOverViewer = popup && Overlap(m, RectOf(Viewer(run)));
                    menuPointsCovered = popup ? 0 : -2;
                    // Samples a grid of points 5 pixels apart, 2 pixels in from the border: a menu
                    // of 100 x 50 gives 20 x 10 = 200 points. Each point where the topmost window
                    // is not the menu adds one. Without a popup the loop does not run and the -2
                    // stays.
                    for (int y = m.top + 2; popup && y < m.bottom - 2; y += 5) {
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
                // A negative lfHeight asks for a character height rather than a cell height, so
                // its negation is the height the font should really have.
                EXPECT_EQ(check.charHeight, -lf.lfHeight) << what;
                // The line may be at most 9/8 of the character height: for 12 pixels the limit is
                // 13.5, so a cell of 13 passes and one of 14 fails.
                EXPECT_LE(check.cellHeight * 8, -lf.lfHeight * 9) << what << ", line height " << check.cellHeight;
                ++fontsChecked;
            }
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    // Five spots, each looked at twice: at rest and after the move.
    EXPECT_EQ(looked, 10);
    EXPECT_GE(fontsChecked, 3) << "the send and log views' fonts (boxes, buttons, edit fields)";
    EXPECT_TRUE(menuOverViewer) << "the menu should run over the viewer's place";
    // Zero is the only good result; -1 (never looked) and -2 (no menu) fail here as well.
    EXPECT_EQ(menuPointsCovered, 0) << "points of the menu where another window shows (-2: no menu)";
}

// Two starts of the program within one test share the viewer's settings file, as it is removed
// only between tests. The first run drags the viewer and must save its offset from the client
// area; the second starts with the window elsewhere and must show the same offset.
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
                      // A point well inside the 240 x 80 viewer, so that the press lands on it and
                      // not on a neighbouring window.
                      const POINT grab{before.left + 150, before.top + 35};
                      MouseMoveTo(grab);
                      PumpFor(30);
                      MouseButton(false, true);
                      PumpFor(30);
                      // Twelve steps of 25 left and 20 down make 300 and 240 in all, the distances
                      // checked below. Messages are pumped between the steps so that the viewer
                      // can handle each move as it comes.
                      for (int step = 1; step <= 12; ++step) {
                          MouseMoveTo(POINT{grab.x - step * 25, grab.y + step * 20});
                          PumpFor(15);
                      }
                      MouseButton(false, false);
                      PumpFor(60);
                      after = RectOf(Viewer(run));
                      const RECT client = ClientOf(run.Window());
                      // Measured from the client area's corner, not the window's, because that is
                      // how the saved values are compared below; the frame's thickness does not
                      // enter into it.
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
    // The "\r\n" fixes the end of the number: without it an offset of 30 would also be found in a
    // saved 300.
    EXPECT_NE(saved.find("WndMain.FollowLeft = " + std::to_string(offset.x) + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("WndMain.FollowTop = " + std::to_string(offset.y) + "\r\n"), std::string::npos) << saved;

    // The next start, the window elsewhere and the log view: the viewer keeps its place beside it.
    CSCRIPTEDRUN again;
    POINT offsetAgain{-1, -1};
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
