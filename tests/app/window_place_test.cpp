// The main window on a desktop: its client area has the handheld's 240 x 294 whatever the
// frame takes, so no panel control is cut off at the right; its place is kept across starts
// and brought back onto a screen when the saved place is off every monitor.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/app/main_window.h"
#include "common/config/config_file.h"
#include "common/pocketpc/device_screen.h"
#include "common/util/module_path.h"
#include "common/util/wide_text.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_folder.h"
#include "tests/support/gui_support.h"
#include "tests/util/recording_prompt.h"

namespace {

class WindowPlace : public testing::Test {
protected:
    void SetUp() override { dm::SetModuleFolderForTests(dm::Utf16String(folder.Path())); }
    void TearDown() override { dm::SetModuleFolderForTests(u""); }
    void Settings(const std::string& lines) { WriteFileBytes(folder.File(L"Drifmar_cfg.txt"), lines); }
    // One start of the program: the window's rectangle once the send view shows; `move` (when
    // given) moves it there before it closes.
    RECT Start(const POINT* move = nullptr) {
        CSCRIPTEDRUN run;
        RECT seen{};
        run.WaitFor("the send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; }).Then("look", [&] {
            GetWindowRect(run.Window(), &seen);
            if (move) SetWindowPos(run.Window(), nullptr, move->x, move->y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        });
        EXPECT_EQ(run.Run(), 0);
        for (const std::string& f : run.failures) ADD_FAILURE() << f;
        return seen;
    }

