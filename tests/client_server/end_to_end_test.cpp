// The client object against the project's bottle server on loopback: the whole connection
// from a new user id to a downloaded log, and every fault the server can inject.
#include "tests/client_server/bottle_server_process.h"
#include "tests/client_server/client_fixture.h"

using namespace testing_cs;

namespace {

// These tests run a real client against a bottle-server process on loopback and check what the
// user and the other windows would see. The fixture starts the server, writes its ports into the
// configuration and only then attaches the client, because the client connects to what the
// configuration says. A test sets a fault through the server's admin channel before the exchange
// that should suffer it, starts a request, and pumps the connection until a condition holds.
// Results are read from the fakes of the base fixture: received records, message boxes, dialog
// runs, the configuration and the diagnostic log.
const char16_t kTestChannel[] = u"テスト";

class EndToEnd : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
#ifdef DM_BOTTLE_SERVER
        server = std::make_unique<BottleServerProcess>(DM_BOTTLE_SERVER);
#else
        server = std::make_unique<BottleServerProcess>("");
#endif
        // GTEST_SKIP returns from SetUp here, so the client is not attached and the test body does
        // not run.
        if (!server->Available()) GTEST_SKIP() << "bottle-server was not built in this tree";
        ASSERT_TRUE(server->Start(folder)) << ReadFile(folder + "server.log");
        config->SetValue("SLPP.HttpPort", CONFIGVALUE::Int(server->HttpPort()));
        config->SetValue("SLPP.StreamPort", CONFIGVALUE::Int(server->StreamPort()));
        config->SetValue("KEEP.Port", CONFIGVALUE::Int(server->KeepPort()));
        // Only one of the offered channels is chosen, so a later join without the dialog can be
        // told apart from one that takes everything.
        channelDialog.chooseAll = false;
        channelDialog.choose = {kTestChannel};
        AttachClient();
    }
    // The client goes first, while its server is still up. In the other order it could take the
    // stopping server for a lost connection and start its outage handling during teardown.
    void TearDown() override {
        client.reset();
        if (server) server->Stop();
        ClientFixture::TearDown();
    }
    // The flag alone is not enough. While the HTTP exchange that joined the channel is still open,
    // the next request would be refused as busy (0x102), so the join counts as finished only when
    // HTTP is closed as well.
    bool Joined() {
        CCHANNEL* c = Channel_Find(kTestChannel);
        return c && (c->flags & CHF_JOINED) && !client->Connection().HttpOpen();
    }
    // Connect only starts the work; the pump carries it through to the joined channel. A failed
    // ASSERT in here leaves this helper, not the test that called it.
    void ConnectAndJoin() {
        ASSERT_EQ(0, client->Connect());
        ASSERT_TRUE(Pump([&] { return Joined(); })) << ReadFile(folder + "server.log");
    }
    // Gives the first record of the kind since the test began, so an older record hides a newer
    // one. The pointer leads into intake.items; copy the record if it is needed after more
    // pumping.
    const IntakeRecord* Find(const std::string& kind) {
        for (auto& i : intake.items)
            if (i.kind == kind) return &i;
        return nullptr;
    }
    // The first line of the boxes of a lost connection, with the port the client used.
    std::string HttpLost() { return "サーバー(PORT " + std::to_string(server->HttpPort()) + ")から切断されました"; }
    std::string StreamLost() { return "サーバー(PORT " + std::to_string(server->StreamPort()) + ")から切断されました"; }
    std::unique_ptr<BottleServerProcess> server;
};

}  // namespace

