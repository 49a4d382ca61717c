// Glimmora.dll driven through its exports by a host program, as the client drives it. The
// library keeps its settings beside the host executable, so the test first copies itself
// and the library into a folder of its own and runs the copy there.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/util/scratch_folder.h"
#include "tests/viewer/win32_support.h"
#include "viewer/glimmora_api.h"

namespace fs = std::filesystem;

namespace {

// Environment variable that marks the copied program. A child process inherits it, which is how a
// run of this executable knows whether it is the copy.
constexpr const wchar_t* kChildMark = L"DM_GLIMMORA_HOST_CHILD";

// With no buffer the call returns the size needed, terminator included, so a variable that is set
// to some text gives a non-zero answer.
bool InChild() { return GetEnvironmentVariableW(kChildMark, nullptr, 0) != 0; }

std::wstring OwnPath() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

fs::path HostFolder() { return fs::path(OwnPath()).parent_path(); }

std::string ReadText(const fs::path& p) {
    std::string bytes = FileBytes(p.u16string());
    return bytes;
}

// Parent half: copies the program and the library, runs the copy on the GlimmoraExports tests
// alone, then checks the settings file it leaves. The child's exit code carries the result of
// those tests, 0 when none failed.
TEST(GlimmoraHost, RunsInAFolderOfItsOwn) {
    if (InChild()) GTEST_SKIP() << "the copy runs the export tests";
    CSCRATCHFOLDER scratch;
    fs::path folder(scratch.Path());
    fs::copy_file(OwnPath(), folder / L"glimmora_host.exe");
    fs::copy_file(HostFolder() / L"Glimmora.dll", folder / L"Glimmora.dll");
    WriteTestGhost(scratch.Path());
    // Settings written by another version with a short wait; Version must be rewritten.
    PutFileBytes(scratch.File(u"Glimmora_cfg.txt"), "Version = \"0.50\"\r\nPlaySSTP.WaitTime = 150\r\n");
    SetEnvironmentVariableW(kChildMark, L"1");
    std::wstring command = L"\"" + (folder / L"glimmora_host.exe").wstring() + L"\" --gtest_filter=GlimmoraExports.*";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write to the command line, so it gets the string's own buffer. The folder
    // is also the child's current directory, which lets the tests there open Glimmora_cfg.txt by
    // its bare name.
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.wstring().c_str(),
                               &si, &pi));
    // The child has its own copy of the environment by now. Left set here, the mark would make
    // this process run the export tests itself.
    SetEnvironmentVariableW(kChildMark, nullptr);
    DWORD waited = WaitForSingleObject(pi.hProcess, 120000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    // A child still running after two minutes is ended, and both handles are closed before the
    // next assertions, since a failing ASSERT returns at once.
    if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_EQ(code, 0u);
    const std::string cfg = ReadText(folder / L"Glimmora_cfg.txt");
    EXPECT_NE(cfg.find("Version = \"0.77 / PPC\""), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("PlaySSTP.WaitTime = 150"), std::string::npos) << cfg;
}

