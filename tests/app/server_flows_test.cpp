// The whole program in-process against our bottle server (started natively by
// run_with_server.sh, ports in DM_BOTTLE_PORTS), each test a user's path: the first start
// without a user id, the channels, bottles arriving and played by the viewer, votes, the send
// flow, the log download, the XML logs, the commands' states, disconnecting.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "client/app/main_window.h"
#include "client/ids/resource_ids.h"
#include "client/log/log_entry.h"
#include "client/server/channel_list.h"
#include "client/server/slpp_client.h"
#include "client/server/win32/socket_watch.h"
#include "client/viewerlink/win32/viewer_binding.h"
#include "common/config/config_file.h"
#include "common/controls/shell_open.h"
#include "common/util/module_path.h"
#include "common/util/sjis.h"
#include "common/util/wide_text.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_folder.h"
#include "tests/support/bottle_server_admin.h"
#include "tests/support/gui_support.h"
#include "tests/util/recording_prompt.h"

namespace {

// Drives the real main window through user scenarios against a running bottle server and checks
// what the user, the settings file and the logs end up with. ServerFlows prepares a program folder
// and a prompt that records boxes for each test. A test writes the settings, queues named steps on
// a CSCRIPTEDRUN and only then calls Run(). A step's action posts window commands or gives the
// server an admin command, and its condition is polled until a time limit. Steps copy what they
// see into the test's locals, and the checks after Run() read those together with run.failures.
constexpr DWORD kConnectMs = 20000;

// Takes the place of the shell opener for as long as the object lives, so a link the program opens
// lands in a list the test can read. The destructor sets the opener back to null, so keep the
// object in scope until Run() has returned.
struct RecordingShell : IShellOpener {
    RecordingShell() { SetShellOpenerForTests(this); }
    ~RecordingShell() override { SetShellOpenerForTests(nullptr); }
    void Open(const std::wstring& address) override { opened.push_back(address); }
    std::vector<std::wstring> opened;
};

// Stands between the program and our server's HTTP side: each request goes on to the server
// as it came, and the server's reply comes back with every line, of its header and its body,
// ended in CR LF (our server ends them in LF alone), as other servers answer.
class CCRLFRELAY {
public:
    explicit CCRLFRELAY(int serverPort) : serverPort_(serverPort) {}
    // The order matters: the flag ends the loop in Serve, the join waits until the thread has
    // stopped using the listener, and only then is the socket closed. An idle thread notices the
    // flag within about 50 ms, but one in the middle of an exchange finishes it first. If Start
    // failed there is no thread to join.
    ~CCRLFRELAY() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ != INVALID_SOCKET) closesocket(listener_);
    }
    // Binds to port 0 of the IPv4 loopback, so the system picks a free port, and reads the number
    // back with getsockname. The thread starts last, once the socket listens and port_ is set, so
    // port() is valid as soon as this returns true.
    bool Start() {
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof at;
        if (listener_ == INVALID_SOCKET || bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            return false;
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] { Serve(); });
        return true;
    }
    int port() const { return port_; }
    int replies() const { return replies_; }

private:
    // Waits at most this long for data, a closed connection or, on a listener, a client to accept.
    // The time is split into seconds and microseconds: 10000 ms gives 10 s and 0, 50 ms gives 0 s
    // and 50000. Winsock ignores the first argument of select, hence the 0.
    static bool Readable(SOCKET s, long ms) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval wait{ms / 1000, (ms % 1000) * 1000};
        return select(0, &set, nullptr, nullptr, &wait) == 1;
    }
    // send may take only part of the bytes, so the loop goes on from where the last call stopped.
    // An error ends it without a report; the missing bytes then show up as a failed step in the
    // test.
    static void SendAll(SOCKET s, const std::string& bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            const int n = send(s, bytes.data() + at, static_cast<int>(bytes.size() - at), 0);
            if (n <= 0) return;
            at += static_cast<std::size_t>(n);
        }
    }
    // Reads until the peer closes, or, with `request`, until the header and its Content-Length.
    static std::string ReadFrom(SOCKET s, bool request) {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            if (request) {
                const std::size_t end = bytes.find("\r\n\r\n");
                if (end != std::string::npos) {
                    // Without a Content-Length the find gives npos, which is not below `end`, so
                    // the length is 0 and the header alone completes the request. The same
                    // comparison ignores such text inside the body. The 16 skips "Content-Length:
                    // " itself, and stoul stops at the line's end.
                    const std::size_t at = bytes.find("Content-Length: ");
                    const std::size_t length = at < end ? std::stoul(bytes.substr(at + 16)) : 0;
                    // The 4 is the blank line's CR LF CR LF. With `end` at 120 and a length of 30,
                    // the request is complete at 154 bytes. Waiting for the peer to close would
                    // not do here, because the client keeps its side open for the reply.
                    if (bytes.size() >= end + 4 + length) return bytes;
                }
            }
            // Ten seconds of silence end the read with whatever has arrived, so a peer that
            // neither sends nor closes cannot hold the thread, and with it the destructor, for
            // ever.
            if (!Readable(s, 10000)) return bytes;
            const int n = recv(s, buffer, sizeof buffer, 0);
            if (n <= 0) return bytes;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Handles one connection at a time and one request on each; further clients wait in the listen
    // queue. The reply is read to its end before a byte goes back, so this suits short HTTP
    // exchanges and not the stream, which the test connects directly to the server.
    void Serve() {
        while (!stop_) {
            if (!Readable(listener_, 50)) continue;
            SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) continue;
            const std::string request = ReadFrom(client, true);
            SOCKET server = ConnectLoopback(serverPort_);
            if (server != INVALID_SOCKET) {
                SendAll(server, request);
                std::string reply = ReadFrom(server, false), crlf;
                closesocket(server);
                for (char c : reply) {
                    // Existing CRs are dropped and one is put before each LF, so a line that
                    // already ended in CR LF is not given a second CR: "a\n" and "a\r\n" both come
                    // out as "a\r\n".
                    if (c == '\r') continue;
                    if (c == '\n') crlf += '\r';
                    crlf += c;
                }
                SendAll(client, crlf);
                // Counted after the reply has been passed on, and only when the server could be
                // reached. A client whose server connection failed is just closed and leaves the
                // count as it was.
                ++replies_;
            }
            closesocket(client);
        }
    }
    const int serverPort_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    // Written by the test's thread in the destructor and read by the relay's thread, so it has to
    // be atomic. replies_ goes the other way, from the relay's thread to the test.
    std::atomic<bool> stop_{false};
    std::atomic<int> replies_{0};
    std::thread thread_;
};

