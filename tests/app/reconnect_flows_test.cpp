// The whole program in-process against our bottle server while the server or the network goes
// away (run_with_server.sh makes the changes the test asks for): the server stopped and started
// again, and a dead path between client and server that only keep-alive probes notice. The
// client shows one box, says it is reconnecting, and is back on its channels without a click.
// Also the channel dialog opened again from "ﾒﾆｭｰ" with the kept channels checked.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/app/main_window.h"
#include "client/ids/resource_ids.h"
#include "client/log/log_entry.h"
#include "client/server/slpp_client.h"
#include "common/config/config_file.h"
#include "common/util/module_path.h"
#include "common/util/sjis.h"
#include "common/util/wide_text.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_folder.h"
#include "tests/support/bottle_server_admin.h"
#include "tests/support/font_check.h"
#include "tests/support/gui_support.h"
#include "tests/util/recording_prompt.h"

namespace {

// Upper limit, in milliseconds, for the steps that wait on a connection: the first dialog,
// joining, noticing the loss, coming back. The keep-alive test gives its rejoin 40000 instead.
constexpr DWORD kConnectMs = 20000;
constexpr DWORD kServerChangeMs = 10000;
const wchar_t kChannelDialog[] = L"ﾁｬﾝﾈﾙ選択";

// Searches the top-level windows of the whole desktop by the system's dialog class and an exact
// caption. A dialog that exists but is not yet shown counts as closed, so a step that waits on
// this does not act on a half-built window.
HWND OpenDialog(const wchar_t* caption) {
    HWND dialog = FindWindowW(L"#32770", caption);
    return dialog && IsWindowVisible(dialog) ? dialog : nullptr;
}

// Looks the item up by command id, so its place in the menu does not matter. The buffer starts
// zeroed, so an id that is not in the menu gives an empty string.
std::wstring MenuText(CMAINWINDOW& main, int command) {
    wchar_t text[64] = {};
    GetMenuStringW(main.MenuBar().Menu(), command, text, 64, MF_BYCOMMAND);
    return text;
}

// GetMenuState returns all bits set for an id that is not in the menu. MF_GRAYED is then set too,
// and a missing item reads as disabled.
bool MenuEnabled(CMAINWINDOW& main, int command) {
    return !(GetMenuState(main.MenuBar().Menu(), command, MF_BYCOMMAND) & MF_GRAYED);
}

// Keeps the order of the combo box, and the tests compare that order as well as the names.
std::vector<std::wstring> SendChannels(CMAINWINDOW& main) {
    std::vector<std::wstring> items;
    CCOMBOBOX& box = main.SendPanel().ChannelBox();
    for (int i = 0; i < box.Count(); ++i) items.emplace_back(box.ItemText(i));
    return items;
}

// The rows of the channel dialog that are checked, by name.
std::vector<std::wstring> CheckedRows(HWND dialog) {
    std::vector<std::wstring> names;
    HWND list = GetDlgItem(dialog, IDC_CHANNEL_LIST);
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
        wchar_t name[64] = {};
        ListView_GetItemText(list, i, 0, name, 64);
        if (ListView_GetCheckState(list, i)) names.emplace_back(name);
    }
    return names;
}

// Writes the check mark of every row, on or off, so marks left from before are cleared: with 雑談
// and テスト checked, a keep list of only 雑談 unchecks テスト. A name that no row has is passed over
// silently and shows up only later, in the list of joined channels.
void CheckOnly(HWND dialog, const std::vector<std::wstring>& keep) {
    HWND list = GetDlgItem(dialog, IDC_CHANNEL_LIST);
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
        wchar_t name[64] = {};
        ListView_GetItemText(list, i, 0, name, 64);
        bool on = false;
        for (const std::wstring& k : keep) on = on || k == name;
        ListView_SetCheckState(list, i, on);
    }
}