// Child half: binds the four exports and starts each test with no viewer. A test stores its handle
// in viewer for TearDown to end; one that ends it itself sets viewer back to null, so that it is
// not terminated twice.
class GlimmoraExports : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here also skips the test body, but TearDown still runs, which is why it looks
        // at viewer before calling term.
        if (!InChild()) GTEST_SKIP() << "run through GlimmoraHost in a folder of its own";
        // Loaded once for the whole run, as the client keeps it until it exits.
        static HMODULE loaded = LoadLibraryW(L"Glimmora.dll");
        library = loaded;
        ASSERT_NE(library, nullptr);
        init = reinterpret_cast<GLM_InitializeFn>(reinterpret_cast<void*>(GetProcAddress(library, "GLM_Initialize")));
        term = reinterpret_cast<GLM_TerminateFn>(reinterpret_cast<void*>(GetProcAddress(library, "GLM_Terminate")));
        request =
            reinterpret_cast<GLM_RequestSSTPFn>(reinterpret_cast<void*>(GetProcAddress(library, "GLM_RequestSSTP")));
        command = reinterpret_cast<GLM_CommandFn>(reinterpret_cast<void*>(GetProcAddress(library, "GLM_Command")));
        ASSERT_TRUE(init && term && request && command);
    }
    void TearDown() override {
        if (viewer) term(viewer);
    }
    // The viewer window of this process (other test programs may show theirs at the same time).
    static HWND ViewerWindow() {
        // The callback can capture nothing, so the result travels through the LPARAM as a pointer
        // to this struct.
        struct Search {
            HWND found = nullptr;
        } search;
        EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                wchar_t name[64];
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                if (pid == GetCurrentProcessId() && GetClassNameW(w, name, 64) &&
                    std::wstring(name) == L"GLMMainWindowClass") {
                    // Returning FALSE ends the enumeration at the first match.
                    reinterpret_cast<Search*>(p)->found = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    RECT Where() {
        RECT r{};
        GetWindowRect(ViewerWindow(), &r);
        return r;
    }
    // The library writes into the text it is given, so the argument is taken by value and the
    // caller's string stays intact.
    int Send(std::wstring text) { return request(viewer, text.data()); }

    HMODULE library = nullptr;
    GLM_InitializeFn init = nullptr;
    GLM_TerminateFn term = nullptr;
    GLM_RequestSSTPFn request = nullptr;
    GLM_CommandFn command = nullptr;
    void* viewer = nullptr;
};

const std::wstring kRequest =
    L"SEND SSTP/1.4\r\nSender: ドリフマ / 雑談\r\nCharset: UCS-2\r\nIfGhost: Tester\r\n"
    L"Script: \\h\\s[5]ab\\e\r\nHWnd: 1\r\nX-Bottle-IfGhost: Tester\r\n\r\n";

TEST_F(GlimmoraExports, NullArgumentsAndFirstStart) {
    const std::string before = FileBytes(u"Glimmora_cfg.txt");  // written by another version
    EXPECT_EQ(init(nullptr), nullptr);
    EXPECT_EQ(ViewerWindow(), nullptr);
    EXPECT_EQ(FileBytes(u"Glimmora_cfg.txt"), before);  // a refused start writes nothing
    EXPECT_EQ(term(nullptr), 1);
    EXPECT_EQ(command(nullptr, GLM_CMD_GETNAME, 0), 0);
    std::wstring text = kRequest;
    EXPECT_EQ(request(nullptr, text.data()), 1);

    viewer = init(GetModuleHandleW(nullptr));
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(request(viewer, nullptr), 1);
    const std::string cfg = FileBytes(u"Glimmora_cfg.txt");
    // The parent's file held only the version and the wait time. The start corrects the version,
    // keeps 150 and adds the remaining entries.
    for (const char* key : {"Version = \"0.77 / PPC\"", "WndMain.Property = 0", "WndMain.Top = 26",
                            "PlaySSTP.DefaultGhost = \"\x82\xb3\x82\xad\x82\xe7\"", "PlaySSTP.WaitTime = 150"}) {
        EXPECT_NE(cfg.find(key), std::string::npos) << key << "\n" << cfg;
    }
}

TEST_F(GlimmoraExports, CommandsAndPosition) {
    viewer = init(GetModuleHandleW(nullptr));
    ASSERT_NE(ViewerWindow(), nullptr);
    // Parked, the 240 pixel wide window leaves 3 pixels on the screen: -237 + 240 = 3.
    EXPECT_EQ(Where().left, -237);
    EXPECT_EQ(Where().top, 26);
    EXPECT_STREQ(reinterpret_cast<const wchar_t*>(command(viewer, GLM_CMD_GETNAME, 0)), L"Glimmora");
    EXPECT_STREQ(reinterpret_cast<const wchar_t*>(command(viewer, GLM_CMD_GETVERSION, 0)), L"0.77 / PPC");
    EXPECT_EQ(command(viewer, GLM_CMD_GETHEIGHT, 0), 80);
    EXPECT_EQ(command(viewer, 3, 0), 0);
    EXPECT_EQ(command(viewer, GLM_CMD_SETTOP, 100), 0);
    EXPECT_EQ(Where().top, 100);
    EXPECT_EQ(Where().left, -237);
    // A top of -1 puts the window back at 26, the value of WndMain.Top.
    EXPECT_EQ(command(viewer, GLM_CMD_SETTOP, -1), 0);
    EXPECT_EQ(Where().top, 26);
    EXPECT_EQ(Where().right - Where().left, 240);
}

// Our own codes: a window to follow (its handle as 32 bits, sign-extended back), a top read
// against that window's client area; without a window, 0x101 is the designed code 2.
TEST_F(GlimmoraExports, FollowingAHostWindow) {
    viewer = init(GetModuleHandleW(nullptr));
    ASSERT_NE(ViewerWindow(), nullptr);
    EXPECT_EQ(command(viewer, GLM_CMD_FOLLOWTOP, 140), 0);
    EXPECT_EQ(Where().top, 140) << "no window followed: the top in screen pixels";
    EXPECT_EQ(Where().left, -237);
    EXPECT_EQ(command(viewer, GLM_CMD_FOLLOWWINDOW, 0x12345), 0) << "no such window";
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"GlimmoraTestHost";
    RegisterClassW(&wc);
    // A pop-up without a border has a client area equal to its window area: it begins at 200, and
    // its right edge is 300 + 240 = 540.
    HWND host = CreateWindowExW(0, L"GlimmoraTestHost", L"host", WS_POPUP | WS_VISIBLE, 300, 200, 240, 320, nullptr,
                                nullptr, wc.hInstance, nullptr);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(command(viewer, GLM_CMD_FOLLOWWINDOW, HandleToLong(host)), 1);
    EXPECT_EQ(GetWindow(ViewerWindow(), GW_OWNER), host);
    EXPECT_FALSE(IsWindowVisible(ViewerWindow())) << "idle beside a window: hidden";
    EXPECT_EQ(command(viewer, GLM_CMD_FOLLOWTOP, 135), 0);
    ASSERT_EQ(Send(kRequest), 0);
    EXPECT_TRUE(IsWindowVisible(ViewerWindow()));
    EXPECT_EQ(Where().left, 540);       // beside the pop-up's right edge
    EXPECT_EQ(Where().top, 200 + 109);  // 135 on the handheld's screen, 26 under its top
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(ViewerWindow()); }, 5000)) << "never parked";
    EXPECT_EQ(command(viewer, GLM_CMD_FOLLOWWINDOW, 0), 0);
    EXPECT_TRUE(IsWindowVisible(ViewerWindow()));
    EXPECT_EQ(Where().left, -237) << "the design's parked place again";
    // Windows destroys owned windows along with their owner, so the viewer has to be let go before
    // the host is destroyed.
    DestroyWindow(host);
}