    TestFolder folder;
    CINSTALLEDPROMPT prompt;
};

// The client area is the designed one, and the controls laid out for 240 pixels end inside it.
TEST_F(WindowPlace, TheClientAreaIsTheDevicesAndNoControlIsCutOff) {
    CSCRIPTEDRUN run;
    RECT client{};
    std::vector<std::pair<std::string, LONG>> rightEdges;
    run.WaitFor("the send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("look at the panels", [&] {
            GetClientRect(run.Window(), &client);
            CSENDPANEL& panel = run.Main().SendPanel();
            const std::pair<const char*, HWND> controls[] = {
                {"ghost box", panel.GhostBox().Handle()},
                {"send box", panel.SendBox().Handle()},
                {"send button", panel.SendButton().Handle()},
                {"menu bar", run.Main().MenuBar().Handle()},
            };
            for (const auto& c : controls) {
                RECT r{};
                GetWindowRect(c.second, &r);
                MapWindowPoints(nullptr, run.Window(), reinterpret_cast<POINT*>(&r), 2);
                rightEdges.emplace_back(c.first, r.right);
            }
            SaveScreenPng(ScreenshotFolder() + L"main_window_client_area.png", RECT{0, 0, 260, 340});
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_EQ(client.right - client.left, kDeviceClientWidth);
    EXPECT_EQ(client.bottom - client.top, kDeviceClientHeight);
    ASSERT_EQ(rightEdges.size(), 4u);
    for (const auto& edge : rightEdges) EXPECT_EQ(edge.second, 240) << edge.first << " ends at the client's right edge";
}

TEST_F(WindowPlace, ThePlaceIsKeptAcrossStartsAndStaysOnAScreen) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // First start: the device's place, the top left corner; moved by the user before closing.
    const POINT moved{300, 200};
    RECT first = Start(&moved);
    EXPECT_EQ(first.left, 0);
    EXPECT_EQ(first.top, 0);
    const std::string saved = ReadFileBytes(folder.File(L"Drifmar_cfg.txt"));
    EXPECT_NE(saved.find("WndMain.Left = 300\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("WndMain.Top = 200\r\n"), std::string::npos) << saved;
    RECT second = Start();
    EXPECT_EQ(second.left, 300);
    EXPECT_EQ(second.top, 200);
    EXPECT_EQ(second.right - second.left, first.right - first.left);

    // Saved places off every monitor come back onto the screen, whole.
    struct Case {
        int left, top;
    } offScreen[] = {{5000, 4000}, {-3000, 100}, {100, -2000}, {screenWidth, screenHeight}};
    for (const Case& c : offScreen) {
        CCONFIGFILE config(dm::Utf16String(folder.File(L"Drifmar_cfg.txt")));
        config.SetValue("WndMain.Left", CONFIGVALUE::Int(c.left));
        config.SetValue("WndMain.Top", CONFIGVALUE::Int(c.top));
        config.Save();
        RECT r = Start();
        EXPECT_GE(r.left, 0) << c.left << "," << c.top;
        EXPECT_GE(r.top, 0) << c.left << "," << c.top;
        EXPECT_LE(r.right, screenWidth) << c.left << "," << c.top;
        EXPECT_LE(r.bottom, screenHeight) << c.left << "," << c.top;
    }
}

// The size and the maximised state are kept with the place; a kept size below the designed
// one gives the designed size.
TEST_F(WindowPlace, TheSizeAndTheMaximisedStateAreKeptAcrossStarts) {
    struct Seen {
        RECT rect{};
        bool zoomed = false;
    };
    // One start: what the window looked like once the send view showed; `act` then changes it.
    auto start = [&](const std::function<void(HWND)>& act) {
        CSCRIPTEDRUN run;
        Seen seen;
        run.WaitFor("the send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; }).Then("look", [&] {
            GetWindowRect(run.Window(), &seen.rect);
            seen.zoomed = IsZoomed(run.Window()) != FALSE;
            if (act) act(run.Window());
        });
        EXPECT_EQ(run.Run(), 0);
        for (const std::string& f : run.failures) ADD_FAILURE() << f;
        return seen;
    };
    const Seen first = start([](HWND w) { SetWindowPos(w, nullptr, 120, 80, 500, 400, SWP_NOZORDER); });
    const LONG designedWidth = first.rect.right - first.rect.left, designedHeight = first.rect.bottom - first.rect.top;
    const std::string saved = ReadFileBytes(folder.File(L"Drifmar_cfg.txt"));
    EXPECT_NE(saved.find("WndMain.Width = 500\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("WndMain.Height = 400\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("WndMain.Maximized = 0\r\n"), std::string::npos) << saved;

    // Kept; then maximised and closed so.
    const Seen second = start([](HWND w) { ShowWindow(w, SW_MAXIMIZE); });
    EXPECT_EQ(second.rect.left, 120);
    EXPECT_EQ(second.rect.top, 80);
    EXPECT_EQ(second.rect.right - second.rect.left, 500);
    EXPECT_EQ(second.rect.bottom - second.rect.top, 400);
    EXPECT_FALSE(second.zoomed);

    // Maximised again; restored, it has the kept normal place and size. Minimised at the end,
    // it still counts as maximised.
    RECT restored{};
    const Seen third = start([&](HWND w) {
        ShowWindow(w, SW_RESTORE);
        GetWindowRect(w, &restored);
        ShowWindow(w, SW_MAXIMIZE);
        ShowWindow(w, SW_MINIMIZE);
    });
    EXPECT_TRUE(third.zoomed);
    EXPECT_EQ(restored.left, 120);
    EXPECT_EQ(restored.right - restored.left, 500);
    EXPECT_EQ(restored.bottom - restored.top, 400);
    const Seen fourth = start([](HWND w) { ShowWindow(w, SW_RESTORE); });
    EXPECT_TRUE(fourth.zoomed);

    // A kept size below the designed one: the designed size.
    {
        CCONFIGFILE config(dm::Utf16String(folder.File(L"Drifmar_cfg.txt")));
        config.SetValue("WndMain.Width", CONFIGVALUE::Int(100));
        config.SetValue("WndMain.Height", CONFIGVALUE::Int(90));
        config.SetValue("WndMain.Maximized", CONFIGVALUE::Int(0));
        config.Save();
    }
    const Seen small = start(nullptr);
    EXPECT_EQ(small.rect.right - small.rect.left, designedWidth);
    EXPECT_EQ(small.rect.bottom - small.rect.top, designedHeight);
    EXPECT_FALSE(small.zoomed);
}

}  // namespace