TEST_F(EndToEnd, NewUserSendsVotesDownloadsAndDisconnects) {
    ConnectAndJoin();
    EXPECT_TRUE(config->Has("SLPP.LUID"));
    // The new id must reach the file on disk, not just the configuration in memory, or the next
    // start would ask for another one.
    EXPECT_NE(std::string::npos, ReadFile(folder + "Drifmar_cfg.txt").find("SLPP.LUID = \""));
    EXPECT_EQ(1, channelDialog.runs);
    EXPECT_EQ(4, channelDialog.channelsSeen);
    EXPECT_TRUE(client->KeepAlive().Socket().Sending());

    ASSERT_EQ(0, client->Request_sendBroadcast(kTestChannel, u"さくら", u"\\h\\s[0]こんにちは\\e"));
    ASSERT_TRUE(Pump([&] { return Find("$broadcastMessage") != nullptr; }));
    // A copy, because the vote and the log download below add records while these values are still
    // compared.
    const IntakeRecord bottle = *Find("$broadcastMessage");
    EXPECT_EQ("テスト", bottle.channel);
    EXPECT_EQ("さくら", bottle.ghost);
    EXPECT_EQ("\\h\\s[0]こんにちは\\e", bottle.script);
    // The bottle comes back over the stream, which can happen before the HTTP reply has ended. The
    // vote needs a free HTTP connection, so both ends are waited for.
    ASSERT_TRUE(Pump([&] { return !client->Connection().HttpOpen(); }));
    EXPECT_EQ((std::vector<unsigned>{40016}), messages.commands);

    // Widens byte by byte, which is right only while the message id is plain ASCII.
    std::u16string mid(bottle.mid.begin(), bottle.mid.end());
    ASSERT_EQ(0, client->Request_voteMessage(mid.c_str(), u"Vote", nullptr));
    ASSERT_TRUE(Pump([&] { return Find("$forceBroadcastInfomation") != nullptr; }));
    EXPECT_EQ("1", Find("$forceBroadcastInfomation")->votes);
    EXPECT_EQ(bottle.mid, Find("$forceBroadcastInfomation")->mid);
    ASSERT_TRUE(Pump([&] { return !client->Connection().HttpOpen(); }));

    downloadDialog.choice.recent = 60;
    ASSERT_EQ(0, client->Request_fetchLog());
    ASSERT_TRUE(Pump([&] { return Find(":DOWNLOAD") != nullptr; }));
    // The log must give back the bottle that was sent, with the vote cast above already counted in
    // it.
    EXPECT_EQ(bottle.script, Find(":DOWNLOAD")->script);
    EXPECT_EQ(bottle.mid, Find(":DOWNLOAD")->mid);
    EXPECT_EQ("1", Find(":DOWNLOAD")->votes);
    ASSERT_TRUE(Pump([&] { return !client->Connection().HttpOpen(); }));

    // The streamed text is evaluated only when the expectation fails, so BoxText(0) is not asked
    // for a box when there is none.
    EXPECT_TRUE(prompt.boxes.empty()) << BoxText(0);
    EXPECT_EQ(0, client->Disconnect());
    EXPECT_TRUE(client->Can(kCanConnect));
    EXPECT_TRUE(prompt.boxes.empty());
    EXPECT_EQ(nullptr, Channel_First());
}

// Without a stored user id the first exchange is getNewId over HTTP, so that is where each fault
// strikes. The low half of the ErrorCode is the reason: 0x0194 is status 404, 0x01F4 is 500,
// 0x0107 a reply that can't be parsed and 0x0120 a reply that was refused. A reply with an error
// message gives a box with the server's text instead; the bare one gives that box with an empty
// message and then the 0x0120 box.
TEST_F(EndToEnd, HttpFaultsEndTheExchangeWithTheirReason) {
    struct Case {
        const char* fault;
        std::vector<std::string> boxes;  // what the user sees, in order
    } cases[] = {
        {"http-status=404", {HttpLost() + "\r\n\r\nErrorCode: 0x00170194"}},
        {"http-status=500", {HttpLost() + "\r\n\r\nErrorCode: 0x001701F4"}},
        {"http-malformed", {HttpLost() + "\r\n\r\nErrorCode: 0x00170107"}},
        {"http-close-after=20", {HttpLost() + "\r\n\r\nErrorCode: 0x00170107"}},
        {"http-ng=だめです",
         {"ボトルサーバーが次のエラーを返しました。\r\n\r\nCommand: getNewId\r\nMessage: だめです"}},
        {"http-ng-bare",
         {"ボトルサーバーが次のエラーを返しました。\r\n\r\nCommand: getNewId\r\nMessage: ",
          HttpLost() + "\r\n\r\nErrorCode: 0x00170120"}},
    };
    for (const Case& c : cases) {
        prompt.boxes.clear();
        ASSERT_EQ("OK", server->Admin(std::string("fault ") + c.fault)) << c.fault;
        ASSERT_EQ(0, client->Connect()) << c.fault;
        ASSERT_TRUE(Pump([&] { return client->Can(kCanConnect); })) << c.fault;
        // Has to be an ASSERT: the loop below reads one box for each expected one.
        ASSERT_EQ(c.boxes.size(), prompt.boxes.size()) << c.fault;
        for (std::size_t i = 0; i < c.boxes.size(); ++i) EXPECT_EQ(c.boxes[i], BoxText(i)) << c.fault;
        // A failed exchange must not leave an id behind. The next case also depends on it, since
        // with an id the client would skip getNewId and miss the fault.
        EXPECT_FALSE(config->Has("SLPP.LUID")) << c.fault;
    }
    // The client keeps running: the next connection without a fault works.
    ConnectAndJoin();
    EXPECT_NE(std::string::npos, DiagnosticLog().find("CBIC_SLPPCLIENT.RDP_Disconnect(HTTP): ErrorCode 0x00170194."));
}