class ServerGoesAway : public testing::Test {
protected:
    void SetUp() override {
        if (!ReadBottleServerPorts(ports)) GTEST_SKIP() << "DM_BOTTLE_PORTS not set: run through run_with_server.sh";
        if (!std::getenv("DM_SERVER_CONTROL"))
            GTEST_SKIP() << "DM_SERVER_CONTROL not set: run through run_with_server.sh";
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        dm::SetModuleFolderForTests(dm::Utf16String(folder.Path()));
    }
    void TearDown() override {
        dm::SetModuleFolderForTests(u"");
        WSACleanup();
    }
    void Settings(int property, const std::string& more = "") {
        std::string lines = "SLPP.Host = \"127.0.0.1\"\r\nSLPP.HttpPort = " + std::to_string(ports.http) +
                            "\r\nSLPP.StreamPort = " + std::to_string(ports.stream) +
                            "\r\nKEEP.Host = \"127.0.0.1\"\r\n" + "KEEP.Port = " + std::to_string(ports.keep) +
                            "\r\nWndMain.Property = " + std::to_string(property) + "\r\n" + more;
        WriteFileBytes(folder.File(L"Drifmar_cfg.txt"), lines);
    }
    static bool Joined(CSCRIPTEDRUN& run) {
        CBIC_SLPPCLIENT* client = run.Main().Client();
        return client && client->Can(kCanSend) && !client->Connection().HttpOpen() &&
               run.Main().SendPanel().ChannelBox().ItemData(0) != nullptr;
    }
    static bool Arrived(const std::u16string& script) {
        for (CLOGENTRY* e = LogList_Newest(); e; e = e->older)
            if (e->Script() == script && (e->flags & LOGF_BROADCAST)) return true;
        return false;
    }
    // The boxes titled "ドリフマ" from `from` on.
    std::vector<std::u16string> Boxes(size_t from = 0) {
        std::vector<std::u16string> texts;
        for (size_t b = from; b < prompt.boxes.size(); ++b)
            if (prompt.boxes[b].caption == u"ドリフマ") texts.push_back(prompt.boxes[b].text);
        return texts;
    }
    std::u16string Lost(unsigned code) {
        return dm::FormatText(u"サーバー(PORT %d)から切断されました\r\n\r\nErrorCode: 0x%08X", ports.stream, code);
    }

    BOTTLESERVERPORTS ports;
    TestFolder folder;
    CINSTALLEDPROMPT prompt;
};

