// The zip of a server started with --public-host, unpacked as a user unpacks it
// (run_with_zip_server.sh does the unpacking and starts the server): Drifmar.exe started in
// a fresh folder connects to that server with no edit, and in a folder with settings of its
// own keeps them. DM_ZIP_FOLDER is the unpacked Drifmar folder (a Linux path).
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "client/ids/resource_ids.h"
#include "tests/app/started_program.h"
#include "tests/app/test_folder.h"
#include "tests/support/bottle_server_admin.h"
#include "tests/support/gui_support.h"

namespace {

constexpr DWORD kWaitMs = 20000;

// The unpacked folder with a trailing backslash, or empty when the script gave none.
std::wstring ZipFolder() {
    const char* folder = std::getenv("DM_ZIP_FOLDER");
    return folder && *folder ? WindowsPath(folder) + L"\\" : std::wstring();
}

// The raw value of key in the settings file's bytes, or "<none>".
std::string Setting(const std::string& file, const std::string& key) {
    std::size_t at = file.find(key + " = ");
    if (at == std::string::npos || (at > 0 && file[at - 1] != '\n')) return "<none>";
    at += key.size() + 3;
    return file.substr(at, file.find("\r\n", at) - at);
}

int StreamsOpen(int adminPort) {
    std::string status = AdminCommand(adminPort, "status");
    std::size_t at = status.find("streams=");
    return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 8);
}

// Closes the program as a user does: the close button, then OK in the box it asks.
void CloseProgram(const PROCESS_INFORMATION& pi, HWND window) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = FindWindowOf(pi.dwProcessId, L"#32770", L"確認")) != nullptr; }, kWaitMs))
        << "the quit box never opened";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, kWaitMs), WAIT_OBJECT_0) << "the program never ended";
}

class ZipConnect : public testing::Test {
protected:
    void SetUp() override {
        folder = ZipFolder();
        if (folder.empty() || !ReadBottleServerPorts(ports)) GTEST_SKIP() << "run by run_with_zip_server.sh";
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
    }
    void TearDown() override { WSACleanup(); }
    std::wstring folder;
    BOTTLESERVERPORTS ports;
};

TEST_F(ZipConnect, AFreshFolderConnectsWithNoEdit) {
    ASSERT_EQ(ReadFileBytes(folder + L"Drifmar_cfg.txt"), "") << "the folder is not fresh";
    ASSERT_EQ(StreamsOpen(ports.admin), 0);
    Started program;
    ASSERT_TRUE(Start(program, folder + L"Drifmar.exe", folder));
    const DWORD pid = program.pi.dwProcessId;
    HWND window = nullptr;
    ASSERT_TRUE(
        WaitFor([&] { return (window = FindWindowOf(pid, L"DFMMainWindowClass", L"ドリフマ")) != nullptr; }, kWaitMs))
        << "the main window never appeared";
    std::string settings = ReadFileBytes(folder + L"Drifmar_cfg.txt");
    EXPECT_EQ(Setting(settings, "SLPP.Host"), "\"127.0.0.1\"") << settings;
    EXPECT_EQ(Setting(settings, "SLPP.HttpPort"), std::to_string(ports.http)) << settings;
    EXPECT_EQ(Setting(settings, "SLPP.StreamPort"), std::to_string(ports.stream)) << settings;

    // "サーバに接続": a user id from the server, saved at once, the stream, the channel dialog.
    PostMessageW(window, WM_COMMAND, CMD_CONNECT, 0);
    EXPECT_TRUE(
        WaitFor([&] { return Setting(ReadFileBytes(folder + L"Drifmar_cfg.txt"), "SLPP.LUID") != "<none>"; }, kWaitMs))
        << "no user id came from the server";
    EXPECT_TRUE(WaitFor([&] { return StreamsOpen(ports.admin) == 1; }, kWaitMs))
        << "the stream never reached the server";
    HWND dialog = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (dialog = FindWindowOf(pid, L"#32770", L"ﾁｬﾝﾈﾙ選択")) != nullptr; }, kWaitMs))
        << "the channel dialog never opened";
    Sleep(300);  // the dialog's list is filled as it opens
    EXPECT_TRUE(SaveScreenPng(ScreenshotFolder() + L"zip_connected_channel_dialog.png"));
    if (dialog) PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    CloseProgram(program.pi, window);
}

// The folder the script unpacked the zip over, after it changed the settings' server to its
// own (DM_USER_HOST, DM_USER_HTTP_PORT): they stay, and so does the user id.
TEST_F(ZipConnect, AFolderWithSettingsKeepsThem) {
    const char* host = std::getenv("DM_USER_HOST");
    const char* port = std::getenv("DM_USER_HTTP_PORT");
    if (!host || !port) GTEST_SKIP() << "run by run_with_zip_server.sh after the fresh folder";
    std::string before = ReadFileBytes(folder + L"Drifmar_cfg.txt");
    std::string luid = Setting(before, "SLPP.LUID");
    ASSERT_NE(luid, "<none>") << before;
    ASSERT_EQ(Setting(before, "SLPP.Host"), std::string("\"") + host + "\"");
    Started program;
    ASSERT_TRUE(Start(program, folder + L"Drifmar.exe", folder));
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] { return (window = FindWindowOf(program.pi.dwProcessId, L"DFMMainWindowClass", L"ドリフマ")) != nullptr; },
        kWaitMs))
        << "the main window never appeared";
    CloseProgram(program.pi, window);
    std::string after = ReadFileBytes(folder + L"Drifmar_cfg.txt");
    EXPECT_EQ(Setting(after, "SLPP.Host"), std::string("\"") + host + "\"") << after;
    EXPECT_EQ(Setting(after, "SLPP.HttpPort"), port) << after;
    EXPECT_EQ(Setting(after, "SLPP.LUID"), luid) << after;
    EXPECT_EQ(after.substr(0, after.find("WndMain.Left")), before.substr(0, before.find("WndMain.Left")))
        << "the settings changed:\n"
        << before << "\n--- became ---\n"
        << after;
}

}  // namespace