// The first join stores a user id, so the later connections go straight to the stream, where the
// faults wait. A bad status gives 0x0120 whatever its number, unlike HTTP, where the status itself
// is the reason; a stream cut after 10 bytes gives 0x0110.
TEST_F(EndToEnd, StreamFaultsEndTheStreamWithTheirReason) {
    ConnectAndJoin();
    client->Disconnect();
    struct Case {
        const char* fault;
        std::string box;  // empty: the stream stays up
    } cases[] = {
        {"stream-status", StreamLost() + "\r\n\r\nErrorCode: 0x00140120"},
        {"stream-status=HTTP/1.0 403 Forbidden", StreamLost() + "\r\n\r\nErrorCode: 0x00140120"},
        {"stream-close-after=10", StreamLost() + "\r\n\r\nErrorCode: 0x00140110"},
        {"stream-malformed", ""},
    };
    for (const Case& c : cases) {
        prompt.boxes.clear();
        channelDialog.runs = 0;
        ASSERT_EQ("OK", server->Admin(std::string("fault ") + c.fault)) << c.fault;
        ASSERT_EQ(0, client->Connect()) << c.fault;
        if (!c.box.empty()) {
            ASSERT_TRUE(Pump([&] { return client->Can(kCanConnect); })) << c.fault;
            ASSERT_EQ(1u, prompt.boxes.size()) << c.fault;
            EXPECT_EQ(c.box, BoxText(0)) << c.fault;
            EXPECT_FALSE(client->KeepAlive().Socket().Sending()) << c.fault;
            EXPECT_EQ(nullptr, Channel_First()) << c.fault;
        } else {
            // The incomplete bottle is dropped silently; the connection goes on.
            ASSERT_TRUE(Pump([&] { return Joined(); })) << c.fault;
            EXPECT_TRUE(prompt.boxes.empty()) << c.fault;
            EXPECT_EQ(nullptr, Find("$broadcastMessage")) << c.fault;
            // This stream is still up, so it has to be closed before another Connect can start.
            client->Disconnect();
        }
    }
    ConnectAndJoin();
}

