// Drifmar.exe as a user starts it: a first start in an empty folder, a second start while it
// runs, and closing through the confirmation box, all seen from outside the process.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "test_folder.h"
#include "tests/app/started_program.h"

namespace {

constexpr DWORD kWaitMs = 20000;

struct WindowSearch {
    DWORD pid;
    const wchar_t* cls;
    const wchar_t* title;
    HWND found;
};

// A visible top-level window of one process with that class and title (another program's
// main window must not count).
HWND FindWindowOf(DWORD pid, const wchar_t* cls, const wchar_t* title) {
    WindowSearch search{pid, cls, title, nullptr};
    EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<WindowSearch*>(lp);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            wchar_t title[32] = {}, cls[32] = {};
            GetWindowTextW(w, title, 32);
            GetClassNameW(w, cls, 32);
            if (owner == s->pid && IsWindowVisible(w) && wcscmp(title, s->title) == 0 && wcscmp(cls, s->cls) == 0) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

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
    ASSERT_TRUE(DeleteFileW(folder.File(L"Drifmar_cfg.txt").c_str()));
    PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return (box = FindConfirmBox(first.dwProcessId)) != nullptr; }, kWaitMs));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(WaitForSingleObject(first.hProcess, kWaitMs), WAIT_OBJECT_0);
    GetExitCodeProcess(first.hProcess, &code);
    EXPECT_EQ(code, 0u);
    // The defaults, and where the window was when it closed (the top left corner: it was not moved).
    EXPECT_EQ(ReadFileBytes(folder.File(L"Drifmar_cfg.txt")),
              ExpectedDefaults() + "WndMain.Left = 0\r\nWndMain.Top = 0\r\n");
}

}  // namespace