// Gives each test its own folder that the program takes for its module folder, so the settings,
// the logs and the ghosts of one test do not reach the next. The server is shared by the tests,
// which is why they look for bottles by script and do not count on an empty channel.
class ServerFlows : public testing::Test {
protected:
    void SetUp() override {
        if (!ReadBottleServerPorts(ports)) GTEST_SKIP() << "DM_BOTTLE_PORTS not set: run through run_with_server.sh";
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        // Has to come before the program runs: the settings file, Sent_log.txt and Drifmar_log.txt
        // are all looked for in this folder by the tests.
        dm::SetModuleFolderForTests(dm::Utf16String(folder.Path()));
        // The sample ghosts, as in the program folder, so that the viewer shows a ghost.
        std::filesystem::copy(std::filesystem::path(DM_SAMPLE_GHOSTS_DIR),
                              std::filesystem::path(folder.File(L"ghosts")), std::filesystem::copy_options::recursive);
    }
    void TearDown() override {
        dm::SetModuleFolderForTests(u"");
        WSACleanup();
    }
    // The settings of a user of this server: connect at start, take the channel list at once.
    // The server's address is the one run_with_server.sh bound (DM_BOTTLE_BIND: ::1 for the
    // run over IPv6).
    void Settings(int property = 0x1757, const std::string& more = "") {
        const char* bind = std::getenv("DM_BOTTLE_BIND");
        // An unset and an empty variable both fall back to IPv4 loopback. The host is written for
        // the SLPP and the KEEP connection alike, each with its own port from SetUp.
        const std::string host = bind && *bind ? bind : "127.0.0.1";
        std::string lines = "SLPP.Host = \"" + host + "\"\r\nSLPP.HttpPort = " + std::to_string(ports.http) +
                            "\r\nSLPP.StreamPort = " + std::to_string(ports.stream) + "\r\nKEEP.Host = \"" + host +
                            "\"\r\n" + "KEEP.Port = " + std::to_string(ports.keep) +
                            "\r\nWndMain.Property = " + std::to_string(property) + "\r\n" + more;
        WriteFileBytes(folder.File(L"Drifmar_cfg.txt"), lines);
    }
    // Being allowed to send is not enough: the tests select item 0 of the channel box straight
    // afterwards, so this also waits until that item carries data. The client may not exist yet
    // when the first poll comes, hence the null check.
    static bool Joined(CSCRIPTEDRUN& run) {
        CBIC_SLPPCLIENT* client = run.Main().Client();
        return client && client->Can(kCanSend) && run.Main().SendPanel().ChannelBox().ItemData(0) != nullptr;
    }
    // The newest bottle of the stream with that script (not a downloaded or loaded copy).
    static CLOGENTRY* EntryWithScript(const std::u16string& script) {
        for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) {
            // The program's own echo of a sent bottle has the same script but LOGF_LOCALECHO in
            // place of the broadcast flag. Asking for LOGF_BROADCAST therefore proves that the
            // bottle came in from the server. Null means not yet, so the function serves directly
            // as a step's condition.
            if (e->Script() == script && (e->flags & LOGF_BROADCAST)) return e;
        }
        return nullptr;
    }
    // Without a viewer window the rectangle stays all zero. Its width is then 0, so a check of the
    // width also shows that the window was there.
    static RECT ViewerRect() {
        RECT r{};
        if (HWND viewer = FindWindowW(L"GLMMainWindowClass", nullptr)) GetWindowRect(viewer, &r);
        return r;
    }

    BOTTLESERVERPORTS ports;
    TestFolder folder;
    // Records the boxes the program would show. Since the list grows over the whole test, a step
    // notes boxes.size() before it acts and afterwards looks only at the boxes from that index on.
    CINSTALLEDPROMPT prompt;
};