TEST_F(GlimmoraExports, RequestEndsLinesInPlaceSlidesInAndParks) {
    viewer = init(GetModuleHandleW(nullptr));
    std::wstring text = kRequest;
    ASSERT_EQ(request(viewer, text.data()), 0);
    EXPECT_EQ(text.find(L'\r'), std::wstring::npos);
    // The first line has 13 characters, so the CR at index 13 became its terminator, while the LF
    // at 14 stayed.
    EXPECT_EQ(text[13], L'\0');
    EXPECT_EQ(text[14], L'\n');
    EXPECT_EQ(Where().left, 0);
    EXPECT_EQ(Send(kRequest), 2);  // busy while showing
    ASSERT_TRUE(PumpUntil([&] { return Where().left == -237; }, 5000));
    EXPECT_EQ(Send(L"Sender: x\r\n\r\n"), 1);  // no Script line
    EXPECT_EQ(Where().left, -237);
    // An empty IfGhost and a missing final blank line are both accepted; the 2 from the next call
    // shows that this request is being played.
    EXPECT_EQ(Send(L"Sender: x\r\nIfGhost: \r\nScript: a\r\n"), 0);
    EXPECT_EQ(Send(kRequest), 2);
    PumpUntil([&] { return Where().left == -237; }, 5000);
}

