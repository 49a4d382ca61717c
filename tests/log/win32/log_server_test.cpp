// Under Wine against our bottle server (run_with_server.sh starts it and names its ports in
// DM_BOTTLE_PORTS, "http,stream,keep,admin"): the server client object with the log panel and
// the dialogs of this folder. The channel dialog confirms itself (bit 0x200); bottles posted
// on the server arrive in the panel's rows; a vote for the selected row reaches the server and
// the row follows the server's count; a confirmed download dialog sends fetchLog with the
// period in the server's minutes (seen on the wire by a relay in front of the HTTP port), and
// the downloaded lines arrive in the download tab.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/ids/resource_ids.h"
#include "client/log/log_entry.h"
#include "client/log/win32/channel_dialog.h"
#include "client/log/win32/download_dialog.h"
#include "client/server/channel_list.h"
#include "client/server/slpp_client.h"
#include "client/server/win32/message_sink.h"
#include "common/ui/win32/timer_host.h"
#include "tests/log/win32/panel_fixture.h"
#include "tests/support/bottle_server_admin.h"
#include "tests/support/gui_support.h"
#include "tests/util/recording_prompt.h"

namespace {

// Sits in front of the server's HTTP port: each request is read whole, recorded and passed
// on, and the reply passed back until the server closes the connection.
class CRECORDINGRELAY {
public:
    explicit CRECORDINGRELAY(int serverPort) : serverPort_(serverPort) {
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        int length = sizeof at;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length);
        port_ = ntohs(at.sin_port);
        listen(listener_, 4);
        thread_ = std::thread([this] { Serve(); });
    }
    ~CRECORDINGRELAY() {
        stop_ = true;
        closesocket(listener_);
        thread_.join();
    }
    int Port() const { return port_; }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Serve() {
        while (!stop_) {
            SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            std::string request;
            char buffer[4096];
            std::size_t need = std::string::npos;
            while (need == std::string::npos || request.size() < need) {
                const int got = recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
                const std::size_t end = request.find("\r\n\r\n");
                if (end != std::string::npos && need == std::string::npos) {
                    const std::size_t at = request.find("Content-Length:");
                    need = end + 4 + (at < end ? std::strtoul(request.c_str() + at + 15, nullptr, 10) : 0);
                }
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            SOCKET server = ConnectLoopback(serverPort_);
            if (server != INVALID_SOCKET) {
                send(server, request.data(), static_cast<int>(request.size()), 0);
                int got;
                while ((got = recv(server, buffer, sizeof buffer, 0)) > 0) send(client, buffer, got, 0);
                closesocket(server);
            }
            shutdown(client, SD_BOTH);
            closesocket(client);
        }
    }
    int serverPort_;
    int port_ = 0;
    SOCKET listener_ = INVALID_SOCKET;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// The main window's intake: the context set around each call.
class CPANELINTAKE : public dm::ILogIntakeSink {
public:
    explicit CPANELINTAKE(LogIntakeContext& context) : context_(context) {}
    void LogIntake(const dm::INTAKEITEM& item) override {
        context_.owner = item.ownerText;
        context_.append = item.append;
        ::LogIntake(&context_, item.kind, item.date, item.channel, item.ghost, item.votes, item.agrees, item.script,
                    item.mid);
        context_.owner = nullptr;
        context_.append = 0;
    }
    void BeginLogBatch() override { context_.panel->BeginLoad(context_); }
    void EndLogBatch() override { context_.panel->EndLoad(context_); }

private:
    LogIntakeContext& context_;
};

class CNOBOX : public dm::ISendChannelBox {
public:
    void Refill() override {}
};

std::string BodyOf(const std::string& request) {
    const std::size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

class LogServerTest : public LogPanelTest {
protected:
    void SetUp() override {
        BOTTLESERVERPORTS ports;
        if (!ReadBottleServerPorts(ports)) {
            GTEST_SKIP() << "DM_BOTTLE_PORTS (http,stream,keep,admin) not set: run through run_with_server.sh";
        }
        http = ports.http;
        stream = ports.stream;
        keep = ports.keep;
        admin = ports.admin;
        WSADATA wsa;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
        LogPanelTest::SetUp();
        dm::SetClock(nullptr);  // the server's bottles come with today's time
        ChannelList_Clear();
    }
    void TearDown() override {
        if (!http) return;
        LogPanelTest::TearDown();
        ChannelList_Clear();
        WSACleanup();
    }
    int http = 0, stream = 0, keep = 0, admin = 0;
};

TEST_F(LogServerTest, BottlesVotesAndADownloadThroughTheDialog) {
    CRECORDINGRELAY relay(http);
    CCONFIGFILE& config = host->config;
    config.SetValue("SLPP.Host", CONFIGVALUE::Text("127.0.0.1", true));
    config.SetValue("SLPP.HttpPort", CONFIGVALUE::Int(relay.Port()));
    config.SetValue("SLPP.StreamPort", CONFIGVALUE::Int(stream));
    config.SetValue("KEEP.Host", CONFIGVALUE::Text("127.0.0.1", true));
    config.SetValue("KEEP.Port", CONFIGVALUE::Int(keep));
    config.SetValue("WndMain.Property", CONFIGVALUE::Int(5207 | kChannelDialogAcceptBit));
    CINSTALLEDPROMPT prompt;

    HWND main = window->Handle();
    CWIN32TIMERHOST<2> pollTimers(main);
    CWIN32TIMERHOST<3> keepTimers(main);
    CWIN32CLIENTMESSAGES messages(main);
    CPANELINTAKE intake(context);
    CCHANNELDIALOGRUNNER channelDialog(window.get(), config);
    CDOWNLOADDIALOGRUNNER downloadDialog(window.get(), config);
    CNOBOX box;
    dm::CLIENTCONTEXT client{};
    client.window = main;
    client.config = &config;
    client.pollTimers = &pollTimers;
    client.keepTimers = &keepTimers;
    client.messages = &messages;
    client.intake = &intake;
    client.channelDialog = &channelDialog;
    client.downloadDialog = &downloadDialog;
    client.sendChannelBox = &box;
    CBIC_SLPPCLIENT server;
    ASSERT_EQ(server.Attach(&client), 0);

    // Connecting: a user id, the stream, the channel list; the dialog confirms every channel.
    ASSERT_EQ(server.Connect(), 0);
    ASSERT_TRUE(PumpUntil(
        [&] {
            CCHANNEL* c = Channel_Find(u"テスト");
            return c && (c->flags & CHF_JOINED) && server.Can(kCanSend);
        },
        20000))
        << "boxes: " << prompt.boxes.size();

    // Bottles posted on the server come in over the stream, into the shown tab.
    ASSERT_EQ(AdminCommand(admin, "post テスト\t\\h\\s[0]一本目\\e").substr(0, 2), "OK");
    ASSERT_EQ(AdminCommand(admin, "post テスト\t\\h\\s[0]二本目\\e").substr(0, 2), "OK");
    ASSERT_TRUE(PumpUntil([&] { return panel->List().RowCount() == 2; }, 10000));
    EXPECT_EQ(panel->TabText(panel->SelectedTab()), u"カレント");
    EXPECT_EQ(Cell(0, 5), L"\\h\\s[0]二本目\\e");
    EXPECT_EQ(Cell(1, 5), L"\\h\\s[0]一本目\\e");

    // A vote for the selected row, as the main window's vote command sends it; the server's
    // count comes back over the stream and the row shows it.
    ClickAt(RowPoint(1));
    ASSERT_TRUE(PumpUntil([&] { return panel->SelectedEntry() != nullptr; }, 2000));
    CLOGENTRY* voted = panel->SelectedEntry();
    ASSERT_TRUE(voted->flags & LOGF_VOTABLE);
    const std::u16string mid(voted->Mid());
    ASSERT_EQ(server.Request_voteMessage(mid.c_str(), u"Vote", nullptr), 0);
    ASSERT_TRUE(PumpUntil([&] { return Cell(1, 3) == L"1"; }, 10000)) << "the row follows the server's push";
    EXPECT_EQ(std::u16string(voted->Votes()), u"1");
    PumpUntil([&] { return server.Can(kCanDownloadLog); }, 5000);

    // The download dialog confirmed at once: one hour, which our server counts as 60 minutes.
    AfterDelay(400, [] {
        if (HWND d = FindWindowW(nullptr, L"ﾛｸﾞﾀﾞｳﾝﾛｰﾄﾞ")) ClickAt(CentreOf(GetDlgItem(d, IDOK)));
    });
    ASSERT_EQ(server.Request_fetchLog(), 0);
    int downloadTab = -1;
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (int i = 0; i < panel->TabCount(); ++i) {
                if (panel->TabText(i).rfind(u"ﾀﾞｳﾝﾛｰﾄﾞ - ", 0) == 0) downloadTab = i;
            }
            return downloadTab >= 0 && server.Can(kCanDownloadLog);
        },
        10000));
    std::vector<std::string> fetches;
    for (const std::string& r : relay.Requests()) {
        if (r.rfind("POST /fetchlog.cgi ", 0) == 0) fetches.push_back(BodyOf(r));
    }
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0], "sort=time&recent=60");
    EXPECT_EQ(downloadTab, panel->TabCount() - 1) << "a download's tab goes to the end";
    // It is shown once its bottles are in, although another tab was on show.
    ASSERT_TRUE(PumpUntil(
        [&] { return panel->CurrentTab() == panel->TabRecord(downloadTab) && panel->List().RowCount() == 2; }, 5000))
        << "the download's tab was never shown";
    EXPECT_EQ(panel->SelectedTab(), downloadTab);
    panel->SelectTab(downloadTab);
    panel->ShowTab();
    ASSERT_EQ(panel->List().RowCount(), 2);
    std::vector<std::wstring> scripts{Cell(0, 5), Cell(1, 5)};
    std::sort(scripts.begin(), scripts.end());
    EXPECT_EQ(scripts, (std::vector<std::wstring>{L"\\h\\s[0]一本目\\e", L"\\h\\s[0]二本目\\e"}));
    EXPECT_TRUE(panel->RowEntry(0)->flags & LOGF_DOWNLOAD);

    // A day: 1440 minutes.
    AfterDelay(400, [] {
        HWND d = FindWindowW(nullptr, L"ﾛｸﾞﾀﾞｳﾝﾛｰﾄﾞ");
        if (!d) return;
        SetFocus(GetDlgItem(d, IDC_PERIOD_UNIT));
        PressKey(VK_DOWN);  // "日"
        PumpFor(100);
        ClickAt(CentreOf(GetDlgItem(d, IDOK)));
    });
    ASSERT_EQ(server.Request_fetchLog(), 0);
    ASSERT_TRUE(PumpUntil(
        [&] {
            int n = 0;
            for (const std::string& r : relay.Requests()) n += r.rfind("POST /fetchlog.cgi ", 0) == 0;
            return n == 2 && server.Can(kCanDownloadLog);
        },
        10000));
    fetches.clear();
    for (const std::string& r : relay.Requests()) {
        if (r.rfind("POST /fetchlog.cgi ", 0) == 0) fetches.push_back(BodyOf(r));
    }
    EXPECT_EQ(fetches[1], "sort=time&recent=1440");
    EXPECT_TRUE(prompt.boxes.empty()) << (prompt.boxes.empty() ? "" : "a box was shown");

    server.Disconnect();
    server.Detach();
}

}  // namespace
