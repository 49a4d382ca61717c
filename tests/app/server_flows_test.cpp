// The whole program in-process against our bottle server (started natively by
// run_with_server.sh, ports in DM_BOTTLE_PORTS), each test a user's path: the first start
// without a user id, the channels, bottles arriving and played by the viewer, votes, the send
// flow, the log download, the XML logs, the commands' states, disconnecting.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/app/main_window.h"
#include "client/app/resource_ids.h"
#include "client/log/log_entry.h"
#include "client/server/channel_list.h"
#include "client/server/slpp_client.h"
#include "client/viewerlink/win32/viewer_binding.h"
#include "common/config/config_file.h"
#include "common/util/module_path.h"
#include "common/util/sjis.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_folder.h"
#include "tests/support/bottle_server_admin.h"
#include "tests/support/gui_support.h"
#include "tests/util/recording_prompt.h"

namespace {

constexpr DWORD kConnectMs = 20000;

class ServerFlows : public testing::Test {
protected:
    void SetUp() override {
        if (!ReadBottleServerPorts(ports)) GTEST_SKIP() << "DM_BOTTLE_PORTS not set: run through run_with_server.sh";
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        dm::SetModuleFolderForTests(std::u16string(reinterpret_cast<const char16_t*>(folder.Path().c_str())));
    }
    void TearDown() override {
        dm::SetModuleFolderForTests(u"");
        WSACleanup();
    }
    // The settings of a user of this server: connect at start, take the channel list at once.
    void Settings(int property = 0x1757, const std::string& more = "") {
        std::string lines = "SLPP.Host = \"127.0.0.1\"\r\nSLPP.HttpPort = " + std::to_string(ports.http) +
                            "\r\nSLPP.StreamPort = " + std::to_string(ports.stream) + "\r\nKEEP.Host = \"127.0.0.1\"\r\n" +
                            "KEEP.Port = " + std::to_string(ports.keep) + "\r\nWndMain.Property = " +
                            std::to_string(property) + "\r\n" + more;
        WriteFileBytes(folder.File(L"Drifmar_cfg.txt"), lines);
    }
    static bool Joined(CSCRIPTEDRUN& run) {
        CBIC_SLPPCLIENT* client = run.Main().Client();
        return client && client->QueryState(3) == 1 && run.Main().SendPanel().ChannelBox().ItemData(0) != nullptr;
    }
    static CLOGENTRY* EntryWithScript(const std::u16string& script) {
        for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) {
            if (e->Script() == script) return e;
        }
        return nullptr;
    }
    static RECT ViewerRect() {
        RECT r{};
        if (HWND viewer = FindWindowW(L"GLMMainWindowClass", nullptr)) GetWindowRect(viewer, &r);
        return r;
    }

    BOTTLESERVERPORTS ports;
    TestFolder folder;
    CINSTALLEDPROMPT prompt;
};

TEST_F(ServerFlows, FirstStartJoinsReceivesAndPlays) {
    Settings();
    CSCRIPTEDRUN run;
    const std::u16string script = u"\\h\\s[0]届きましたか？\\e";
    bool inCurrent = false, inChannelTab = false, taken = false;
    std::vector<std::u16string> tabs;
    RECT viewer{};
    run.WaitFor("joined", [&] { return Joined(run); }, kConnectMs)
        .Then("another client's bottle", [&] {
            EXPECT_EQ(AdminCommand(ports.admin, "post 雑談\t\\h\\s[0]届きましたか？\\e").substr(0, 2), "OK");
        }, [&] { return EntryWithScript(script) != nullptr; })
        .Then("look at the log view", [&] {
            CLOGPANEL& panel = run.Main().LogPanel();
            for (int i = 0; i < panel.TabCount(); ++i) tabs.push_back(panel.TabText(i));
            CLOGENTRY* entry = EntryWithScript(script);
            int current = panel.FindTab(u"カレント");
            int channel = panel.FindTab(u"雑談");
            inCurrent = current >= 0 && LogEntry_InTab(entry, panel.TabRecord(current)->id);
            inChannelTab = channel >= 0 && LogEntry_InTab(entry, panel.TabRecord(channel)->id);
        })
        .WaitFor("the viewer takes it", [&] {
            CLOGENTRY* entry = EntryWithScript(script);
            return entry && !(entry->flags & LOGF_AUTOPLAY);
        }, 5000)
        .WaitFor("the viewer slides in", [&] { return ViewerRect().left >= 0; }, 5000)
        .Then("look at the viewer", [&] {
            taken = true;
            viewer = ViewerRect();
            SaveScreenPng(ScreenshotFolder() + L"viewer_playing.png", RECT{0, 0, 480, 340});
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_TRUE(taken);
    EXPECT_TRUE(inCurrent) << "the default rules put it into カレント";
    EXPECT_TRUE(inChannelTab) << "and into the channel's tab";
    EXPECT_NE(std::find(tabs.begin(), tabs.end(), u"カレント"), tabs.end());
    EXPECT_EQ(viewer.right - viewer.left, 240);
    // The user id the server gave is stored, quoted, in the settings file.
    std::string saved = ReadFileBytes(folder.File(L"Drifmar_cfg.txt"));
    std::size_t at = saved.find("SLPP.LUID = \"");
    ASSERT_NE(at, std::string::npos) << saved;
    EXPECT_GT(saved.find('"', at + 13), at + 13) << "a non-empty id";
}

}  // namespace
