// The viewer following a host window under Wine: beside it wherever it is moved, near the
// screen's edges too; above it and under the menus and boxes it opens, also when a script
// starts while one is open; dragged with real mouse input, the place kept for the next start.
// Run under a window manager (the wm label) and on a bare display alike.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/ui/font_cache.h"
#include "common/util/module_path.h"
#include "tests/support/font_check.h"
#include "tests/support/x_stacking.h"
#include "tests/util/scratch_folder.h"
#include "tests/viewer/win32_support.h"
#include "viewer/viewer_config.h"
#include "viewer/win32/viewer_window.h"

namespace {

bool Overlap(const RECT& a, const RECT& b) {
    RECT both{};
    return IntersectRect(&both, &a, &b) != FALSE;
}

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

RECT WorkArea() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// True when `upper` is above `lower` in the stacking order.
bool Above(HWND upper, HWND lower) {
    for (HWND w = GetWindow(lower, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV)) {
        if (w == upper) return true;
    }
    return false;
}

class ViewerFollowTest : public ::testing::Test {
protected:
    void SetUp() override {
        dm::SetModuleFolderForTests(scratch.Path());
        WriteTestGhost(scratch.Path());
        config = std::make_unique<CCONFIGFILE>(scratch.File(u"Glimmora_cfg.txt"));
        SupplyViewerDefaults(*config);
        config->SetValue("PlaySSTP.WaitTime", CONFIGVALUE::Int(400));
        WNDCLASSW wc{};
        wc.lpfnWndProc = &DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
        wc.lpszClassName = L"ViewerFollowHost";
        RegisterClassW(&wc);
        host = CreateWindowExW(0, L"ViewerFollowHost", L"host", WS_OVERLAPPED | WS_SYSMENU | WS_VISIBLE, 100, 100, 240,
                               320, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(host, nullptr);
        SetForegroundWindow(host);
    }
    void TearDown() override {
        viewer.reset();
        if (host) DestroyWindow(host);
        dm::SetModuleFolderForTests(u"");
    }
    void Create() {
        viewer = std::make_unique<CVIEWERWINDOW>();
        ASSERT_TRUE(viewer->CreateViewerWindow(config.get(), 0, 0, kViewerWidth, kViewerHeight));
        ASSERT_TRUE(viewer->Follow(host));
    }
    RECT Where() {
        RECT r{};
        GetWindowRect(viewer->Handle(), &r);
        return r;
    }
    RECT HostRect() {
        RECT r{};
        GetWindowRect(host, &r);
        return r;
    }
    RECT HostClient() {
        RECT r{};
        GetClientRect(host, &r);
        MapWindowPoints(host, nullptr, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    int Play(const std::u16string& script) {
        const std::u16string sender = u"ドリフマ / 雑談 Ch.24/7", ghost = u"Tester";
        return viewer->Request(&sender, &ghost, &script);
    }
    void MoveHost(int x, int y) {
        MoveWindow(host, x, y, 240, 320, TRUE);
        viewer->FollowTop(135);  // what the client does on WM_MOVE
    }

    CSCRATCHFOLDER scratch;
    std::unique_ptr<CCONFIGFILE> config;
    std::unique_ptr<CVIEWERWINDOW> viewer;
    HWND host = nullptr;
};

TEST_F(ViewerFollowTest, StandsBesideItsWindowWhereverItIsMovedAndHidesWhenParked) {
    Create();
    EXPECT_FALSE(IsWindowVisible(viewer->Handle())) << "idle: nothing of it is left over the screen";
    EXPECT_EQ(GetWindow(viewer->Handle(), GW_OWNER), host);
    EXPECT_FALSE(GetWindowLongPtrW(viewer->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    viewer->FollowTop(135);
    ASSERT_EQ(Play(u"\\h\\s[5]a long script that keeps the viewer busy while its window moves about\\e"), 0);
    const RECT work = WorkArea();
    struct Spot {
        const char* what;
        int x, y;
    } spots[] = {
        {"top left", 0, 0},
        {"middle", 500, 200},
        {"right edge", work.right - 240, 150},
        {"bottom edge", 400, work.bottom - 320},
        {"bottom right corner", work.right - 240, work.bottom - 320},
        {"partly off the bottom", 300, work.bottom - 100},
    };
    for (const Spot& s : spots) {
        MoveHost(s.x, s.y);
        const RECT v = Where(), h = HostRect(), c = HostClient();
        EXPECT_TRUE(IsWindowVisible(viewer->Handle())) << s.what;
        EXPECT_EQ(v.right - v.left, 240) << s.what;
        EXPECT_EQ(v.bottom - v.top, 80) << s.what;
        EXPECT_FALSE(Overlap(v, h)) << s.what << ": viewer " << v.left << "," << v.top << " window " << h.left << ","
                                    << h.top << "-" << h.right << "," << h.bottom;
        EXPECT_TRUE(Inside(v, work)) << s.what << ": viewer " << v.left << "," << v.top;
        EXPECT_TRUE(v.left == h.right || v.right == h.left) << s.what << ": beside the window";
        if (c.top + 109 + 80 <= work.bottom) {
            EXPECT_EQ(v.top, c.top + 109) << s.what << ": the design's height";
        }
        EXPECT_TRUE(Above(viewer->Handle(), host)) << s.what;
    }
    // The log view's height, then the viewer's own (WndMain.Top, 26: the client area's top).
    MoveHost(200, 100);
    viewer->FollowTop(215);
    EXPECT_EQ(Where().top, HostClient().top + 189);
    viewer->FollowTop(-1);
    EXPECT_EQ(Where().top, HostClient().top);
    PumpFor(1500);  // typed and painted
    SaveScreenPng(ScreenshotFolder() + L"viewer_beside_host.png", RECT{180, 80, 700, 440});
    // The title, the balloon and the numbers with real glyphs at the heights of the window's
    // design: 11, 12 and 10 pixels.
    EXPECT_EQ(viewer->Player().Title(), u"Tester&Partner / 雑談 Ch.24/7");
    int checked = 0;
    for (const CACHEDFONT& f : CachedFonts()) {
        const FONTCHECK check = CheckFont(f.font);
        const LONG designed = f.size == 8.5 ? 11 : f.size == 9.0 ? 12 : f.size == 8.0 ? 10 : 0;
        EXPECT_EQ(Utf8(check.missing), "") << f.size << " pt -> " << Utf8(check.face);
        EXPECT_EQ(check.charHeight, designed) << f.size << " pt -> " << Utf8(check.face);
        EXPECT_LE(check.cellHeight, 13) << f.size << " pt: a line of a balloon or the title strip is 13 pixels";
        ++checked;
    }
    EXPECT_EQ(checked, 3) << "title, balloon and number fonts";
    SendMessageW(viewer->Handle(), WM_LBUTTONDBLCLK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !viewer->Busy(); }, 3000)) << "the skipped script never ended";
    EXPECT_FALSE(IsWindowVisible(viewer->Handle())) << "parked";
    // A host that stops following gets the design's parked place back.
    EXPECT_FALSE(viewer->Follow(nullptr));
    EXPECT_TRUE(IsWindowVisible(viewer->Handle()));
    EXPECT_EQ(Where().left, kParkedLeft);
    EXPECT_TRUE(GetWindowLongPtrW(viewer->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
}

// A menu of the host opened over the viewer's place, and a script that starts while it is
// open: every point of the menu shows the menu.
TEST_F(ViewerFollowTest, MenusAndBoxesOfTheHostStayAboveIt) {
    Create();
    viewer->FollowTop(135);
    HMENU menu = CreatePopupMenu();
    for (int i = 0; i < 8; ++i) AppendMenuW(menu, MF_STRING, 100 + i, L"メニューの項目 menu item");
    int menuPointsCovered = -1, boxPointsCovered = -1;
    bool playing = false, boxAboveInX = false;
    const bool underWindowManager = WindowManagerRuns();
    const RECT host0 = HostRect();
    AfterDelay(150, [&] {
        playing = Play(u"\\h\\s[5]playing under the menu\\e") == 0;  // slides in while the menu is open
        AfterDelay(700, [&] {
            HWND popup = OpenPopupMenuWindow();
            RECT m{};
            if (popup) GetWindowRect(popup, &m);
            menuPointsCovered = 0;
            for (int y = m.top + 2; y < m.bottom - 2; y += 6) {
                for (int x = m.left + 2; x < m.right - 2; x += 6)
                    menuPointsCovered += WindowFromPoint(POINT{x, y}) != popup;
            }
            SaveScreenPng(ScreenshotFolder() + L"viewer_under_menu.png", RECT{80, 80, 620, 440});
            EndMenu();
        });
    });
    // From the host's right half, so that the menu runs over the viewer's place beside it.
    TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN, host0.right - 60, host0.top + 120, host, nullptr);
    DestroyMenu(menu);
    EXPECT_TRUE(playing);
    EXPECT_EQ(menuPointsCovered, 0) << "points of the menu where another window shows";
    EXPECT_TRUE(Overlap(Where(), RECT{host0.right - 60, host0.top + 120, host0.right + 200, host0.top + 280}))
        << "the test's menu should run over the viewer";
    // A box of the host over the viewer.
    AfterDelay(300, [&] {
        HWND box = FindWindowW(L"#32770", L"box");
        const RECT v = Where();
        // Over the viewer's place, as a box wider than the program's window can be.
        if (box) SetWindowPos(box, nullptr, v.left - 40, v.top - 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        PumpFor(50);
        RECT b{};
        if (box) GetWindowRect(box, &b);
        RECT shared{};
        IntersectRect(&shared, &b, &v);
        boxPointsCovered = shared.right > shared.left ? 0 : -2;
        if (underWindowManager) {
            // Wine's own order of the windows is not what the window manager stacks: ask X.
            boxAboveInX = StackedAbove(TopLevelOf(XWindowOf(box)), TopLevelOf(XWindowOf(viewer->Handle())));
        } else {
            for (int y = shared.top; y < shared.bottom; y += 4) {
                for (int x = shared.left; x < shared.right; x += 4) {
                    boxPointsCovered += GetAncestor(WindowFromPoint(POINT{x, y}), GA_ROOT) != box;
                }
            }
        }
        SaveScreenPng(ScreenshotFolder() + L"viewer_under_box.png", RECT{80, 80, 620, 440});
        if (box) PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    MessageBoxW(host, L"ボトルの箱 a box", L"box", MB_OK);
    EXPECT_EQ(boxPointsCovered, 0) << "-2: the box did not run over the viewer";
    if (underWindowManager) {
        EXPECT_TRUE(boxAboveInX) << "the box's frame above the viewer's";
    }
    PumpUntil([&] { return !viewer->Busy(); }, 5000);
}

// Real mouse input: pressed on the viewer, moved with the button held, released. The place
// is kept relative to the host, written to the settings file, and used by the next start.
TEST_F(ViewerFollowTest, ADragMovesItAndThePlaceSurvivesARestart) {
    config->SetValue("PlaySSTP.WaitTime", CONFIGVALUE::Int(300));
    Create();
    viewer->FollowTop(135);
    ASSERT_EQ(Play(u"\\h\\s[5]drag me\\e"), 0);
    const RECT before = Where();
    POINT at{before.left + 120, before.top + 40};
    MouseMoveTo(at);
    PumpFor(30);
    MouseButton(false, true);
    PumpFor(30);
    for (int step = 1; step <= 10; ++step) {
        MouseMoveTo(POINT{at.x - step * 18, at.y + step * 15});  // partly over the host
        PumpFor(15);
    }
    PumpFor(600);  // longer than the wait after the script: a held viewer is not parked
    EXPECT_TRUE(IsWindowVisible(viewer->Handle())) << "parked from under the cursor";
    MouseButton(false, false);
    PumpFor(50);
    const RECT after = Where();
    EXPECT_EQ(after.left - before.left, -180);
    EXPECT_EQ(after.top - before.top, 150);
    const RECT client = HostClient();
    const std::string saved = FileBytes(scratch.File(u"Glimmora_cfg.txt"));
    EXPECT_NE(saved.find("WndMain.FollowLeft = " + std::to_string(after.left - client.left)), std::string::npos)
        << saved;
    EXPECT_NE(saved.find("WndMain.FollowTop = " + std::to_string(after.top - client.top)), std::string::npos) << saved;
    ASSERT_TRUE(PumpUntil([&] { return !viewer->Busy(); }, 3000)) << "the script never ended after the drop";

    // The next start: a new viewer on the saved file, the host elsewhere.
    viewer.reset();
    config = std::make_unique<CCONFIGFILE>(scratch.File(u"Glimmora_cfg.txt"));
    MoveWindow(host, 400, 150, 240, 320, TRUE);
    Create();
    viewer->FollowTop(215);
    ASSERT_EQ(Play(u"again"), 0);
    const RECT moved = HostClient();
    EXPECT_EQ(Where().left - moved.left, after.left - client.left);
    EXPECT_EQ(Where().top - moved.top, after.top - client.top);
    // Dragged over its window, it stays above it when the user clicks that window.
    ClickAt(POINT{moved.left + 20, moved.top + 20});
    PumpFor(50);
    EXPECT_EQ(GetForegroundWindow(), host);
    EXPECT_TRUE(Above(viewer->Handle(), host)) << "the window came up over its viewer";
    // A tap is no drag: nothing moves, nothing is written.
    const RECT still = Where();
    ClickAt(POINT{still.left + 100, still.top + 30});
    PumpFor(50);
    EXPECT_EQ(Where().left, still.left);
    EXPECT_EQ(Where().top, still.top);
    PumpUntil([&] { return !viewer->Busy(); }, 3000);
}

// Without a host the drag keeps the design's keys: the top edge and the edge it docks at.
TEST_F(ViewerFollowTest, WithoutAHostADragSetsTheTopAndTheDockedEdge) {
    viewer = std::make_unique<CVIEWERWINDOW>();
    ASSERT_TRUE(viewer->CreateViewerWindow(config.get(), 0, 0, kViewerWidth, kViewerHeight));
    const std::u16string sender = u"s", ghost = u"Tester", script = u"\\h\\s[5]to the right\\e";
    ASSERT_EQ(viewer->Request(&sender, &ghost, &script), 0);
    const RECT work = WorkArea();
    MouseMoveTo(POINT{120, 66});
    PumpFor(30);
    MouseButton(false, true);
    for (int step = 1; step <= 10; ++step) {
        MouseMoveTo(POINT{120 + step * (work.right - 300) / 10, 66 + step * 20});
        PumpFor(15);
    }
    MouseButton(false, false);
    PumpFor(50);
    EXPECT_EQ(Where().left, work.right - 240) << "docked at the right edge of the work area";
    EXPECT_EQ(Where().top, 26 + 200);
    EXPECT_EQ(config->GetInt("WndMain.Top", 0), 226);
    EXPECT_EQ(config->GetInt("WndMain.Property", 0) & 0x10, 0x10);
    ASSERT_TRUE(PumpUntil([&] { return !viewer->Busy(); }, 3000));
    EXPECT_EQ(Where().left, work.right - 3);
}

// A host that follows no window keeps the design's viewer: topmost, above another program's
// window that comes in front over it, under a window manager too.
TEST_F(ViewerFollowTest, WithoutAHostItStaysAboveAnotherProgramInFront) {
    if (!WindowManagerRuns()) GTEST_SKIP() << "no window manager on this display (run under DM_WM=openbox)";
    viewer = std::make_unique<CVIEWERWINDOW>();
    ASSERT_TRUE(viewer->CreateViewerWindow(config.get(), 0, 0, kViewerWidth, kViewerHeight));
    ASSERT_EQ(Play(u"\\h\\s[5]always on top, as designed\\e"), 0);
    const std::string name = "dm-front-" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(StartUnixProgram("/usr/bin/xmessage", {"-name", name, "-title", name, "-geometry", "300x120+20+10",
                                                       "-timeout", "20", "another program in front"}));
    XWINDOW front = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            front = XWindowNamed(name);
            return front && MapState(front) == "IsViewable";
        },
        8000))
        << "the other program's window never showed";
    PumpFor(300);
    const XWINDOW mine = XWindowOf(viewer->Handle());
    EXPECT_TRUE(StackedAbove(TopLevelOf(mine), TopLevelOf(front)))
        << "the viewer " << XId(mine) << " above the other program " << XId(front);
    EXPECT_TRUE(GetWindowLongPtrW(viewer->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    SaveScreenPng(ScreenshotFolder() + L"designed_viewer_above_another_program.png", RECT{0, 0, 400, 200});
    RunUnixProgram("/usr/bin/xkill", {"-id", XId(front)});
    SendMessageW(viewer->Handle(), WM_LBUTTONDBLCLK, 0, 0);
    PumpUntil([&] { return !viewer->Busy(); }, 3000);
}

}  // namespace
