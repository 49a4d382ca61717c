// The fixture of the tests that run the real program in-process with the real viewer library:
// a program folder of its own, the sample ghosts beside the test program, the viewer's settings
// made fresh for each test and put back afterwards, and where the viewer stands.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/app/main_window.h"
#include "client/ids/resource_ids.h"
#include "client/log/log_entry.h"
#include "common/util/module_path.h"
#include "common/util/wide_text.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_folder.h"
#include "tests/support/gui_support.h"
#include "tests/util/recording_prompt.h"

namespace viewer_place {

inline constexpr const wchar_t* kLongScript =
    L"\\h\\s[5]こんにちは。Drifmar 0.77 "
    L"の確認です。ボトルの世界へようこそ、ゆっくりしていってね。\\u\\s[10]ここでは短い台本を流し合うんだ。\\e";

inline bool Overlap(const RECT& a, const RECT& b) {
    RECT both{};
    return IntersectRect(&both, &a, &b) != FALSE;
}

inline RECT RectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

inline RECT ClientOf(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

inline std::string Text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

class ViewerPlaceTest : public testing::Test {
protected:
    void SetUp() override {
        dm::SetModuleFolderForTests(dm::Utf16String(folder.Path()));
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        // The library keeps its settings and finds its ghosts beside the program that loaded
        // it (this test program): each test starts without settings and leaves them as they
        // were; the sample ghosts are put there for the run.
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        const std::filesystem::path programFolder = std::filesystem::path(path).parent_path();
        const std::filesystem::path samples(DM_SAMPLE_GHOSTS_DIR);
        if (!std::filesystem::exists(programFolder / L"ghosts") && std::filesystem::exists(samples / L"sakura.txt")) {
            ghosts = programFolder / L"ghosts";
            std::filesystem::copy(samples, ghosts);
        }
        viewerSettings = programFolder / L"Glimmora_cfg.txt";
        if (std::filesystem::exists(viewerSettings)) earlierSettings = ReadFileBytes(viewerSettings.wstring());
        std::filesystem::remove(viewerSettings);
    }
    void TearDown() override {
        dm::SetModuleFolderForTests(u"");
        LogList_Clear();
        if (!ghosts.empty()) std::filesystem::remove_all(ghosts);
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
    static bool Showing(CSCRIPTEDRUN& run) { return IsWindowVisible(Viewer(run)) != FALSE; }
    static void MoveMain(CSCRIPTEDRUN& run, int x, int y) {
        SetWindowPos(run.Window(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    static void Preview(CSCRIPTEDRUN& run) {
        SetWindowTextW(run.Main().SendPanel().SendBox().Handle(), kLongScript);
        SendMessageW(run.Window(), WM_COMMAND, CMD_PREVIEW, 0);
    }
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
            IntersectRect(&shown, &r, &client);
            EXPECT_FALSE(Overlap(v, shown)) << where << ": on a button at " << Text(shown);
        }
        EXPECT_TRUE(v.left >= work.left && v.top >= work.top && v.right <= work.right && v.bottom <= work.bottom)
            << where << ": viewer " << Text(v) << " off the work area";
        // A click on a button (on the screen) lands in the program's window, not in the viewer.
        for (HWND b : buttons) {
            const RECT r = RectOf(b);
            const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            if (centre.x < work.left || centre.y < work.top || centre.x >= work.right || centre.y >= work.bottom)
                continue;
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

}  // namespace viewer_place
