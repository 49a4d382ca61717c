// The main window on a desktop: its client area has the handheld's 240 x 294 whatever the
// frame takes, so no panel control is cut off at the right; its place is kept across starts
// and brought back onto a screen when the saved place is off every monitor.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/main_window.h"
#include "common/config/config_file.h"
#include "common/pocketpc/device_screen.h"
#include "common/util/module_path.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_folder.h"
#include "tests/support/gui_support.h"
#include "tests/util/recording_prompt.h"

namespace {

class WindowPlace : public testing::Test {
protected:
    void SetUp() override {
        dm::SetModuleFolderForTests(std::u16string(reinterpret_cast<const char16_t*>(folder.Path().c_str())));
    }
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
        CCONFIGFILE config(std::u16string(reinterpret_cast<const char16_t*>(folder.File(L"Drifmar_cfg.txt").c_str())));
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

}  // namespace