// The server stops and starts again on its ports: the designed box once, 40035 and the menu
// bar say the client is reconnecting, and the client is back on the two channels the user
// chose, without the dialog; then "ﾁｬﾝﾈﾙ選択..." opens the dialog with those two checked.
TEST_F(ServerGoesAway, ARestartedServerHasTheClientBackOnItsChannels) {
    Settings(0x1557);  // connect at start; the channel dialog waits for the user
    // The calls below only queue steps, and Run() carries them out. The lambdas capture these
    // locals by reference, so the locals must stay alive until Run() returns.
    CSCRIPTEDRUN run;
    std::vector<std::wstring> joinedFirst, joinedAgain, joinedAfterChoice, checkedWhenReopened;
    std::wstring reconnectingText, connectedText, disconnectedText;
    // Each flag starts with the value that the checks at the end reject, so a step that was never
    // reached cannot pass for a good reading.
    bool chooseWhileDisconnected = true, chooseWhileConnected = false, chooseWhileReconnecting = true;
    bool dialogDuringOutage = false;
    std::vector<std::u16string> outageBoxes;
    const std::u16string script = u"\\h\\s[0]また届きました\\e";
    // Returns false on purpose: placed before || in a wait condition it notes an open dialog at
    // each poll without ever ending the wait.
    auto watchForDialog = [&] {
        dialogDuringOutage = dialogDuringOutage || OpenDialog(kChannelDialog) != nullptr;
        return false;
    };
    run.WaitFor(
           "the channel dialog", [&] { return OpenDialog(kChannelDialog) != nullptr; }, kConnectMs)
        .Then(
            "join 雑談 and テスト",
            [&] {
                // Read while the first dialog is still open and nothing is joined. The command
                // must be gray here as well as after the disconnect, and the later reading is
                // joined to this one with ||.
                chooseWhileDisconnected = MenuEnabled(run.Main(), CMD_CHOOSE_CHANNELS);
                HWND dialog = OpenDialog(kChannelDialog);
                CheckOnly(dialog, {L"雑談", L"テスト"});
                SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
            },
            [&] { return Joined(run); }, kConnectMs)
        .Then(
            "read the joined state",
            [&] {
                joinedFirst = SendChannels(run.Main());
                // The menu is brought up to date on WM_CLIENTSTATE. The message is only posted, so
                // the loop has to be pumped before the text and the gray state are read.
                PostMessageW(run.Window(), WM_CLIENTSTATE, 0, 0);
                PumpFor(100);
                connectedText = MenuText(run.Main(), CMD_CONNECT);
                chooseWhileConnected = MenuEnabled(run.Main(), CMD_CHOOSE_CHANNELS);
                EXPECT_TRUE(RequestServerChange("stop"));
            },
            [&] { return ServerChangeDone("stop"); }, kServerChangeMs)
        .WaitFor(
            "the client notices and reconnects", [&] { return run.Main().Client()->Reconnecting(); }, kConnectMs)
        .Then("read the reconnecting state",
              [&] {
                  PumpFor(100);  // the posted WM_CLIENTSTATE
                  reconnectingText = MenuText(run.Main(), CMD_CONNECT);
                  chooseWhileReconnecting = MenuEnabled(run.Main(), CMD_CHOOSE_CHANNELS);
                  SaveScreenPng(ScreenshotFolder() + L"main_window_reconnecting.png", RECT{0, 0, 250, 330});
              })
        .Then("a few attempts fail while the server is away", [] { PumpFor(3500); })
        .Then(
            "start the server again", [&] { EXPECT_TRUE(RequestServerChange("start")); },
            [&] { return ServerChangeDone("start"); }, kServerChangeMs)
        .WaitFor(
            "back on the channels",
            [&] { return watchForDialog() || (Joined(run) && !run.Main().Client()->Reconnecting()); }, kConnectMs)
        .Then(
            "a bottle on 雑談",
            [&] {
                joinedAgain = SendChannels(run.Main());
                // Copied before the later steps, so that only boxes up to the return count. It
                // starts at index 0, so a box shown while first connecting would also break the
                // count of one.
                outageBoxes = Boxes();
                // A tab separates the channel from the script. Only the first two characters of
                // the reply are compared, and an empty reply fails the check instead of throwing.
                EXPECT_EQ(AdminCommand(ports.admin, "post 雑談\t\\h\\s[0]また届きました\\e").substr(0, 2), "OK");
            },
            [&] { return Arrived(script); }, 10000)
        .Then(
            "choose the channels again", [&] { PostMessageW(run.Window(), WM_COMMAND, CMD_CHOOSE_CHANNELS, 0); },
            [&] { return OpenDialog(kChannelDialog) != nullptr; })
        .Then(
            "keep only 雑談",
            [&] {
                HWND dialog = OpenDialog(kChannelDialog);
                // Must be read before CheckOnly, which overwrites the marks that this test wants
                // to see.
                checkedWhenReopened = CheckedRows(dialog);
                CheckOnly(dialog, {L"雑談"});
                SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
            },
            [&] { return Joined(run) && SendChannels(run.Main()) == std::vector<std::wstring>{L"雑談"}; }, kConnectMs)
        .Then(
            "disconnect",
            [&] {
                // Read before disconnecting, because that empties the box down to its placeholder.
                // CMD_CONNECT is a toggle: with a connection it disconnects.
                joinedAfterChoice = SendChannels(run.Main());
                PostMessageW(run.Window(), WM_COMMAND, CMD_CONNECT, 0);
            },
            [&] { return run.Main().Client()->Can(kCanConnect); })
        .Then("read the disconnected state", [&] {
            PumpFor(100);
            disconnectedText = MenuText(run.Main(), CMD_CONNECT);
            chooseWhileDisconnected = chooseWhileDisconnected || MenuEnabled(run.Main(), CMD_CHOOSE_CHANNELS);
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_EQ(joinedFirst, (std::vector<std::wstring>{L"雑談", L"テスト"}));
    EXPECT_EQ(joinedAgain, joinedFirst) << "back on the same channels";
    EXPECT_FALSE(dialogDuringOutage) << "the channel dialog must not ask again after an outage";
    // An ASSERT, because the next line reads element 0.
    ASSERT_EQ(outageBoxes.size(), 1u) << "one box for the outage";
    EXPECT_EQ(outageBoxes[0], Lost(0x00140110));
    EXPECT_EQ(reconnectingText, L"サーバから切断(再接続中)");
    EXPECT_EQ(connectedText, L"サーバから切断");
    EXPECT_EQ(disconnectedText, L"サーバに接続");
    EXPECT_TRUE(chooseWhileConnected);
    EXPECT_FALSE(chooseWhileReconnecting);
    EXPECT_FALSE(chooseWhileDisconnected);
    EXPECT_EQ(checkedWhenReopened, (std::vector<std::wstring>{L"雑談", L"テスト"}));
    EXPECT_EQ(joinedAfterChoice, (std::vector<std::wstring>{L"雑談"}));
    // The bytes are 雑談 in Shift-JIS, the encoding of the file. The closing quote belongs to the
    // search text, so テスト must be gone from the list.
    EXPECT_NE(ReadFileBytes(folder.File(L"Drifmar_cfg.txt")).find("SLPP.Channels = \"\x8e\x47\x92\x6b\""),
              std::string::npos)
        << "the choice is kept in the settings";
}

// A picture of the main window with the box in front of it.
void SaveWindowAndBox(const std::wstring& name, HWND window, HWND box) {
    RECT area{}, boxRect{};
    GetWindowRect(window, &area);
    if (box && GetWindowRect(box, &boxRect)) UnionRect(&area, &area, &boxRect);
    InflateRect(&area, 4, 4);
    area.left = std::max<LONG>(area.left, 0);
    area.top = std::max<LONG>(area.top, 0);
    SaveScreenPng(ScreenshotFolder() + name, area);
}

// Nobody is at the desk: the box about the lost stream stays open, unanswered, for the whole
// outage. The line is written at the loss; behind the box the client reconnects when the
// server is back, joins its channels again and takes a bottle into the log; answering the box
// at last undoes none of it.
TEST_F(ServerGoesAway, TheClientReconnectsBehindTheBoxNobodyAnswers) {
    Settings(0x1757);  // connect at start, the channel list taken at once
    CHOLDINGPROMPT holding(u"サーバー(PORT ");
    dm::SetPrompt(&holding);
    CSCRIPTEDRUN run;
    const wchar_t kCaption[] = L"ドリフマ";
    const std::u16string script = u"\\h\\s[0]誰もいない間に届きました\\e";
    bool lineWhileOpen = false, openWhenBack = false, openWhenArrived = false, joinedAfterOk = false;
    std::vector<std::wstring> joinedFirst, joinedAgain;
    auto boxOpen = [&] { return CHOLDINGPROMPT::OpenBox(run.Window(), kCaption) != nullptr; };
    run.WaitFor(
           "joined", [&] { return Joined(run); }, kConnectMs)
        .Then(
            "stop the server",
            [&] {
                joinedFirst = SendChannels(run.Main());
                EXPECT_TRUE(RequestServerChange("stop"));
            },
            [&] { return ServerChangeDone("stop"); }, kServerChangeMs)
        .WaitFor("the box about the lost stream", boxOpen, kConnectMs)
        .Then("look while the box waits",
              [&] {
                  PumpFor(300);  // the box painted whole
                  lineWhileOpen =
                      ReadFileBytes(folder.File(L"Drifmar_log.txt"))
                          .find("CBIC_SLPPCLIENT.RDP_Disconnect(SLPP): ErrorCode 0x00140110") != std::string::npos;
                  SaveWindowAndBox(L"reconnect_box_waiting.png", run.Window(),
                                   CHOLDINGPROMPT::OpenBox(run.Window(), kCaption));
              })
        .Then("the server stays away a while", [] { PumpFor(2500); })
        .Then(
            "start the server again", [&] { EXPECT_TRUE(RequestServerChange("start")); },
            [&] { return ServerChangeDone("start"); }, kServerChangeMs)
        // The attempts after 1, 2 and 4 s have failed: the next comes within 8 s.
        .WaitFor(
            "back on the channels behind the box", [&] { return Joined(run) && !run.Main().Client()->Reconnecting(); },
            15000)
        .Then(
            "a bottle on 雑談",
            [&] {
                openWhenBack = boxOpen();
                joinedAgain = SendChannels(run.Main());
                EXPECT_EQ(AdminCommand(ports.admin, "post 雑談\t\\h\\s[0]誰もいない間に届きました\\e").substr(0, 2),
                          "OK");
            },
            [&] { return Arrived(script); }, 10000)
        .Then("the log behind the box",
              [&] {
                  openWhenArrived = boxOpen();
                  PostMessageW(run.Window(), WM_COMMAND, CMD_LOG_VIEW, 0);
              })
        .Then("a picture of it",
              [&] {
                  PumpFor(300);
                  SaveWindowAndBox(L"reconnect_bottle_behind_box.png", run.Window(),
                                   CHOLDINGPROMPT::OpenBox(run.Window(), kCaption));
              })
        .Then(
            "someone comes back and presses OK", [&] { EXPECT_TRUE(CHOLDINGPROMPT::Answer(run.Window(), kCaption)); },
            [&] { return holding.open == 0; })
        .Then("still joined after the OK", [&] {
            PumpFor(700);  // a poll tick or more
            joinedAfterOk = Joined(run) && SendChannels(run.Main()) == joinedFirst;
        });
    EXPECT_EQ(run.Run(), 0);
    dm::SetPrompt(&prompt);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_TRUE(lineWhileOpen) << "the diagnostic line is written at the loss, not at the OK";
    EXPECT_TRUE(openWhenBack) << "the stream came back only after the box was answered";
    EXPECT_TRUE(openWhenArrived);
    EXPECT_EQ(joinedAgain, joinedFirst) << "the same channels, set again behind the box";
    EXPECT_TRUE(joinedAfterOk) << "answering the box undoes nothing";
    ASSERT_EQ(holding.held.size(), 1u) << "one box for the outage";
    EXPECT_EQ(holding.held[0], Lost(0x00140110));
    for (const std::u16string& text : holding.answered)  // (the question before quitting is answered)
        if (text.find(u"サーバー") != std::u16string::npos)
            ADD_FAILURE() << "another box about the server: " << Utf8(std::wstring(text.begin(), text.end()));
}

// Loopback goes down under an idle stream (run_with_server.sh --private-net): nothing is sent
// or received, so only keep-alive probes can notice. With probes every second the stream ends
// through the failed receive (box, diagnostic line) within the probes' time, and the client
// comes back when the path does; with the first probe a day away it stays open, looking
// connected, however long the path is dead.
TEST_F(ServerGoesAway, ADeadPathEndsTheStreamThroughKeepAlive) {
    if (!std::getenv("DM_IN_PRIVATE_NET")) GTEST_SKIP() << "needs run_with_server.sh --private-net";
    struct Case {
        // Goes into SLPP.KeepAliveTime in milliseconds: 86400000 is 24 x 60 x 60 x 1000, one day.
        // That case runs first and shows that the dead path alone does not end the stream.
        int idleMs;
        bool noticed;
    } cases[] = {{86400000, false}, {1000, true}};
    for (const Case& c : cases) {
        // 0x1757 is 0x1557 with 0x200 added: the channel list is taken at once, so no step here
        // has to answer a dialog.
        Settings(0x1757, "SLPP.KeepAliveTime = " + std::to_string(c.idleMs) +
                             "\r\nSLPP.KeepAliveInterval = 1000\r\nSLPP.KeepAliveCount = 2\r\n");
        const size_t boxesBefore = prompt.boxes.size();
        CSCRIPTEDRUN run;
        DWORD down = 0, noticed = 0;
        bool stillOpen = false;
        run.WaitFor(
               "joined", [&] { return Joined(run); }, kConnectMs)
            .Then(
                "the path dies", [&] { EXPECT_TRUE(RequestServerChange("net-down")); },
                [&] { return ServerChangeDone("net-down"); }, kServerChangeMs)
            .Then(
                "wait for the end of the stream", [&] { down = GetTickCount(); },
                [&] {
                    // Keeps the tick of the first poll that finds the stream closed. The wait also
                    // ends after 15 s without a result, below the step's own limit of 20 s, so the
                    // case that notices nothing completes normally instead of failing as a
                    // timeout.
                    if (!run.Main().Client()->Connection().StreamOpen() && !noticed) noticed = GetTickCount();
                    return noticed != 0 || GetTickCount() - down > 15000;
                },
                20000)
            .Then(
                "the path comes back",
                [&] {
                    // Must be read before the path is restored, while the stream is still cut off.
                    stillOpen = run.Main().Client()->Connection().StreamOpen();
                    EXPECT_TRUE(RequestServerChange("net-up"));
                },
                [&] { return ServerChangeDone("net-up"); }, kServerChangeMs)
            .WaitFor(
                "joined again", [&] { return Joined(run) && !run.Main().Client()->Reconnecting(); }, 40000);
        EXPECT_EQ(run.Run(), 0);
        for (const std::string& f : run.failures) ADD_FAILURE() << c.idleMs << ": " << f;
        const std::vector<std::u16string> boxes = Boxes(boxesBefore);
        if (c.noticed) {
            // Stops here when nothing was noticed: noticed would be 0, and the unsigned
            // subtraction below would give a huge, meaningless time.
            ASSERT_NE(noticed, 0u) << "the stream never ended";
            // With nine probes the expected time is 1 s idle + 9 s + 0.5 s for the poll, 10.5 s in
            // all; with two it is about 3.5 s. Both fit under 12 s. Unsigned subtraction stays
            // right even if the tick counter wraps in between.
            const DWORD took = noticed - down;
            // Idle 1 s, then probes a second apart: Winsock takes no probe count under Wine
            // (the system's 9 apply), Windows 10 counts 2; the poll adds half a second.
            EXPECT_LE(took, 12000u);
            std::printf("keep-alive: the dead path was noticed after %lu ms\n", static_cast<unsigned long>(took));
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], Lost(0x00140110));
            EXPECT_NE(ReadFileBytes(folder.File(L"Drifmar_log.txt"))
                          .find("CBIC_SLPPCLIENT.RDP_Disconnect(SLPP): ErrorCode 0x00140110"),
                      std::string::npos);
        } else {
            EXPECT_EQ(noticed, 0u);
            EXPECT_TRUE(stillOpen) << "without probes a dead path is not noticed";
            EXPECT_TRUE(boxes.empty());
        }
    }
}

}  // namespace