TEST_F(GlimmoraExports, AScriptOverTheBoundIsTakenAndCanBeSkipped) {
    viewer = init(GetModuleHandleW(nullptr));
    std::wstring script = L"\\h\\s[0]";
    while (script.size() < 1100000) script += L"とても長いボトル long bottle ";
    std::wstring text =
        L"SEND SSTP/1.4\r\nSender: ドリフマ / 雑談\r\nIfGhost: Tester\r\nScript: " + script + L"\r\n\r\n";
    // With a script of at least 1100000 characters, the request is accepted like a short one.
    ASSERT_EQ(request(viewer, text.data()), 0);
    EXPECT_EQ(Where().left, 0);
    PumpFor(600);
    // A double-tap skips the rest; the viewer parks and takes the next request.
    SendMessageW(ViewerWindow(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(100, 20));
    // The limit is short for over a million characters, so parking in time shows that the rest was
    // skipped and not played out.
    ASSERT_TRUE(PumpUntil([&] { return Where().left == -237; }, 2000));
    EXPECT_EQ(Send(kRequest), 0);
    PumpUntil([&] { return Where().left == -237; }, 5000);
}

TEST_F(GlimmoraExports, TerminateDuringPlaybackLeavesNothingBehind) {
    viewer = init(GetModuleHandleW(nullptr));
    ASSERT_EQ(Send(kRequest), 0);
    // Lets playback get under way, so that the viewer is terminated with a request still in
    // progress.
    PumpFor(560);
    // The handle is kept because the window can no longer be looked up once the viewer is gone.
    HWND window = ViewerWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(term(viewer), 0);
    viewer = nullptr;
    EXPECT_FALSE(IsWindow(window));
    PumpFor(60);  // a late timer would land in freed memory
    EXPECT_EQ(ViewerWindow(), nullptr);
}

// A window of the same class, made by the test, stands in for another viewer. The library still
// returns a handle, and a request on it answers 4 instead of the 0 of a request that is shown.
TEST_F(GlimmoraExports, AnotherViewerWindowLeavesThisOneWithoutAWindow) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"GLMMainWindowClass";
    RegisterClassW(&wc);
    HWND other = CreateWindowExW(0, L"GLMMainWindowClass", L"Glimmora", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 wc.hInstance, nullptr);
    ASSERT_NE(other, nullptr);
    viewer = init(GetModuleHandleW(nullptr));
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(ViewerWindow(), other);  // no second window was made
    EXPECT_EQ(Send(kRequest), 4);      // taken, so the host moves on; nothing to show it on
    // Name and version need no window; the commands about the window answer 0.
    EXPECT_STREQ(reinterpret_cast<const wchar_t*>(command(viewer, GLM_CMD_GETNAME, 0)), L"Glimmora");
    EXPECT_STREQ(reinterpret_cast<const wchar_t*>(command(viewer, GLM_CMD_GETVERSION, 0)), L"0.77 / PPC");
    EXPECT_EQ(command(viewer, GLM_CMD_GETHEIGHT, 0), 0);
    EXPECT_EQ(command(viewer, GLM_CMD_SETTOP, 5), 0);
    EXPECT_EQ(command(viewer, 3, 0), 0);
    EXPECT_EQ(term(viewer), 0);
    viewer = nullptr;
    DestroyWindow(other);
    // Windows refuses to unregister a class that still has windows, so the window goes first.
    UnregisterClassW(L"GLMMainWindowClass", wc.hInstance);
}

TEST_F(GlimmoraExports, StaleHandlesAreRefused) {
    // Held in a local and not in viewer, since the test ends it itself.
    void* first = init(GetModuleHandleW(nullptr));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(term(first), 0);
    EXPECT_EQ(term(first), 1);  // terminated already: treated like a null handle
    EXPECT_EQ(command(first, GLM_CMD_GETHEIGHT, 0), 0);
    // The text has a Script line, because a request without one answers 1 as well.
    std::wstring text = L"Sender: a\r\nScript: b";
    EXPECT_EQ(request(first, text.data()), 1);
}

// A host that uses only the designed exports: the user drags the viewer to the other edge while
// a script plays. The window docks there at once, but the settings file keeps the design's
// rhythm: written at GLM_Initialize and at GLM_Terminate, never while the viewer runs.
TEST_F(GlimmoraExports, ADraggedPlaceIsWrittenAtTerminateOnly) {
    const std::string earlier = FileBytes(u"Glimmora_cfg.txt");
    viewer = init(GetModuleHandleW(nullptr));
    ASSERT_NE(viewer, nullptr);
    const std::string started = FileBytes(u"Glimmora_cfg.txt");
    ASSERT_NE(started.find("WndMain.Top = 26\r\n"), std::string::npos) << started;
    ASSERT_EQ(Send(L"Sender: s\r\nIfGhost: Tester\r\nScript: \\h\\s[5]to the other edge\\e\r\n"), 0);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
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
    EXPECT_EQ(Where().top, 226);
    EXPECT_EQ(FileBytes(u"Glimmora_cfg.txt"), started) << "written while the viewer runs";
    ASSERT_TRUE(PumpUntil([&] { return Where().left == work.right - 3; }, 5000)) << "never parked at the right";
    EXPECT_EQ(FileBytes(u"Glimmora_cfg.txt"), started) << "written while the viewer runs";
    EXPECT_EQ(term(viewer), 0);
    viewer = nullptr;
    const std::string ended = FileBytes(u"Glimmora_cfg.txt");
    EXPECT_NE(ended.find("WndMain.Top = 226\r\n"), std::string::npos) << ended;
    EXPECT_NE(ended.find("WndMain.Property = 16\r\n"), std::string::npos) << ended;
    PutFileBytes(u"Glimmora_cfg.txt", earlier);  // the other tests start from the first file
}

}  // namespace
