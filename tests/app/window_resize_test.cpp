// The main window as a desktop window: resized by its frame to several sizes, the panels'
// controls stretch (the send box both ways, the buttons in their row under it, the log list and
// the script pane sharing the height by the border, the script column taking the extra width,
// the menu bar along the bottom); the designed size is the smallest; maximised it fills the
// screen's work area; minimised and restored it comes back as it was.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/app/main_window.h"
#include "client/ids/resource_ids.h"
#include "client/log/log_entry.h"
#include "client/log/log_intake.h"
#include "common/pocketpc/device_screen.h"
#include "common/util/module_path.h"
#include "common/util/wide_text.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_folder.h"
#include "tests/support/gui_support.h"
#include "tests/util/recording_prompt.h"

namespace {

struct Box {
    LONG x, y, width, height;
};
std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "{" << b.x << "," << b.y << " " << b.width << "x" << b.height << "}";
}
bool operator==(const Box& a, const Box& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The control's rectangle in its parent's client coordinates.
Box BoxOf(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return Box{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

SIZE ClientSize(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return SIZE{r.right, r.bottom};
}

// Gives the window the client area `width` x `height` through its frame.
void ResizeClient(HWND window, int width, int height) {
    RECT frame{0, 0, width, height};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

class WindowResize : public testing::Test {
protected:
    void SetUp() override {
        dm::SetModuleFolderForTests(dm::Utf16String(folder.Path()));
        // The viewer would stand over the window in the screenshots; the border is the design's.
        WriteFileBytes(folder.File(L"Drifmar_cfg.txt"),
                       "Glimmora.LibraryName = \"NoSuchViewer.dll\"\r\nPnlLog.Border = 122\r\n");
    }
    void TearDown() override { dm::SetModuleFolderForTests(u""); }
    void Bottle(CSCRIPTEDRUN& run, const char16_t* channel, const char16_t* ghost, const char16_t* script,
                const char16_t* mid) {
        dm::INTAKEITEM item;
        item.kind = u"$broadcastMessage";
        item.channel = channel;
        item.ghost = ghost;
        item.script = script;
        item.mid = mid;
        run.Main().LogIntake(item);
        LogList_Newest()->flags &= ~LOGF_AUTOPLAY;
    }

    TestFolder folder;
    CINSTALLEDPROMPT prompt;
};

// What a size gives, read from the real controls.
struct Looks {
    SIZE client{};
    int panelHeight = 0;
    Box sendBox{}, clear{}, preview{}, send{}, channels{}, ghosts{};
    Box list{}, detail{}, tabs{}, views{};
    int scriptColumn = 0, dateColumn = 0, ghostColumn = 0;
    int firstLine = 0;  // characters of the script pane's first line (the long bottle)
    Box bar{};
};

TEST_F(WindowResize, TheControlsStretchWithTheWindowAndTheDesignedSizeIsTheSmallest) {
    struct Case {
        int width, height;
        const wchar_t* screenshot;
    };
    // The designed size first: its places are the design's.
    const Case cases[] = {{240, 294, nullptr},
                          {400, 300, nullptr},
                          {800, 600, L"main_window_800x600_log_view.png"},
                          {300, 700, nullptr},
                          {240, 294, nullptr}};
    std::vector<Looks> seen;
    std::u16string longScript;
    int designedPanel = 0;
    CSCRIPTEDRUN run;
    run.WaitFor("the send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("bottles in the log",
              [&] {
                  Bottle(run, u"雑談", u"さくら", u"\\h\\s[0]こんにちは。広い窓で読むログです。\\e", u"a1");
                  Bottle(run, u"ニュース", u"うにゅう", u"\\u\\s[10]ウィンドウの大きさは次の起動でも同じです。\\e",
                         u"a2");
                  Bottle(run, u"雑談", u"まゆら", u"\\h\\s[5]最大化もできます。\\e", u"a3");
                  longScript = u"\\h\\s[0]";
                  for (int n = 0; n < 12; ++n) longScript += u"長い一行のボトルは窓の幅で折り返します。";
                  longScript += u"\\e";
                  Bottle(run, u"雑談", u"さくら", longScript.c_str(), u"a4");
                  designedPanel = run.Main().DesignedPanelHeight();
                  PostMessageW(run.Window(), WM_COMMAND, CMD_LOG_VIEW, 0);
              })
        .WaitFor("the log view", [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
        .Then(
            "the long bottle selected", [&] { SelectInCurrentTab(run.Main()); },
            [&] { return WindowText(run.Main().LogPanel().Detail().Handle()).size() > 100; });
    for (const Case& c : cases) {
        run.Then(
               "send view at " + std::to_string(c.width) + "x" + std::to_string(c.height),
               [&, c] {
                   PostMessageW(run.Window(), WM_COMMAND, CMD_SEND_VIEW, 0);
                   ResizeClient(run.Window(), c.width, c.height);
               },
               [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
            .Then("look at the send panel",
                  [&, c] {
                      seen.emplace_back();
                      Looks* looks = &seen.back();
                      looks->client = ClientSize(run.Window());
                      CSENDPANEL& panel = run.Main().SendPanel();
                      looks->panelHeight = BoxOf(panel.Handle()).height;
                      looks->sendBox = BoxOf(panel.SendBox().Handle());
                      looks->channels = BoxOf(panel.ChannelBox().Handle());
                      looks->ghosts = BoxOf(panel.GhostBox().Handle());
                      looks->clear = BoxOf(GetDlgItem(panel.Handle(), CMD_CLEAR));
                      looks->preview = BoxOf(GetDlgItem(panel.Handle(), CMD_PREVIEW));
                      looks->send = BoxOf(panel.SendButton().Handle());
                      looks->bar = BoxOf(run.Main().MenuBar().Handle());
                      PostMessageW(run.Window(), WM_COMMAND, CMD_LOG_VIEW, 0);
                  })
            .WaitFor("the log view", [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
            .Then("look at the log panel", [&, c] {
                Looks& l = seen.back();
                CLOGPANEL& panel = run.Main().LogPanel();
                if (panel.TabBox().Selected() < 0 || !panel.CurrentTab()) SelectInCurrentTab(run.Main());
                l.list = BoxOf(panel.List().Handle());
                l.detail = BoxOf(panel.Detail().Handle());
                l.tabs = BoxOf(panel.TabBox().Handle());
                l.views = BoxOf(panel.ViewBox().Handle());
                HWND list = panel.List().Handle();
                l.dateColumn = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
                l.ghostColumn = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 2, 0));
                l.scriptColumn = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 5, 0));
                l.firstLine = static_cast<int>(SendMessageW(panel.Detail().Handle(), EM_LINELENGTH, 0, 0));
                if (c.screenshot) SelectInCurrentTab(run.Main(), LogList_Newest()->older);
            });
        if (c.screenshot) {
            const std::wstring name = c.screenshot;
            auto shownAt = std::make_shared<DWORD>(0);
            run.WaitFor("the script pane shows the bottle",
                        [&] { return !WindowText(run.Main().LogPanel().Detail().Handle()).empty(); })
                .Then(
                    "drawn on the screen", [shownAt] { *shownAt = GetTickCount(); },
                    [shownAt] { return GetTickCount() - *shownAt >= 300; })
                .Then("the screenshot",
                      [&, name] {
                          RECT r{};
                          GetWindowRect(run.Window(), &r);
                          SaveScreenPng(ScreenshotFolder() + name, r);
                          SelectInCurrentTab(run.Main());
                      })
                .WaitFor("the long bottle again",
                         [&] { return WindowText(run.Main().LogPanel().Detail().Handle()).size() > 100; });
        }
    }
    // Smaller than designed: the frame does not go below the designed size.
    SIZE tooSmall{};
    run.Then("smaller than designed", [&] { ResizeClient(run.Window(), 120, 100); }).Then("look", [&] {
        tooSmall = ClientSize(run.Window());
    });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;

    ASSERT_EQ(seen.size(), std::size(cases));
    ASSERT_GT(designedPanel, 200);
    for (size_t i = 0; i < seen.size(); ++i) {
        const Looks& l = seen[i];
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ASSERT_EQ(l.client.cx, c.width);
        ASSERT_EQ(l.client.cy, c.height);
        const LONG dw = c.width - 240, dh = l.panelHeight - designedPanel;
        // The menu bar along the bottom, the whole width; the panel above it.
        EXPECT_EQ(l.bar.y + l.bar.height, c.height);
        EXPECT_EQ(l.bar.width, c.width);
        EXPECT_EQ(l.panelHeight, c.height - l.bar.height);
        // The send box grows both ways, the buttons keep their row under it.
        EXPECT_EQ(l.sendBox, (Box{0, 22, 240 + dw, 122 + dh}));
        EXPECT_EQ(l.clear, (Box{0, 145 + dh, 52, 20}));
        EXPECT_EQ(l.preview, (Box{135 + dw, 145 + dh, 52, 20}));
        EXPECT_EQ(l.send, (Box{188 + dw, 145 + dh, 52, 20}));
        EXPECT_EQ(l.channels.x, 0);
        EXPECT_EQ(l.channels.width, 119 + dw / 2);
        EXPECT_EQ(l.ghosts.x, 120 + dw / 2);
        EXPECT_EQ(l.ghosts.x + l.ghosts.width, c.width);
        // The list and the pane share the height as the border shares the designed one.
        const LONG list = 122 * (l.panelHeight - 24) / (designedPanel - 24);
        EXPECT_EQ(l.list, (Box{0, 22, c.width, list}));
        EXPECT_EQ(l.detail, (Box{0, list + 23, c.width, l.panelHeight - list - 24}));
        EXPECT_EQ(l.tabs.width, 119 + dw / 2);
        EXPECT_EQ(l.views.x + l.views.width, c.width);
        // The columns keep their widths; the script column, the last, takes the rest.
        EXPECT_EQ(l.dateColumn, 55);
        EXPECT_EQ(l.ghostColumn, 55);
        EXPECT_EQ(l.scriptColumn, 115 + dw);
    }
    // The script pane wraps its lines again for its width.
    EXPECT_GT(seen[2].firstLine, 2 * seen[0].firstLine);
    EXPECT_EQ(seen[4].firstLine, seen[0].firstLine);
    // Back at the designed size, everything is where it was at the start.
    EXPECT_EQ(seen.front().list, seen.back().list);
    EXPECT_EQ(seen.front().send, seen.back().send);
    EXPECT_EQ(tooSmall.cx, kDeviceClientWidth);
    EXPECT_EQ(tooSmall.cy, kDeviceClientHeight);
}

TEST_F(WindowResize, TheWindowHasTheDesktopBoxesAndMaximisesAndMinimises) {
    CSCRIPTEDRUN run;
    LONG_PTR style = 0;
    SIZE maximised{}, restored{};
    RECT work{};
    Box sendMaximised{}, sendRestored{}, sendBefore{};
    bool iconic = false, iconicHasPanel = false;
    run.WaitFor("the send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "maximise",
            [&] {
                style = GetWindowLongPtrW(run.Window(), GWL_STYLE);
                sendBefore = BoxOf(run.Main().SendPanel().SendButton().Handle());
                ShowWindow(run.Window(), SW_MAXIMIZE);
            },
            [&] { return IsZoomed(run.Window()) != FALSE; })
        .Then("look",
              [&] {
                  maximised = ClientSize(run.Window());
                  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
                  sendMaximised = BoxOf(run.Main().SendPanel().SendButton().Handle());
              })
        .Then(
            "minimise", [&] { ShowWindow(run.Window(), SW_MINIMIZE); }, [&] { return IsIconic(run.Window()) != FALSE; })
        .Then(
            "look",
            [&] {
                iconic = IsIconic(run.Window()) != FALSE;
                iconicHasPanel = BoxOf(run.Main().SendPanel().SendButton().Handle()).width > 0;
                ShowWindow(run.Window(), SW_RESTORE);
            },
            [&] { return !IsIconic(run.Window()); })
        .Then(
            "restore from maximised", [&] { ShowWindow(run.Window(), SW_RESTORE); },
            [&] { return !IsZoomed(run.Window()) && !IsIconic(run.Window()); })
        .Then("look", [&] {
            restored = ClientSize(run.Window());
            sendRestored = BoxOf(run.Main().SendPanel().SendButton().Handle());
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_CAPTION);
    // Maximised, the window fills the work area and the send button sits at its right edge.
    EXPECT_GT(maximised.cx, work.right - work.left - 20);
    EXPECT_GT(maximised.cy, work.bottom - work.top - 60);
    EXPECT_EQ(sendMaximised.x + sendMaximised.width, maximised.cx);
    EXPECT_TRUE(iconic);
    EXPECT_TRUE(iconicHasPanel) << "minimised, the layout was not thrown away";
    EXPECT_EQ(restored.cx, kDeviceClientWidth);
    EXPECT_EQ(restored.cy, kDeviceClientHeight);
    EXPECT_EQ(sendRestored, sendBefore);
}

}  // namespace