// Uses the settings without a user id, so reaching Joined already means that the server gave one.
// The bottle is posted through the admin port and so arrives as another client's would, over the
// stream.
TEST_F(ServerFlows, FirstStartJoinsReceivesAndPlays) {
    Settings();
    CSCRIPTEDRUN run;
    const std::u16string script = u"\\h\\s[0]届きましたか？\\e";
    bool inCurrent = false, inChannelTab = false, taken = false;
    std::vector<std::u16string> tabs;
    RECT viewer{};
    run.WaitFor(
           "joined", [&] { return Joined(run); }, kConnectMs)
        .Then(
            "another client's bottle",
            [&] { EXPECT_EQ(AdminCommand(ports.admin, "post 雑談\t\\h\\s[0]届きましたか？\\e").substr(0, 2), "OK"); },
            [&] { return EntryWithScript(script) != nullptr; })
        .Then("look at the log view",
              [&] {
                  CLOGPANEL& panel = run.Main().LogPanel();
                  for (int i = 0; i < panel.TabCount(); ++i) tabs.push_back(panel.TabText(i));
                  CLOGENTRY* entry = EntryWithScript(script);
                  // FindTab gives a negative index for a missing tab. The tests below check it
                  // before TabRecord is used, so a missing tab makes the flag false and the
                  // expectation after Run() reports it.
                  int current = panel.FindTab(u"カレント");
                  int channel = panel.FindTab(u"雑談");
                  inCurrent = current >= 0 && LogEntry_InTab(entry, panel.TabRecord(current)->id);
                  inChannelTab = channel >= 0 && LogEntry_InTab(entry, panel.TabRecord(channel)->id);
              })
        .WaitFor(
            "the viewer takes it",
            [&] {
                CLOGENTRY* entry = EntryWithScript(script);
                // The program clears LOGF_AUTOPLAY on the entry when the bottle is handed to the
                // viewer, so a missing flag is the sign that it was taken. The entry itself is
                // checked first, because the condition is polled.
                return entry && !(entry->flags & LOGF_AUTOPLAY);
            },
            5000)
        .WaitFor(
            "the viewer slides in", [&] { return ViewerRect().left >= 0; }, 5000)
        .Then("look at the viewer",
              [&] {
                  taken = true;
                  // The position is read only after the wait for a left edge of 0 or more, since
                  // the window starts off the screen and slides in.
                  viewer = ViewerRect();
              })
        .Then("let it type", [] { PumpFor(1500); })
        .Then("a screenshot of the bottle playing", [&] {
            SaveScreenPng(ScreenshotFolder() + L"viewer_playing.png",
                          RECT{0, 0, 490, 330});  // the viewer stands beside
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
    // The searched text is 13 characters long, quote included, so at + 13 is the first character
    // of the id. For an empty id, "", the closing quote would be found exactly there, and the
    // strict comparison below fails.
    std::size_t at = saved.find("SLPP.LUID = \"");
    ASSERT_NE(at, std::string::npos) << saved;
    EXPECT_GT(saved.find('"', at + 13), at + 13) << "a non-empty id";
}

// The sockets wake the window: with the poll timer and the hand-off's timer both stopped, a
// pushed bottle still reaches the log, and the viewer still takes it, from the socket's
// readiness message and the offer that follows the bottle into the log.
TEST_F(ServerFlows, APushedBottleReachesTheLogAndTheViewerWithTheirTimersStopped) {
    Settings();
    CSCRIPTEDRUN run;
    const std::u16string script = u"\\h\\s[0]すぐ届きます\\e";
    unsigned wakesBefore = 0, wakesAfter = 0;
    run.WaitFor(
           "joined", [&] { return Joined(run); }, kConnectMs)
        .Then("the poll timer and the hand-off's timer stopped",
              [&] {
                  // KillTimer does not take back WM_TIMER messages that are already queued. The
                  // pump that follows lets those run out too, and only then is the count of wakes
                  // read, so what arrives later cannot be owed to a timer.
                  KillTimer(run.Main().Handle(), CBIC_SLPPCLIENT::kPollTimerId);
                  KillTimer(run.Main().Handle(), CWIN32SSTPBRIDGE::kTimerId);
                  PumpFor(600);  // a readiness message already queued is taken now
                  // The starting value for the comparison at the end. It must be taken before the
                  // post, or the bottle's own wake could be counted in it and the test would see
                  // no increase.
                  wakesBefore = run.Main().SocketWatch()->Wakes();
              })
        .Then(
            "a bottle pushed by the server",
            [&] { EXPECT_EQ(AdminCommand(ports.admin, "post 雑談\t\\h\\s[0]すぐ届きます\\e").substr(0, 2), "OK"); },
            [&] { return EntryWithScript(script) != nullptr; }, 5000)
        .WaitFor(
            "the viewer takes it",
            [&] {
                CLOGENTRY* entry = EntryWithScript(script);
                return entry && !(entry->flags & LOGF_AUTOPLAY);
            },
            5000)
        .Then("count the readiness messages", [&] { wakesAfter = run.Main().SocketWatch()->Wakes(); });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_GT(wakesAfter, wakesBefore) << "the bottle came through the stream socket's readiness message";
}

// The modal dialog or box with this caption that is open now, or null.
HWND OpenDialog(const wchar_t* caption) {
    // #32770 is the window class the platform gives its dialogs and message boxes. A dialog that
    // exists but is not visible counts as not open, so a step does not press buttons in one that
    // is still being built.
    HWND dialog = FindWindowW(L"#32770", caption);
    return dialog && IsWindowVisible(dialog) ? dialog : nullptr;
}

// Types a path into the platform's file dialog and confirms it.
void AnswerFileDialog(HWND dialog, const std::wstring& path) {
    for (int id : {0x47c, 0x480}) {  // the file name box of the explorer-style and the older dialog
        // Only one of the two ids exists in a given dialog; GetDlgItem returns null for the other
        // and it is passed over.
        if (HWND box = GetDlgItem(dialog, id)) SetWindowTextW(box, path.c_str());
    }
    // Posted and not sent, so the step returns at once and its condition can watch the dialog
    // close, whatever the dialog does while it handles the OK.
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

// Reads the text the list view would show, not the entry behind it, so it proves that the row was
// refreshed. Text beyond 127 characters is cut.
std::wstring Cell(CLOGPANEL& panel, int row, int column) {
    wchar_t text[128] = {};
    ListView_GetItemText(panel.List().Handle(), row, column, text, 128);
    return text;
}

// A user's whole path: the channel dialog (two of the channels), a bottle from another client,
// vote and agree, write, preview and send, the past hour downloaded, a tab saved and opened
// again, a link opened, disconnect and reconnect.
TEST_F(ServerFlows, AUsersWholePath) {
    Settings(0x1557);  // connect at start; the channel dialog waits for the user
    RecordingShell shell;
    CSCRIPTEDRUN run;
    std::vector<std::wstring> sendChannels, sendChannelsAfterDisconnect, tabs;
    std::u16string votes, agrees, voteCell;
    std::wstring boxAfterSend, connectText, sentLog;
    // Several of these are set inside the conditions, not the actions: a condition that finds what
    // it looks for also records it, and the checks after Run() then say which part was missing
    // when a step ran out of time.
    bool echoed = false, cameBack = false, downloaded = false, reopened = false;
    size_t savedRows = 0, reopenedRows = 0;
    CLOGENTRY* other = nullptr;
    const std::u16string otherScript = u"\\h\\s[0]ほかの人のボトル\\e";
    const std::u16string myScript = u"\\h\\s[0]送るよ、カンマも,そのまま\\e";
    const std::u16string linkScript = u"\\h\\s[0]\\URL[http://example.org/page]見てね\\e";
    const std::wstring savedPath = folder.File(L"saved.xml");
    // Null until the join step fills it in. selectRowOf and the later steps use it without a
    // check, so none of them may run before that step.
    CLOGPANEL* panel = nullptr;
    // The tab is selected and shown before FindRow, because the row number belongs to the list as
    // it is shown. The focus goes to the list as it would after a user's click.
    auto selectRowOf = [&](CLOGENTRY* entry) {
        int current = panel->FindTab(u"カレント");
        panel->SelectTab(current);
        panel->ShowTab();
        int row = panel->FindRow(entry);
        panel->List().SelectRow(row, true);
        SetFocus(panel->List().Handle());
    };
    auto sendBox = [&] { return run.Main().SendPanel().SendBox().Handle(); };
    // Copies the texts out, since the box's content changes when the connection does; the two
    // copies are compared after the run.
    auto boxItems = [&] {
        std::vector<std::wstring> items;
        CCOMBOBOX& box = run.Main().SendPanel().ChannelBox();
        for (int i = 0; i < box.Count(); ++i) items.emplace_back(box.ItemText(i));
        return items;
    };
    run.WaitFor(
           "the channel dialog", [&] { return OpenDialog(L"ﾁｬﾝﾈﾙ選択") != nullptr; }, kConnectMs)
        .Then(
            "join 雑談 and テスト",
            [&] {
                panel = &run.Main().LogPanel();
                HWND dialog = OpenDialog(L"ﾁｬﾝﾈﾙ選択");
                HWND list = GetDlgItem(dialog, IDC_CHANNEL_LIST);
                for (int i = 0; i < ListView_GetItemCount(list); ++i) {
                    wchar_t name[64] = {};
                    ListView_GetItemText(list, i, 0, name, 64);
                    // Sets the check state of each row to on or off, so the result is exactly
                    // these two channels whatever the dialog had ticked beforehand.
                    ListView_SetCheckState(list, i, std::wstring(name) == L"雑談" || std::wstring(name) == L"テスト");
                }
                SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
            },
            [&] { return Joined(run); }, kConnectMs)
        .Then("look at the send panel's channels", [&] { sendChannels = boxItems(); })
        .Then(
            "another client's bottle",
            [&] { EXPECT_EQ(AdminCommand(ports.admin, "post 雑談\t\\h\\s[0]ほかの人のボトル\\e").substr(0, 2), "OK"); },
            [&] { return (other = EntryWithScript(otherScript)) != nullptr; })
        .Then(
            "the log view, vote",
            [&] {
                // The view command and the vote are posted, and the row is selected directly in
                // between. Both commands are handled after this step returns, in the order posted,
                // so the vote finds the bottle already selected.
                PostMessageW(run.Window(), WM_COMMAND, CMD_LOG_VIEW, 0);
                selectRowOf(other);
                PostMessageW(run.Window(), WM_COMMAND, CMD_VOTE, 0);
            },
            [&] { return other->Votes() == u"1"; })
        .Then(
            "agree",
            [&] {
                // Read at the start of the next step, when the previous condition has seen the
                // vote count in the entry. Column 3 must then show the same number in the list.
                voteCell = dm::Utf16String(Cell(*panel, panel->FindRow(other), 3));
                PostMessageW(run.Window(), WM_COMMAND, CMD_AGREE, 0);
            },
            [&] { return other->Agrees() == u"1"; })
        .Then("read the counts",
              [&] {
                  votes = std::u16string(other->Votes());
                  agrees = std::u16string(other->Agrees());
                  SendMessageW(panel->ViewBox().Handle(), CB_SETCURSEL, 2, 0);  // "ｺﾞｰｽﾄ - 投票/同意"
                  panel->ApplyView();
              })
        .Then("a screenshot of the log view",
              [&] {
                  SaveScreenPng(ScreenshotFolder() + L"log_view.png", RECT{0, 0, 250, 330});
                  // Puts the first view back after the screenshot, so the following steps work on
                  // the list as it was.
                  SendMessageW(panel->ViewBox().Handle(), CB_SETCURSEL, 0, 0);
                  panel->ApplyView();
              })
        .Then(
            "write, preview and send",
            [&] {
                PostMessageW(run.Window(), WM_COMMAND, CMD_SEND_VIEW, 0);
                // The text and the channel are set at once while the commands are only posted, so
                // preview and send both find them in place when they are handled, preview first.
                SetWindowTextW(sendBox(), dm::Wide(myScript));
                run.Main().SendPanel().ChannelBox().Select(0);  // 雑談
                PostMessageW(run.Window(), WM_COMMAND, CMD_PREVIEW, 0);
                PostMessageW(run.Window(), WM_COMMAND, CMD_SEND, 0);
            },
            [&] {
                for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) {
                    // Two entries are expected for one sent bottle: the program's local echo and
                    // the copy the server broadcasts. They may arrive in either order, so each
                    // flag is kept once seen.
                    if (e->Script() == myScript && (e->flags & LOGF_LOCALECHO)) echoed = true;
                    if (e->Script() == myScript && (e->flags & LOGF_BROADCAST)) cameBack = true;
                }
                // The third part of the condition is the send box going back to its starting
                // script, which happens after the server's OK. Reading the box earlier would still
                // give the text just sent.
                return echoed && cameBack && WindowText(sendBox()) == L"\\t\\u\\s[10]\\h\\s[0]\\e";
            },
            10000)
        .Then("read the send box and the sent log",
              [&] {
                  boxAfterSend = WindowText(sendBox());
                  std::string bytes = ReadFileBytes(folder.File(L"Sent_log.txt"));
                  std::u16string text = dm::SjisToUtf16(bytes);
                  // The file is Shift-JIS and was turned into UTF-16 above. Wide characters on
                  // Windows are 16 bits as well, so the units can be copied one by one.
                  sentLog.assign(text.begin(), text.end());
              })
        .Then(
            "download the past hour",
            [&] {
                PostMessageW(run.Window(), WM_COMMAND, CMD_LOG_VIEW, 0);
                PostMessageW(run.Window(), WM_COMMAND, CMD_DOWNLOAD_LOG, 0);
            },
            [&] { return OpenDialog(L"ﾛｸﾞﾀﾞｳﾝﾛｰﾄﾞ") != nullptr; })
        .Then(
            "confirm it: one hour", [&] { SendMessageW(GetDlgItem(OpenDialog(L"ﾛｸﾞﾀﾞｳﾝﾛｰﾄﾞ"), IDOK), BM_CLICK, 0, 0); },
            [&] {
                for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) {
                    // LOGF_DOWNLOAD tells the downloaded copy from the broadcast entry, which has
                    // the same script and has been in the list since the earlier step. The
                    // assignment inside the return records the success and ends the wait.
                    if ((e->flags & LOGF_DOWNLOAD) && e->Script() == otherScript) return downloaded = true;
                }
                return false;
            },
            10000)
        .Then(
            "save the current tab",
            [&] {
                // The download brings a tab of its own, so the wanted tab is selected again by
                // name. Its rows are counted before the save is posted, to compare with the file
                // when it is opened again.
                panel->SelectTab(panel->FindTab(u"カレント"));
                panel->ShowTab();
                savedRows = static_cast<size_t>(panel->RowCount());
                PostMessageW(run.Window(), WM_COMMAND, CMD_SAVE_LOG, 0);
            },
            [&] { return OpenDialog(L"名前を付けて保存") != nullptr; })
        .Then(
            "answer the save dialog", [&] { AnswerFileDialog(OpenDialog(L"名前を付けて保存"), savedPath); },
            [&] {
                // The file may exist while the dialog is still closing. Waiting for both keeps the
                // next dialog from being opened on top of this one.
                return GetFileAttributesW(savedPath.c_str()) != INVALID_FILE_ATTRIBUTES &&
                       !OpenDialog(L"名前を付けて保存");
            })
        .Then(
            "open it again", [&] { PostMessageW(run.Window(), WM_COMMAND, CMD_OPEN_LOG, 0); },
            [&] { return OpenDialog(L"開く") != nullptr; })
        .Then(
            "answer the open dialog", [&] { AnswerFileDialog(OpenDialog(L"開く"), savedPath); },
            [&] { return panel->FindTab(u"saved.xml") >= 0; })
        .Then("count the reopened rows",
              [&] {
                  // The opened file gets a tab named after it. RowCount speaks of the tab that is
                  // shown, so this one is selected and shown first.
                  panel->SelectTab(panel->FindTab(u"saved.xml"));
                  panel->ShowTab();
                  reopenedRows = static_cast<size_t>(panel->RowCount());
                  reopened = true;
              })
        .Then(
            "a bottle with a link",
            [&] {
                EXPECT_EQ(AdminCommand(ports.admin, "post 雑談\t\\h\\s[0]\\URL[http://example.org/page]見てね\\e")
                              .substr(0, 2),
                          "OK");
            },
            [&] { return EntryWithScript(linkScript) != nullptr; })
        .Then(
            "open its link",
            [&] {
                selectRowOf(EntryWithScript(linkScript));
                // Both delays start now: the command goes out after 200 ms and the keys after 600
                // ms, which leaves 400 ms for the command to put up its choice of links. The keys
                // are scheduled first because the command may hold the message loop until
                // something is chosen. Down and Return take the first link.
                AfterDelay(600, [] {
                    PressKey(VK_DOWN);
                    PressKey(VK_RETURN);
                });
                AfterDelay(200, [&] { PostMessageW(run.Window(), WM_COMMAND, CMD_URL_JUMP, 0); });
            },
            [&] { return !shell.opened.empty(); })
        .Then(
            "disconnect", [&] { PostMessageW(run.Window(), WM_COMMAND, CMD_CONNECT, 0); },
            [&] { return run.Main().Client()->Can(kCanConnect); })
        .Then(
            "read the disconnected state",
            [&] {
                sendChannelsAfterDisconnect = boxItems();
                wchar_t text[64] = {};
                GetMenuStringW(run.Main().MenuBar().Menu(), CMD_CONNECT, text, 64, MF_BYCOMMAND);
                connectText = text;
                // Adds the 0x0200 bit to the running settings, 0x1557 becoming 0x1757, before the
                // connect command is posted. Without it the reconnect would stop at the channel
                // dialog and Joined would not come true.
                run.Main().Config().SetValue("WndMain.Property",
                                             CONFIGVALUE::Int(0x1757));  // take the channels at once now
                PostMessageW(run.Window(), WM_COMMAND, CMD_CONNECT, 0);
            },
            [&] { return Joined(run); }, kConnectMs)
        .Then("tabs", [&] {
            for (int i = 0; i < panel->TabCount(); ++i) tabs.emplace_back(dm::Wide(panel->TabText(i)));
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_EQ(sendChannels, (std::vector<std::wstring>{L"雑談", L"テスト"}));
    EXPECT_EQ(votes, u"1");
    EXPECT_EQ(agrees, u"1");
    EXPECT_EQ(voteCell, u"1") << "the row shows the count the server pushed";
    EXPECT_TRUE(echoed);
    EXPECT_TRUE(cameBack) << "the sent bottle came back on the stream";
    EXPECT_EQ(boxAfterSend, L"\\t\\u\\s[10]\\h\\s[0]\\e") << "cleared after the server's OK";
    // channel, ghost, date and time, the script as sent: its commas stay.
    ASSERT_EQ(sentLog.rfind(L"雑談,(CH推奨),", 0), 0u) << std::string(sentLog.begin(), sentLog.end());
    // The script is the line's last field, so it is searched with the comma before it and the CR
    // LF after it. That shows both that its own comma was left alone and that nothing was added
    // behind it.
    EXPECT_NE(sentLog.find(L",\\h\\s[0]送るよ、カンマも,そのまま\\e\r\n"), std::wstring::npos);
    EXPECT_TRUE(downloaded);
    EXPECT_TRUE(reopened);
    EXPECT_GE(savedRows, 2u) << "the other client's bottle and ours";
    EXPECT_EQ(reopenedRows, savedRows) << "the saved tab read back into a tab of its own";
    EXPECT_EQ(shell.opened, (std::vector<std::wstring>{L"http://example.org/page"}));
    EXPECT_EQ(connectText, L"サーバに接続");
    EXPECT_EQ(sendChannelsAfterDisconnect, (std::vector<std::wstring>{L"--送信先ﾁｬﾝﾈﾙ--"}));
    EXPECT_NE(std::find(tabs.begin(), tabs.end(), L"クリップ"), tabs.end()) << "the echo's tab";
    bool downloadTab = false;
    // rfind with position 0 looks for the text at the very beginning only, which makes it a test
    // for a prefix. The rest of the caption is left open.
    for (const std::wstring& t : tabs) downloadTab |= t.rfind(L"ﾀﾞｳﾝﾛｰﾄﾞ - ", 0) == 0;
    EXPECT_TRUE(downloadTab);
    // Only confirmations may have appeared on the whole path. A box with any other caption, such
    // as an error titled ドリフマ, fails here and its text is printed.
    for (const auto& box : prompt.boxes) {
        EXPECT_TRUE(box.caption == u"送信確認" || box.caption == u"確認")
            << std::string(box.text.begin(), box.text.end());
    }
}

// A snapshot of what the user can do at one moment, so that a whole state of the connection can be
// compared in one check. `connect` holds the menu item's text, which changes between connecting
// and disconnecting; the rest say whether a command is enabled.
struct CommandStates {
    std::wstring connect;
    bool send, vote, agree, voteButton, download;
    bool operator==(const CommandStates& o) const {
        return connect == o.connect && send == o.send && vote == o.vote && agree == o.agree &&
               voteButton == o.voteButton && download == o.download;
    }
};

// Lets googletest print a readable line when two snapshots differ. The connect text is reduced to
// a plain word, and anything but the two known captions, an empty one included, prints as "?".
std::ostream& operator<<(std::ostream& out, const CommandStates& c) {
    const char* connect = c.connect == L"サーバに接続"     ? "connect"
                          : c.connect == L"サーバから切断" ? "disconnect"
                                                           : "?";
    return out << connect << " send " << c.send << " vote " << c.vote << " agree " << c.agree << " button "
               << c.voteButton << " download " << c.download;
}

// Asks the actual menus and buttons and not the client, so it shows what has been applied to the
// window so far. Pump the messages first: a WM_CLIENTSTATE still in the queue has not changed
// anything yet.
CommandStates ReadStates(CMAINWINDOW& main) {
    HMENU popups = main.Popups();
    // GetMenuState returns -1, all bits set, for a command the menu does not have. The MF_GRAYED
    // bit is then set as well, so a missing command reads as disabled.
    auto enabled = [](HMENU menu, int command) { return !(GetMenuState(menu, command, MF_BYCOMMAND) & MF_GRAYED); };
    wchar_t text[64] = {};
    GetMenuStringW(main.MenuBar().Menu(), CMD_CONNECT, text, 64, MF_BYCOMMAND);
    CommandStates c;
    c.connect = text;
    // A command that appears in several places counts as enabled only if it is enabled in each of
    // them. One place left behind therefore makes the snapshot differ from the expected one where
    // the command should be available.
    c.send = IsWindowEnabled(main.SendPanel().SendButton().Handle()) &&
             enabled(GetSubMenu(popups, POPUP_SEND_ACTIONS), CMD_SEND);
    c.vote = enabled(GetSubMenu(popups, POPUP_LOG_LIST), CMD_VOTE) &&
             enabled(GetSubMenu(popups, POPUP_LOG_ACTIONS), CMD_VOTE);
    c.agree = enabled(GetSubMenu(popups, POPUP_LOG_LIST), CMD_AGREE) &&
              enabled(GetSubMenu(popups, POPUP_LOG_ACTIONS), CMD_AGREE);
    c.voteButton = (SendMessageW(main.MenuBar().Handle(), TB_GETSTATE, CMD_VOTE, 0) & TBSTATE_ENABLED) != 0;
    c.download = enabled(GetSubMenu(popups, POPUP_LOG_FILE), CMD_DOWNLOAD_LOG);
    return c;
}

// 40035's text and the states of 40018, 40020/40021 and 40038 after WM_CLIENTSTATE in each
// state of the connection: disconnected, asking for a user id, connected, connected with an
// exchange running (the server holds its replies back for a moment).
TEST_F(ServerFlows, CommandStatesFollowTheConnection) {
    Settings(0x1657);  // no connection at start; the channel list is taken at once
    CSCRIPTEDRUN run;
    CommandStates disconnected{}, askingForId{}, connected{}, busy{};
    CLOGENTRY* entry = nullptr;
    run.WaitFor("the send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("disconnected", [&] { disconnected = ReadStates(run.Main()); })
        .Then(
            "connect with the server holding its reply",
            [&] {
                // The delay must be set before the connect command is posted, so that the first
                // reply is already held back. It leaves about 1.5 seconds in which the exchange is
                // open and the state can be read.
                EXPECT_EQ(AdminCommand(ports.admin, "fault http-delay=1500").substr(0, 2), "OK");
                PostMessageW(run.Window(), WM_COMMAND, CMD_CONNECT, 0);
            },
            [&] { return run.Main().Client()->Can(kCanDisconnect) && run.Main().Client()->Connection().HttpOpen(); })
        .Then("asking for a user id",
              [&] {
                  PumpFor(100);  // the posted WM_CLIENTSTATE
                  askingForId = ReadStates(run.Main());
              })
        .WaitFor(
            "joined", [&] { return Joined(run); }, kConnectMs)
        .Then(
            "a bottle to vote on",
            [&] { EXPECT_EQ(AdminCommand(ports.admin, "post テスト\t\\h\\s[0]状態を見る\\e").substr(0, 2), "OK"); },
            [&] { return (entry = EntryWithScript(u"\\h\\s[0]状態を見る\\e")) != nullptr; })
        .Then(
            "select it", [&] { SelectInCurrentTab(run.Main(), entry); },
            [&] { return run.Main().LogPanel().SelectedEntry() == entry; })
        .Then("connected",
              [&] {
                  // Vote and agree concern the selected bottle, so the message is posted once more
                  // after the selection, and the pump lets the window work out its states from it.
                  PostMessageW(run.Window(), WM_CLIENTSTATE, 0, 0);
                  PumpFor(100);
                  connected = ReadStates(run.Main());
              })
        .Then(
            "vote with the server holding its reply",
            [&] {
                // Set anew for this exchange. The 100 ms pump in the next step is well inside the
                // 1500 ms hold, so the snapshot is taken while the vote still waits for its reply.
                EXPECT_EQ(AdminCommand(ports.admin, "fault http-delay=1500").substr(0, 2), "OK");
                PostMessageW(run.Window(), WM_COMMAND, CMD_VOTE, 0);
            },
            [&] { return run.Main().Client()->Connection().HttpOpen(); })
        .Then("busy",
              [&] {
                  PumpFor(100);
                  busy = ReadStates(run.Main());
              })
        .WaitFor(
            "the vote's reply", [&] { return !run.Main().Client()->Connection().HttpOpen(); }, 5000);
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    // The values stand in the order connect, send, vote, agree, toolbar button, download. The log
    // download is the one command that is available without a connection, yet it is off while an
    // exchange runs.
    EXPECT_EQ(disconnected, (CommandStates{L"サーバに接続", false, false, false, false, true}));
    EXPECT_EQ(askingForId, (CommandStates{L"サーバから切断", false, false, false, false, false}));
    EXPECT_EQ(connected, (CommandStates{L"サーバから切断", true, true, true, true, true}));
    EXPECT_EQ(busy, (CommandStates{L"サーバから切断", false, false, false, false, false}));
    EXPECT_EQ(disconnected.connect, L"サーバに接続");
    EXPECT_EQ(connected.connect, L"サーバから切断");
}

// The server's faults, one by one, while the user sends bottles: each shows the designed box,
// leaves the designed line in Drifmar_log.txt, loses no log entry, and the client sends the next
// bottle as before.
TEST_F(ServerFlows, TheServersFaultsShowTheirBoxesAndLeaveTheClientUsable) {
    Settings();
    CSCRIPTEDRUN run;
    struct Fault {
        const char* spec;
        bool stream;         // a fault of the stream: the client connects again to meet it
        std::u16string box;  // the beginning of the box's text
        const char* source;  // the diagnostic line's source
    };
    // The boxes name the port the client used.
    const std::u16string httpLost =
        dm::FormatText(u"サーバー(PORT %d)から切断されました\r\n\r\nErrorCode: 0x", ports.http);
    // Same wording as httpLost but with the stream's port, so the beginning of the box tells which
    // of the two connections was lost. The text stops at "0x" because the error code after it is
    // not compared.
    const std::u16string streamLost =
        dm::FormatText(u"サーバー(PORT %d)から切断されました\r\n\r\nErrorCode: 0x", ports.stream);
    const std::vector<Fault> faults = {
        {"http-close-after=30", false, httpLost, "CBIC_SLPPCLIENT.RDP_Disconnect(HTTP)"},
        {"http-malformed", false, httpLost, "CBIC_SLPPCLIENT.RDP_Disconnect(HTTP)"},
        {"http-status=404", false, httpLost, "CBIC_SLPPCLIENT.RDP_Disconnect(HTTP)"},
        {"http-status=500", false, httpLost, "CBIC_SLPPCLIENT.RDP_Disconnect(HTTP)"},
        {"http-ng=メンテナンス中", false,
         u"ボトルサーバーが次のエラーを返しました。\r\n\r\nCommand: sendBroadcast\r\nMessage: メンテナンス中",
         "CBIC_SLPPCLIENT.RDP_CheckResult"},
        {"http-ng-bare", false, u"ボトルサーバーが次のエラーを返しました。\r\n\r\nCommand: sendBroadcast\r\nMessage: ",
         "CBIC_SLPPCLIENT.RDP_CheckResult"},
        {"stream-status=HTTP/1.1 200 OK", true, streamLost, "CBIC_SLPPCLIENT.RDP_Disconnect(SLPP)"},
        {"stream-endless", true, streamLost, "CBIC_SLPPSOCKET.ReceiveLimit(SLPP)"},
    };
    // Both are set anew at the start of each fault: `step` is the index of the first box that
    // belongs to it, `entriesBefore` the length of the log at that moment.
    size_t step = 0, entriesBefore = 0;
    // Findings are collected and not asserted on the spot, so one fault that goes wrong does not
    // hide the results of those after it. Each text begins with the fault's name.
    std::vector<std::string> problems;
    auto entries = [] {
        size_t n = 0;
        for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) ++n;
        return n;
    };
    auto logText = [&] { return ReadFileBytes(folder.File(L"Drifmar_log.txt")); };
    // Posts the command and returns before the bottle is sent, so the result has to be awaited in
    // the step's condition.
    auto send = [&](const std::u16string& script) {
        SetWindowTextW(run.Main().SendPanel().SendBox().Handle(), dm::Wide(script));
        run.Main().SendPanel().ChannelBox().Select(0);
        PostMessageW(run.Window(), WM_COMMAND, CMD_SEND, 0);
    };
    run.WaitFor(
        "joined", [&] { return Joined(run); }, kConnectMs);
    // The loop only queues steps; they run later, inside Run(). For that reason the lambdas take
    // `f` and `after` by value: references to the loop's locals would be dead by then.
    for (size_t i = 0; i < faults.size(); ++i) {
        // A copy for the lambdas below, which capture it by value once more.
        const Fault f = faults[i];
        const std::u16string after =
            u"\\h\\s[0]つぎのボトル" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u"\\e";
        run.Then(
               std::string("fault ") + f.spec,
               [&, f] {
                   // Noted before the fault is set, so that the box and any lost entry are counted
                   // to this fault and not to the one before.
                   step = prompt.boxes.size();
                   entriesBefore = entries();
                   EXPECT_EQ(AdminCommand(ports.admin, std::string("fault ") + f.spec).substr(0, 2), "OK") << f.spec;
                   if (f.stream) {
                       PostMessageW(run.Window(), WM_COMMAND, CMD_CONNECT, 0);  // disconnect (no box)
                       PostMessageW(run.Window(), WM_COMMAND, CMD_CONNECT, 0);  // and meet the fault
                   } else {
                       send(u"\\h\\s[0]失敗するボトル\\e");
                   }
               },
               [&] {
                   // The send confirmation also passes through the prompt, so counting boxes would
                   // not do. Only the caption ドリフマ marks the box of an error.
                   for (size_t b = step; b < prompt.boxes.size(); ++b)
                       if (prompt.boxes[b].caption == u"ドリフマ") return true;
                   return false;
               },
               40000)
            .Then(std::string("look after ") + f.spec,
                  [&, f] {
                      // The first box of the fault (an NG without a message is also refused as a
                      // reply: the server's error is followed by the lost exchange's box).
                      std::u16string text;
                      // The loop ends as soon as a text is found, so it is the first box that is
                      // compared even when the fault brought two.
                      for (size_t b = step; b < prompt.boxes.size() && text.empty(); ++b)
                          if (prompt.boxes[b].caption == u"ドリフマ") text = prompt.boxes[b].text;
                      if (text.rfind(f.box, 0) != 0)
                          problems.push_back(std::string(f.spec) + ": another box: " + dm::Utf16ToSjis(text));
                      if (logText().find(f.source) == std::string::npos)
                          problems.push_back(std::string(f.spec) + ": no line " + f.source);
                      // Only a shorter log is a problem. It may well have grown, since bottles and
                      // echoes can arrive while the fault plays out.
                      if (entries() < entriesBefore) problems.push_back(std::string(f.spec) + ": entries lost");
                      // The connect command switches: it disconnects a connected client and
                      // connects a disconnected one. Disconnecting directly first makes sure that
                      // the posted command connects. After an HTTP fault that left the client able
                      // to send, nothing is done, and the wait that follows passes at once.
                      if (f.stream || !run.Main().Client()->Can(kCanSend)) {
                          run.Main().Client()->Disconnect();
                          PostMessageW(run.Window(), WM_COMMAND, CMD_CONNECT, 0);
                      }
                  })
            .WaitFor(
                std::string("joined after ") + f.spec, [&] { return Joined(run); }, kConnectMs)
            .Then(
                std::string("a bottle after ") + f.spec, [&, after] { send(after); },
                [&, after] { return EntryWithScript(after) != nullptr; }, 10000);
    }
    // A server that stops reading: the exchange stays open without a box until the user
    // disconnects; then the client connects and sends as before.
    run.Then(
           "a stalled server",
           [&] {
               step = prompt.boxes.size();
               EXPECT_EQ(AdminCommand(ports.admin, "fault http-stop-reading").substr(0, 2), "OK");
               send(u"\\h\\s[0]止まったサーバー\\e");
           },
           [&] { return run.Main().Client()->Connection().HttpOpen(); })
        .Then("wait", [] { PumpFor(1500); })
        .Then(
            "disconnect",
            [&] {
                // Looks after 1.5 seconds of waiting whether the exchange is still open. Then the
                // connect command, which disconnects in this state, ends it the way a user would.
                if (!run.Main().Client()->Connection().HttpOpen())
                    problems.push_back("stalled: the exchange ended by itself");
                PostMessageW(run.Window(), WM_COMMAND, CMD_CONNECT, 0);
            },
            [&] { return run.Main().Client()->Can(kCanConnect); })
        .Then(
            "connect again",
            [&] {
                // Checked only now, so it covers the wait as well as the disconnecting: neither
                // may have shown an error.
                for (size_t b = step; b < prompt.boxes.size(); ++b)
                    if (prompt.boxes[b].caption == u"ドリフマ") problems.push_back("stalled: a box");
                PostMessageW(run.Window(), WM_COMMAND, CMD_CONNECT, 0);
            },
            [&] { return Joined(run); }, kConnectMs)
        .Then(
            "a bottle after the stall", [&] { send(u"\\h\\s[0]また動く\\e"); },
            [&] { return EntryWithScript(u"\\h\\s[0]また動く\\e") != nullptr; }, 10000);
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    for (const std::string& p : problems) ADD_FAILURE() << p;
}

// A bottle the server refuses, or that never reaches it, leaves no trace but the box: no line
// in Sent_log.txt, no echo in the log, and the user's text still in the send box. A bottle it
// takes gets both once the server's OK has come, not before.
TEST_F(ServerFlows, ARefusedSendLeavesNoTraceButTheBox) {
    Settings();
    CSCRIPTEDRUN run;
    // Each refusal has a script of its own, so a line or an echo found later can be put down to
    // the right fault. The pointer refers to a string literal, which stays valid in the copies the
    // steps keep.
    struct Refusal {
        const char* fault;
        const char16_t* script;
    };
    const std::vector<Refusal> refusals = {
        {"http-ng=メンテナンス中", u"\\h\\s[0]断られるボトル\\e"},
        {"http-ng-bare", u"\\h\\s[0]理由なしで断られる\\e"},
        {"http-status=500", u"\\h\\s[0]サーバーが壊れている\\e"},
        {"http-close-after=30", u"\\h\\s[0]途中で切れる\\e"},
    };
    const std::u16string accepted = u"\\h\\s[0]受け取られるボトル\\e";
    std::vector<std::string> problems;
    size_t step = 0;
    // They start as true, the wrong answer, so that the checks at the end fail if the step that
    // sets them was not reached.
    bool fileBeforeOk = true, echoBeforeOk = true;
    std::string sentLog;
    auto sentLogText = [&] { return ReadFileBytes(folder.File(L"Sent_log.txt")); };
    auto echoed = [](const std::u16string& script) {
        for (CLOGENTRY* e = LogList_Newest(); e; e = e->older)
            if ((e->flags & LOGF_LOCALECHO) && e->Script() == script) return true;
        return false;
    };
    // Sends the command and does not post it: SendMessageW returns only when the window has
    // handled it. The last step relies on this to look at the log and the file straight after the
    // send.
    auto send = [&](const std::u16string& script) {
        SetWindowTextW(run.Main().SendPanel().SendBox().Handle(), dm::Wide(script));
        run.Main().SendPanel().ChannelBox().Select(0);
        SendMessageW(run.Window(), WM_COMMAND, CMD_SEND, 0);
    };
    run.WaitFor(
        "joined", [&] { return Joined(run); }, kConnectMs);
    for (const Refusal& r : refusals) {
        run.Then(
               std::string("send against ") + r.fault,
               [&, r] {
                   step = prompt.boxes.size();
                   EXPECT_EQ(AdminCommand(ports.admin, std::string("fault ") + r.fault).substr(0, 2), "OK") << r.fault;
                   send(r.script);
               },
               [&] {
                   for (size_t b = step; b < prompt.boxes.size(); ++b)
                       if (prompt.boxes[b].caption == u"ドリフマ") return true;
                   return false;
               },
               20000)
            .Then("settle", [] { PumpFor(300); })
            .Then(std::string("look after ") + r.fault,
                  [&, r] {
                      // Sent_log.txt holds Shift-JIS, so the script is converted before it is
                      // searched for in the raw bytes.
                      if (sentLogText().find(dm::Utf16ToSjis(r.script)) != std::string::npos)
                          problems.push_back(std::string(r.fault) + ": a line in Sent_log.txt");
                      if (echoed(r.script)) problems.push_back(std::string(r.fault) + ": an echo in the log");
                      std::wstring box = WindowText(run.Main().SendPanel().SendBox().Handle());
                      // The script is a bare pointer, so its end is found with char_traits. The
                      // whole box must match, which also rules out the text having been replaced
                      // by the starting script.
                      if (box != std::wstring(r.script, r.script + std::char_traits<char16_t>::length(r.script)))
                          problems.push_back(std::string(r.fault) + ": the send box lost the text");
                      // Some faults cost the connection and others only the one bottle. The client
                      // is disconnected and connected again only in the first case, so the next
                      // refusal starts from a joined client either way.
                      if (!run.Main().Client()->Can(kCanSend)) {
                          run.Main().Client()->Disconnect();
                          PostMessageW(run.Window(), WM_COMMAND, CMD_CONNECT, 0);
                      }
                  })
            .WaitFor(
                std::string("joined after ") + r.fault, [&] { return Joined(run); }, kConnectMs);
    }
    run.Then(
           "a bottle the server takes, its OK held back",
           [&] {
               EXPECT_EQ(AdminCommand(ports.admin, "fault http-delay=1000").substr(0, 2), "OK");
               send(accepted);
               // The command has been handled but its OK is held back for a second, and no step
               // has pumped messages since. A line or an echo found at this point would have been
               // written without waiting for the server.
               fileBeforeOk = sentLogText().find(dm::Utf16ToSjis(accepted)) != std::string::npos;
               echoBeforeOk = echoed(accepted);
           },
           [&] { return echoed(accepted) && EntryWithScript(accepted) != nullptr; }, 10000)
        .Then("read the sent log", [&] { sentLog = sentLogText(); });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    for (const std::string& p : problems) ADD_FAILURE() << p;
    EXPECT_FALSE(fileBeforeOk) << "no line before the server's OK";
    EXPECT_FALSE(echoBeforeOk) << "no echo before the server's OK";
    const std::u16string lines = dm::SjisToUtf16(sentLog);
    // One line for the whole test: none from the four refused bottles and one from the accepted
    // one. It is an assertion that stops, because the checks below look inside that line.
    ASSERT_EQ(std::count(lines.begin(), lines.end(), u'\n'), 1) << "one line: the bottle the server took";
    EXPECT_NE(lines.find(u",(CH推奨),"), std::u16string::npos) << "the channel, the ghost box's text, the time";
    EXPECT_NE(lines.find(u"," + accepted + u"\r\n"), std::u16string::npos);
}

// A second send while the first bottle waits for the server's OK (a posted "送信", the
// server slow to answer) is refused as busy: its box, and nothing of it written; the first
// bottle, which the server takes, still gets its echo and its line in Sent_log.txt.
TEST_F(ServerFlows, ASendRefusedWhileAnEarlierOneWaitsKeepsTheEarlierOnesEchoAndLine) {
    Settings();
    CSCRIPTEDRUN run;
    const std::u16string first = u"\\h\\s[0]先に送ったボトル\\e", second = u"\\h\\s[0]待てずに送ったボトル\\e";
    size_t boxesBefore = 0;
    std::vector<std::u16string> boxes;
    std::string sentLog;
    // `secondEchoed` starts as true and the others as false, each the opposite of what is
    // expected, so steps that did not run cannot pass for a success.
    bool firstEchoed = false, secondEchoed = true, secondInBox = false;
    auto echoed = [](const std::u16string& script) {
        for (CLOGENTRY* e = LogList_Newest(); e; e = e->older)
            if ((e->flags & LOGF_LOCALECHO) && e->Script() == script) return true;
        return false;
    };
    auto setText = [&](const std::u16string& script) {
        SetWindowTextW(run.Main().SendPanel().SendBox().Handle(), dm::Wide(script));
        run.Main().SendPanel().ChannelBox().Select(0);
    };
    run.WaitFor(
           "joined", [&] { return Joined(run); }, kConnectMs)
        .Then(
            "send, the OK held back, and send again at once",
            [&] {
                EXPECT_EQ(AdminCommand(ports.admin, "fault http-delay=1500").substr(0, 2), "OK");
                boxesBefore = prompt.boxes.size();
                setText(first);
                // Sent and not posted, so the first exchange is already open when this returns;
                // the next line checks that. Only then can the second command meet a busy client.
                SendMessageW(run.Window(), WM_COMMAND, CMD_SEND, 0);
                EXPECT_TRUE(run.Main().Client()->Connection().HttpOpen()) << "the first bottle waits for its OK";
                // The text is changed while the first bottle is under way. The echo and the sent
                // log line of the first one must therefore come from what was sent, not from what
                // the box holds when the OK arrives.
                setText(second);
                PostMessageW(run.Window(), WM_COMMAND, CMD_SEND, 0);
            },
            [&] {
                for (size_t b = boxesBefore; b < prompt.boxes.size(); ++b)
                    if (prompt.boxes[b].caption == u"ドリフマ") return true;
                return false;
            })
        .Then(
            "the first bottle's OK",
            [&] {
                for (size_t b = boxesBefore; b < prompt.boxes.size(); ++b)
                    if (prompt.boxes[b].caption == u"ドリフマ") boxes.push_back(prompt.boxes[b].text);
                // Read as soon as the refusal's box has been seen, before the wait for the first
                // bottle's OK, so it shows what the refusal itself did to the text.
                secondInBox =
                    WindowText(run.Main().SendPanel().SendBox().Handle()) == std::wstring(second.begin(), second.end());
            },
            [&] { return echoed(first) && EntryWithScript(first) != nullptr; }, 10000)
        .Then("look", [&] {
            // A little more time for a wrong echo or line of the second bottle to turn up before
            // the log is read.
            PumpFor(300);
            firstEchoed = echoed(first);
            secondEchoed = echoed(second);
            sentLog = ReadFileBytes(folder.File(L"Sent_log.txt"));
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    ASSERT_EQ(boxes.size(), 1u) << "one box titled ドリフマ (the confirmations are answered OK)";
    EXPECT_EQ(boxes[0], u"送信に失敗しました。\r\nCode: 0x00000102") << "the second send is refused as busy";
    EXPECT_TRUE(secondInBox) << "the refused bottle's text stays in the send box";
    EXPECT_TRUE(firstEchoed) << "the bottle the server took is echoed";
    EXPECT_FALSE(secondEchoed);
    const std::u16string lines = dm::SjisToUtf16(sentLog);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u'\n'), 1) << "one line: the bottle the server took";
    EXPECT_NE(lines.find(u"," + first + u"\r\n"), std::u16string::npos);
    EXPECT_EQ(lines.find(second), std::u16string::npos);
}

// The server stores a bottle and its connection is cut before the answer (a proxy in front of a
// node that hung, say): the program sends it once more under its name once the stream is up, and
// the user sees it go out once: one bottle on the stream and in the log, one echo, one line of
// the sent log, and no box.
TEST_F(ServerFlows, ABottleWhoseAnswerWasCutIsSentAgainAndArrivesOnce) {
    Settings();
    CSCRIPTEDRUN run;
    const std::u16string script = u"\\h\\s[0]答えが切れたボトル\\e";
    size_t boxesBefore = 0;
    std::string sentLog, diagnostics;
    // -1 means not counted. The step sets both to 0 before it goes through the log, so a run that
    // ends early is not taken for one without bottles.
    int onStream = -1, echoes = -1;
    run.WaitFor(
           "joined", [&] { return Joined(run); }, kConnectMs)
        .Then(
            "send, the answer cut after the bottle is stored",
            [&] {
                EXPECT_EQ(AdminCommand(ports.admin, "fault http-close-after=0").substr(0, 2), "OK");
                boxesBefore = prompt.boxes.size();
                SetWindowTextW(run.Main().SendPanel().SendBox().Handle(), dm::Wide(script));
                run.Main().SendPanel().ChannelBox().Select(0);
                PostMessageW(run.Window(), WM_COMMAND, CMD_SEND, 0);
            },
            [&] {
                // Waits for the echo, which is written once the server's OK has come. As the first
                // answer was cut, it can only follow the OK to the second sending.
                for (CLOGENTRY* e = LogList_Newest(); e; e = e->older)
                    if ((e->flags & LOGF_LOCALECHO) && e->Script() == script) return true;
                return false;
            },
            10000)
        .Then("look a moment later", [&] {
            PumpFor(1500);  // a second copy would have come by now
            onStream = echoes = 0;
            for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) {
                if (e->Script() != script) continue;
                // Broadcast copies and echoes are counted apart, as one bottle rightly leaves one
                // of each. A second broadcast copy would mean that the server had taken the
                // repeated bottle for a new one.
                if (e->flags & LOGF_BROADCAST) ++onStream;
                if (e->flags & LOGF_LOCALECHO) ++echoes;
            }
            sentLog = ReadFileBytes(folder.File(L"Sent_log.txt"));
            diagnostics = ReadFileBytes(folder.File(L"Drifmar_log.txt"));
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    for (size_t b = boxesBefore; b < prompt.boxes.size(); ++b)
        EXPECT_NE(prompt.boxes[b].caption, u"ドリフマ") << "the lost answer was told in a box";
    EXPECT_EQ(onStream, 1) << "the bottle came back from the server other than once";
    EXPECT_EQ(echoes, 1);
    const std::u16string lines = dm::SjisToUtf16(sentLog);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u'\n'), 1) << "one line in the sent log";
    // Shows that the answer really was lost and the bottle repeated. Without this check the test
    // would also pass if the first answer had simply come through.
    EXPECT_NE(diagnostics.find("CBIC_SLPPCLIENT.Request_sendBroadcast(unanswered, sent again)"), std::string::npos)
        << diagnostics;
}

// A script with characters Shift-JIS cannot carry, sent after "はい": the bottle comes back
// with them as "?", and the echo and the sent log carry it as the server has it.
TEST_F(ServerFlows, ABottleSentWithItsUnsendableCharactersReplacedComesBackAsTheServerHasIt) {
    // Says yes to a question with yes and no, and OK to the rest, and keeps the texts in the order
    // shown. The style is masked before comparing, so other bits in it, such as an icon, do not
    // matter.
    struct YesThenOk : dm::IUserPrompt {
        int MessageBox(void*, const std::u16string& text, const std::u16string&, unsigned style) override {
            texts.push_back(text);
            return (style & dm::kMbYesNo) == dm::kMbYesNo ? dm::kIdYes : dm::kIdOk;
        }
        std::vector<std::u16string> texts;
    } answers;
    Settings();
    CSCRIPTEDRUN run;
    // Each character that cannot be sent becomes one "?": the é of café, and the emoji too,
    // although it takes two units in UTF-16.
    const std::u16string written = u"\\h\\s[0]café 😀 です\\e", sent = u"\\h\\s[0]caf? ? です\\e";
    bool echoed = false;
    std::string sentLog;
    run.WaitFor(
           "joined", [&] { return Joined(run); }, kConnectMs)
        .Then(
            "send it",
            [&] {
                // Put in place only for the send, so joining still goes through the fixture's
                // prompt.
                dm::SetPrompt(&answers);
                SetWindowTextW(run.Main().SendPanel().SendBox().Handle(), dm::Wide(written));
                run.Main().SendPanel().ChannelBox().Select(0);
                PostMessageW(run.Window(), WM_COMMAND, CMD_SEND, 0);
            },
            [&] {
                // Looks for the replaced script, not the one typed. An echo with the original
                // characters would not be found, and the step would run out of time.
                for (CLOGENTRY* e = LogList_Newest(); e; e = e->older)
                    if ((e->flags & LOGF_LOCALECHO) && e->Script() == sent) echoed = true;
                return echoed && EntryWithScript(sent) != nullptr;
            },
            10000)
        .Then("read", [&] {
            sentLog = ReadFileBytes(folder.File(L"Sent_log.txt"));
            // Hands the prompt back to the fixture's own before `answers` goes out of scope at the
            // end of the test.
            dm::SetPrompt(&prompt);
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    // Guards the two lines below, which index the list. The order matters as well: the question
    // about the characters comes before the confirmation of the send.
    ASSERT_GE(answers.texts.size(), 2u);
    EXPECT_EQ(answers.texts[0].rfind(u"次の文字はボトルで送れません。", 0), 0u);
    EXPECT_EQ(answers.texts[1].rfind(u"このメッセージを送信します。", 0), 0u);
    EXPECT_TRUE(echoed) << "the echo carries the script as sent";
    EXPECT_NE(dm::SjisToUtf16(sentLog).find(u"," + sent + u"\r\n"), std::u16string::npos);
}

// A server whose replies end their lines in CR LF: the first start takes its user id, joins
// its channels, and a bottle the user sends is taken as the server's OK says (the send box
// cleared, the echo in the log, its line in Sent_log.txt), without a box. Such an OK once did
// nothing at all: the values kept their CR, so no command of the reply was recognised.
TEST_F(ServerFlows, RepliesWithCrLfLineEndsAreReadAsTheServerMeantThem) {
    // Declared before the run, so it is destroyed after it and goes on answering until the program
    // has finished.
    CCRLFRELAY relay(ports.http);
    // The relay gets its port in Start, so this has to come before the settings are written. Only
    // the HTTP port is led through it; the stream and KEEP ports are the server's own.
    ASSERT_TRUE(relay.Start());
    std::string lines = "SLPP.Host = \"127.0.0.1\"\r\nSLPP.HttpPort = " + std::to_string(relay.port()) +
                        "\r\nSLPP.StreamPort = " + std::to_string(ports.stream) +
                        "\r\nKEEP.Host = \"127.0.0.1\"\r\nKEEP.Port = " + std::to_string(ports.keep) +
                        "\r\nWndMain.Property = " + std::to_string(0x1757) + "\r\n";
    WriteFileBytes(folder.File(L"Drifmar_cfg.txt"), lines);
    CSCRIPTEDRUN run;
    const std::u16string script = u"\\h\\s[0]改行コードの違うサーバーへ\\e";
    std::size_t boxesBefore = 0;
    bool echoed = false;
    std::wstring sendBox;
    std::string sentLog, settings;
    run.WaitFor(
           "joined through the relay", [&] { return Joined(run); }, kConnectMs)
        .Then(
            "send a bottle",
            [&] {
                boxesBefore = prompt.boxes.size();
                SetWindowTextW(run.Main().SendPanel().SendBox().Handle(), dm::Wide(script));
                run.Main().SendPanel().ChannelBox().Select(0);
                PostMessageW(run.Window(), WM_COMMAND, CMD_SEND, 0);
            },
            [&] {
                // The echo and the stream copy prove different things: the echo that the OK was
                // understood through the relay, the broadcast copy that the server got the bottle
                // whole.
                for (CLOGENTRY* e = LogList_Newest(); e; e = e->older)
                    if ((e->flags & LOGF_LOCALECHO) && e->Script() == script) echoed = true;
                return echoed && EntryWithScript(script) != nullptr;
            },
            10000)
        .Then("look", [&] {
            PumpFor(200);
            sendBox = WindowText(run.Main().SendPanel().SendBox().Handle());
            sentLog = ReadFileBytes(folder.File(L"Sent_log.txt"));
            settings = ReadFileBytes(folder.File(L"Drifmar_cfg.txt"));
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    // A lower bound, since other requests may pass too. It makes sure that the exchanges went
    // through the relay and so carried CR LF replies.
    EXPECT_GE(relay.replies(), 4) << "getNewId, getChannels, setChannels and sendBroadcast went through the relay";
    EXPECT_TRUE(echoed) << "the echo waits for the server's OK";
    EXPECT_NE(dm::SjisToUtf16(sentLog).find(u"," + script + u"\r\n"), std::u16string::npos)
        << "no line in Sent_log.txt";
    EXPECT_NE(sendBox, std::wstring(script.begin(), script.end())) << "the send box was not cleared";
    // A value saved with its CR would stand in the file as the CR, the closing quote and then the
    // line's own CR LF. That sequence is what is searched for, so the file's normal line ends do
    // not match.
    EXPECT_EQ(settings.find("\r\"\r\n"), std::string::npos) << "the user id kept a CR";
    ASSERT_GE(prompt.boxes.size(), boxesBefore);
    // Checks only the boxes since the send, and prints the text of any error among them. The
    // confirmation has another caption and is passed over.
    for (std::size_t b = boxesBefore; b < prompt.boxes.size(); ++b)
        if (prompt.boxes[b].caption == u"ドリフマ") ADD_FAILURE() << dm::Utf16ToSjis(prompt.boxes[b].text);
}

}  // namespace