// The server stopped and started again: one box, the attempts while it is away fail
// silently, and the client is back on its channel without the dialog.
TEST_F(EndToEnd, ARestartedServerHasTheClientBackOnItsChannels) {
    FakeTimerHost reconnectTimers;
    // The client was attached in SetUp, so this works only as long as it looks up the timer host
    // through the context when it needs it.
    context.reconnectTimers = &reconnectTimers;
    // Locals are destroyed in reverse order, so this resets the client while reconnectTimers still
    // exists, also when an ASSERT ends the test early. The reset in TearDown would come too late
    // for that.
    struct Release {
        std::unique_ptr<CBIC_SLPPCLIENT>& client;
        ~Release() { client.reset(); }  // before the timers go
    } release{client};
    ConnectAndJoin();
    EXPECT_EQ(1, channelDialog.runs);
    server->Stop();
    ASSERT_TRUE(Pump([&] { return client->Reconnecting(); }));
    ASSERT_EQ(1u, prompt.boxes.size());
    EXPECT_EQ(StreamLost() + "\r\n\r\nErrorCode: 0x00140110", BoxText(0));
    // One Fire is one attempt. A refused attempt must arm the timer again, which the check at the
    // top of the next round proves.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_TRUE(reconnectTimers.Running(CBIC_SLPPCLIENT::kReconnectTimerId));
        reconnectTimers.Fire(CBIC_SLPPCLIENT::kReconnectTimerId);  // refused: the server is away
    }
    EXPECT_EQ(1u, prompt.boxes.size());
    // The configuration is not touched, so the client can only find the server again if it returns
    // on the same ports.
    ASSERT_TRUE(server->Restart(folder)) << ReadFile(folder + "server.log");
    reconnectTimers.Fire(CBIC_SLPPCLIENT::kReconnectTimerId);
    ASSERT_TRUE(Pump([&] { return Joined(); })) << DiagnosticLog();
    EXPECT_FALSE(client->Reconnecting());
    EXPECT_EQ(1, channelDialog.runs) << "back on the kept channel without the dialog";
    EXPECT_EQ(1u, prompt.boxes.size());
    // A bottle on the channel arrives again.
    ASSERT_EQ(0, client->Request_sendBroadcast(kTestChannel, nullptr, u"\\h\\s[0]again\\e"));
    ASSERT_TRUE(Pump([&] { return Find("$broadcastMessage") != nullptr; })) << ReadFile(folder + "server.log");
}

// Both faults leave an exchange that does not finish by itself. The loops call Poll for a fixed
// time, as there is no event to wait for; a Poll that blocked would hang the test. The client must
// refuse a second request with 0x102 and still let the user disconnect without a box.
TEST_F(EndToEnd, StuckServerLeavesTheClientResponsive) {
    ConnectAndJoin();
    ASSERT_EQ("OK", server->Admin("fault http-stop-reading"));
    ASSERT_EQ(0, client->Request_sendBroadcast(kTestChannel, nullptr, u"\\h\\e"));
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) client->Connection().Poll();
    EXPECT_FALSE(client->Can(kCanSend));  // busy: no second bottle
    EXPECT_EQ(0x102, client->Request_sendBroadcast(kTestChannel, nullptr, u"\\h\\e"));
    client->Disconnect();  // the user gives up: no box
    EXPECT_TRUE(prompt.boxes.empty());
    EXPECT_TRUE(client->Can(kCanConnect));

    // An endless block keeps arriving without growing past the bound; the user disconnects.
    ASSERT_EQ("OK", server->Admin("fault stream-endless"));
    ASSERT_EQ(0, client->Connect());
    until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until) client->Connection().Poll();
    EXPECT_TRUE(client->Connection().StreamOpen());
    client->Disconnect();
    EXPECT_TRUE(prompt.boxes.empty());
    ConnectAndJoin();
}

// Delays and silence are not errors: the client neither gives up nor shows a box, and only the
// user's Disconnect ends the wait.
TEST_F(EndToEnd, SlowAndSilentServersWaitWithoutFreezingOrBoxes) {
    auto pumpFor = [&](int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) client->Connection().Poll();
    };
    // A late reply is simply waited for.
    ASSERT_EQ("OK", server->Admin("fault http-delay=300"));
    ConnectAndJoin();
    client->Disconnect();
    // A stream that never reads the greeting: connected, nothing arrives, the user gives up.
    ASSERT_EQ("OK", server->Admin("fault stream-stop-reading"));
    ASSERT_EQ(0, client->Connect());
    pumpFor(300);
    EXPECT_TRUE(client->Connection().StreamOpen());
    // The one run is from the first join. The dialog follows the stream's greeting, which does not
    // come here.
    EXPECT_EQ(1, channelDialog.runs);  // no channel dialog for the silent stream
    client->Disconnect();
    // A late stream greeting is waited for too.
    ASSERT_EQ("OK", server->Admin("fault stream-delay=300"));
    ConnectAndJoin();
    // A reply that never ends keeps arriving until the user disconnects.
    ASSERT_EQ("OK", server->Admin("fault http-endless"));
    ASSERT_EQ(0, client->Request_sendBroadcast(kTestChannel, nullptr, u"\\h\\e"));
    pumpFor(300);
    EXPECT_TRUE(client->Connection().HttpOpen());
    client->Disconnect();
    EXPECT_TRUE(prompt.boxes.empty());
    EXPECT_TRUE(client->Can(kCanConnect));
}
