// Drifmar.exe as a user starts it: a first start in an empty folder, a second start while it
// runs, and closing through the confirmation box, all seen from outside the process.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "test_folder.h"
#include "tests/app/started_program.h"
#include "tests/support/gui_support.h"

namespace {

constexpr DWORD kWaitMs = 20000;

HWND FindMainWindow(DWORD pid) { return FindWindowOf(pid, L"DFMMainWindowClass", L"ドリフマ"); }
HWND FindConfirmBox(DWORD pid) { return FindWindowOf(pid, L"#32770", L"確認"); }

// The whole file that start-up writes into an empty folder, as the settings catalogue test
// knows it.
std::string ExpectedDefaults() { return ReadFileBytes(WindowsPath(DM_TEST_DATA_DIR "/Drifmar_cfg.default.txt")); }

TEST(DrifmarProcess, FirstStartSecondStartAndClosing) {
    TestFolder folder;
    std::wstring exe = folder.File(L"Drifmar.exe");
    ASSERT_TRUE(CopyFileW(WindowsPath(DM_DRIFMAR_EXE).c_str(), exe.c_str(), FALSE));

    ASSERT_EQ(FindWindowW(L"DFMMainWindowClass", L"ドリフマ"), nullptr) << "another main window is open";
    Started firstStart, secondStart;
    EXPECT_TRUE(Start(firstStart, exe, folder.Path()));
    const PROCESS_INFORMATION& first = firstStart.pi;
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (window = FindMainWindow(first.dwProcessId)) != nullptr; }, kWaitMs));
    EXPECT_EQ(ReadFileBytes(folder.File(L"Drifmar_cfg.txt")), ExpectedDefaults());

    // A second start brings the first to the front and ends with 0; the first keeps running.
    EXPECT_TRUE(Start(secondStart, exe, folder.Path()));
    const PROCESS_INFORMATION& second = secondStart.pi;
    ASSERT_EQ(WaitForSingleObject(second.hProcess, kWaitMs), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(second.hProcess, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(WaitForSingleObject(first.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(IsWindow(window));

    // Closing asks first; Cancel keeps it running.
    PostMessageW(window, WM_CLOSE, 0, 0);
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = FindConfirmBox(first.dwProcessId)) != nullptr; }, kWaitMs));
    wchar_t text[128] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 128);
    EXPECT_STREQ(text, L"ドリフマを終了します。\r\nよろしいですか？");
    PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }, kWaitMs));
    EXPECT_EQ(WaitForSingleObject(first.hProcess, 300), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(IsWindow(window));

    // OK ends it with 0, and teardown writes the configuration once more.
    RECT frame{};
    GetWindowRect(window, &frame);
    ASSERT_TRUE(DeleteFileW(folder.File(L"Drifmar_cfg.txt").c_str()));
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return (box = FindConfirmBox(first.dwProcessId)) != nullptr; }, kWaitMs));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(WaitForSingleObject(first.hProcess, kWaitMs), WAIT_OBJECT_0);
    GetExitCodeProcess(first.hProcess, &code);
    EXPECT_EQ(code, 0u);
    // The defaults, and where the window was when it closed (the top left corner: it was not
    // moved) with its size (the designed one: it was not resized).
    EXPECT_EQ(ReadFileBytes(folder.File(L"Drifmar_cfg.txt")),
              ExpectedDefaults() +
                  "WndMain.Left = 0\r\nWndMain.Top = 0\r\nWndMain.Width = " + std::to_string(frame.right - frame.left) +
                  "\r\nWndMain.Height = " + std::to_string(frame.bottom - frame.top) + "\r\nWndMain.Maximized = 0\r\n");
}

// The screen's dots per inch for the programs started from now on (the user's LogPixels),
// put back when the test leaves.
class ScreenDpi {
public:
    explicit ScreenDpi(DWORD dpi) {
        DWORD size = sizeof earlier_;
        had_ = RegGetValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &earlier_, &size) ==
               ERROR_SUCCESS;
        set_ = RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", REG_DWORD, &dpi, sizeof dpi) == ERROR_SUCCESS;
    }
    ~ScreenDpi() {
        if (had_) {
            RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels", REG_DWORD, &earlier_, sizeof earlier_);
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"LogPixels");
        }
    }
    bool Set() const { return set_; }

private:
    static constexpr const wchar_t* kKey = L"Control Panel\\Desktop";
    DWORD earlier_ = 0;
    bool had_ = false, set_ = false;
};

RECT InParent(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// At 144 dots per inch the program is one and a half times its designed size: the client area,
// the send panel's controls, the text of the send box and the menu bar's images.
TEST(DrifmarProcess, At144DotsPerInchEverythingIsOneAndAHalfTimesAsLarge) {
    TestFolder folder;
    std::wstring exe = folder.File(L"Drifmar.exe");
    ASSERT_TRUE(CopyFileW(WindowsPath(DM_DRIFMAR_EXE).c_str(), exe.c_str(), FALSE));
    ASSERT_EQ(FindWindowW(L"DFMMainWindowClass", L"ドリフマ"), nullptr) << "another main window is open";
    ScreenDpi dpi(144);
    ASSERT_TRUE(dpi.Set());
    Started started;
    ASSERT_TRUE(Start(started, exe, folder.Path()));
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (window = FindMainWindow(started.pi.dwProcessId)) != nullptr; }, kWaitMs));
    HWND panel = GetDlgItem(window, 2003);
    HWND sendBox = panel ? GetDlgItem(panel, 2105) : nullptr;
    HWND sendButton = panel ? GetDlgItem(panel, 40018) : nullptr;
    ASSERT_TRUE(WaitFor([&] { return sendBox && IsWindowVisible(sendBox); }, kWaitMs)) << "the send view never showed";
    // What the user sees, once it has been drawn.
    Sleep(500);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 360);
    EXPECT_EQ(client.bottom, 441);
    const RECT box = InParent(sendBox), button = InParent(sendButton);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 33);
    EXPECT_EQ(box.right, 360);
    EXPECT_EQ(box.bottom - box.top, 183);
    EXPECT_EQ(button.left, 282);
    EXPECT_EQ(button.right - button.left, 78);
    EXPECT_EQ(button.bottom - button.top, 30);
    // The menu bar's buttons hold the images stretched to 21 x 24 (the design's 14 x 16).
    HWND bar = FindWindowExW(window, nullptr, TOOLBARCLASSNAMEW, nullptr);
    ASSERT_NE(bar, nullptr);
    const LRESULT buttonSize = SendMessageW(bar, TB_GETBUTTONSIZE, 0, 0);
    EXPECT_GE(HIWORD(buttonSize), 24 + 4) << "the images and the button's frame";
    RECT frame{};
    GetWindowRect(window, &frame);
    SaveScreenPng(ScreenshotFolder() + L"main_window_144dpi.png", frame);

    PostMessageW(window, WM_CLOSE, 0, 0);
    HWND confirm = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (confirm = FindConfirmBox(started.pi.dwProcessId)) != nullptr; }, kWaitMs));
    PostMessageW(confirm, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(WaitForSingleObject(started.pi.hProcess, kWaitMs), WAIT_OBJECT_0);
}

}  // namespace
