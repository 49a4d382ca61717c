// The client after an outage: the stream that was accepted and then lost comes back by itself
// with growing delays, one box for the whole outage, and joins the kept channels again without
// the dialog; the user's disconnect ends the attempts. Also the boxes' ports and the text of a
// first connection that never reached the server (the server dialog offered while that server
// never answered), and the kept channels themselves.
#include "client/server/channel_memory.h"
#include "tests/client_server/client_fixture.h"

using namespace testing_cs;

namespace {

std::vector<int> States(CBIC_SLPPCLIENT& c) {
    std::vector<int> s;
    for (int q = 1; q <= 5; ++q) s.push_back(c.QueryState(q));
    return s;
}
using V = std::vector<int>;

constexpr unsigned kTimer = CBIC_SLPPCLIENT::kReconnectTimerId;

class Reconnect : public ClientFixture {
protected:
    void SetUp() override {
        ClientFixture::SetUp();
        context.reconnectTimers = &reconnectTimers;
        config->SetValue("SLPP.LUID", CONFIGVALUE::Text("L", true));
    }
    std::string Port() { return std::to_string(stream.Port()); }
    // The stream accepted, the server's two channels offered and `chosen` joined.
    void Join(bool expectDialog) {
        ASSERT_TRUE(stream.AcceptClient());
        const std::size_t before = http.Requests().size();
        http.Queue(
            HttpReply("Command: getChannels\nResult: OK\nCount: 2\nCH1_name: talk\nCH1_count: 4\n"
                      "CH1_nopost: 0\nCH2_name: news\nCH2_nopost: 0\nCH2_count: 1\n"));
        http.Queue(HttpReply("Command: setChannels\nResult: OK\n"));
        const int runs = channelDialog.runs;
        stream.Send("HTTP/1.0 200 OK\r\nServer: test\r\n\r\n");
        ASSERT_TRUE(Pump([&] { return http.Requests().size() >= before + 2 && !client->Connection().HttpOpen(); }));
        EXPECT_EQ(runs + (expectDialog ? 1 : 0), channelDialog.runs);
        setChannels = BodyOf(http.Requests()[before + 1]);
    }
    FakeTimerHost reconnectTimers;
    std::string setChannels;
};

}  // namespace

TEST(ReconnectDelay, GrowsFromOneSecondToAMinuteAndTheJitterOnlyShortens) {
    struct Case {
        unsigned attempt;
        double jitter;
        unsigned ms;
    } cases[] = {
        {0, 0.0, 1000},  {0, 0.999, 751}, {1, 0.0, 2000},   {2, 0.0, 4000},     {5, 0.0, 32000},
        {6, 0.0, 60000}, {6, 0.5, 52500}, {40, 0.0, 60000}, {1000, 0.2, 57000}, {3, 7.0, 6002},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ms, CBIC_SLPPCLIENT::ReconnectDelay(c.attempt, c.jitter)) << c.attempt << " " << c.jitter;
}

TEST_F(Reconnect, ALostStreamComesBackWithOneBoxAndJoinsTheKeptChannels) {
    channelDialog.chooseAll = false;
    channelDialog.choose = {u"news"};
    AttachClient();
    ASSERT_EQ(0, client->Connect());
    Join(true);
    EXPECT_NE(std::string::npos, setChannels.find("Num%3a+1%0d%0aCh1%3a+news%0d%0a")) << setChannels;
    EXPECT_FALSE(reconnectTimers.Running(kTimer));

    // The server goes away: the designed box, with the port in use, once.
    stream.CloseClient();
    ASSERT_TRUE(Pump([&] { return !client->Connection().StreamOpen(); }));
    ASSERT_EQ(1u, prompt.boxes.size());
    EXPECT_EQ("サーバー(PORT " + Port() + ")から切断されました\r\n\r\nErrorCode: 0x00140110", BoxText(0));
    EXPECT_TRUE(client->Reconnecting());
    EXPECT_EQ((V{0, 1, 0, 1, 1}), States(*client)) << "connect is not offered: disconnect ends the attempts";
    ASSERT_TRUE(reconnectTimers.Running(kTimer));
    std::vector<unsigned> delays{reconnectTimers.Interval(kTimer)};

    // Two attempts that the server ends before accepting: no box, longer waits.
    for (int i = 0; i < 2; ++i) {
        reconnectTimers.Fire(kTimer);
        ASSERT_TRUE(stream.AcceptClient()) << i;
        stream.CloseClient();
        ASSERT_TRUE(Pump([&] { return !client->Connection().StreamOpen(); })) << i;
        ASSERT_TRUE(reconnectTimers.Running(kTimer)) << i;
        delays.push_back(reconnectTimers.Interval(kTimer));
    }
    EXPECT_EQ(1u, prompt.boxes.size()) << BoxText(prompt.boxes.size() - 1);
    ASSERT_EQ(3u, delays.size());
    EXPECT_TRUE(delays[0] >= 750 && delays[0] <= 1000) << delays[0];
    EXPECT_TRUE(delays[1] >= 1500 && delays[1] <= 2000) << delays[1];
    EXPECT_TRUE(delays[2] >= 3000 && delays[2] <= 4000) << delays[2];

    // The third attempt is accepted: back on "news" without the dialog, the outage over.
    reconnectTimers.Fire(kTimer);
    Join(false);
    EXPECT_NE(std::string::npos, setChannels.find("Num%3a+1%0d%0aCh1%3a+news%0d%0a")) << setChannels;
    EXPECT_FALSE(client->Reconnecting());
    EXPECT_FALSE(reconnectTimers.Running(kTimer));
    EXPECT_EQ((V{0, 1, 1, 1, 1}), States(*client));
    EXPECT_EQ(1u, prompt.boxes.size());

    // The next outage has a box of its own and starts again at one second.
    stream.CloseClient();
    ASSERT_TRUE(Pump([&] { return !client->Connection().StreamOpen(); }));
    EXPECT_EQ(2u, prompt.boxes.size());
    EXPECT_LE(reconnectTimers.Interval(kTimer), 1000u);
}

// Nobody answers the box: its loop goes on running the timers (the prompt here runs them
// itself while it "waits"). The line is written and the next attempt planned before the box
// appears; behind it the stream comes back, joins the kept channel and takes bottles in order;
// and once the box is answered at last nothing of the new connection is undone.
TEST_F(Reconnect, TheLostBoxHoldsNothingUpWhileNobodyAnswersIt) {
    channelDialog.chooseAll = false;
    channelDialog.choose = {u"news"};
    AttachClient();
    ASSERT_EQ(0, client->Connect());
    Join(true);
    auto bottle = [](const std::string& mid) {
        return "broadcastMessage\r\nChannel: news\r\nIfGhost: g\r\nScript: \\h" + mid + "\\e\r\nMID: " + mid +
               "\r\n\r\n";
    };
    auto mids = [&] {
        std::vector<std::string> m;
        for (const IntakeRecord& i : intake.items)
            if (i.kind == "$broadcastMessage") m.push_back(i.mid);
        return m;
    };
    bool lineBeforeBox = false, plannedBeforeBox = false, backInBox = false;
    std::vector<std::string> midsInBox;
    bool boxed = false;
    prompt.onBox = [&] {
        if (boxed) return;  // only the box of this outage waits
        boxed = true;
        lineBeforeBox =
            DiagnosticLog().find("CBIC_SLPPCLIENT.RDP_Disconnect(SLPP): ErrorCode 0x00140110") != std::string::npos;
        plannedBeforeBox = reconnectTimers.Running(kTimer);
        if (!plannedBeforeBox) return;  // nothing would bring the stream back before the OK
        reconnectTimers.Fire(kTimer);
        Join(false);
        backInBox = !client->Reconnecting() && setChannels.find("Ch1%3a+news%0d%0a") != std::string::npos;
        stream.Send("channelList\r\nNum: 1\r\nEntry: news\r\n\r\n" + bottle("m1") + bottle("m2"));
        Pump([&] { return mids().size() >= 2; }, 3000);
        stream.Send(bottle("m3"));
        Pump([&] { return mids().size() >= 3; }, 3000);
        midsInBox = mids();
    };
    stream.CloseClient();
    ASSERT_TRUE(Pump([&] { return !prompt.boxes.empty(); }));
    ASSERT_EQ(1u, prompt.boxes.size());
    EXPECT_EQ("サーバー(PORT " + Port() + ")から切断されました\r\n\r\nErrorCode: 0x00140110", BoxText(0));
    EXPECT_TRUE(lineBeforeBox) << "the line is written at the loss, not when the box is answered";
    ASSERT_TRUE(plannedBeforeBox) << "the next attempt is planned before the box waits for its OK";
    EXPECT_TRUE(backInBox) << "back on the kept channel behind the box";
    EXPECT_EQ((std::vector<std::string>{"m1", "m2", "m3"}), midsInBox) << "bottles behind the box, in order";

    // The box answered: the new connection stays as it is, and takes the next bottle.
    EXPECT_TRUE(client->Connection().StreamOpen());
    EXPECT_FALSE(client->Reconnecting());
    EXPECT_EQ((V{0, 1, 1, 1, 1}), States(*client));
    ASSERT_NE(nullptr, Channel_Find(u"news"));
    EXPECT_EQ(CHF_JOINED, Channel_Find(u"news")->flags & CHF_JOINED);
    EXPECT_TRUE(client->KeepAlive().Socket().Sending()) << "the keep-alive sender of the new stream goes on";
    stream.Send(bottle("m4"));
    ASSERT_TRUE(Pump([&] { return mids().size() >= 4; }));
    EXPECT_EQ("m4", mids().back());
    EXPECT_EQ(1u, prompt.boxes.size());
}

TEST_F(Reconnect, TheUsersDisconnectEndsTheAttemptsAndAStreamNeverAcceptedIsNotRetried) {
    AttachClient();
    ASSERT_EQ(0, client->Connect());
    Join(true);
    stream.CloseClient();
    ASSERT_TRUE(Pump([&] { return client->Reconnecting(); }));
    EXPECT_EQ(0, client->Disconnect());
    EXPECT_FALSE(client->Reconnecting());
    EXPECT_FALSE(reconnectTimers.Running(kTimer));
    EXPECT_EQ((V{1, 0, 0, 1, 1}), States(*client));
    reconnectTimers.Fire(kTimer);  // a tick already queued does nothing
    EXPECT_FALSE(client->Connection().StreamOpen());

    // A stream that the server ends before its status line is a refusal, not an outage.
    const std::size_t boxes = prompt.boxes.size();
    ASSERT_EQ(0, client->Connect());
    ASSERT_TRUE(stream.AcceptClient());
    stream.CloseClient();
    ASSERT_TRUE(Pump([&] { return !client->Connection().StreamOpen(); }));
    EXPECT_EQ(boxes + 1, prompt.boxes.size());
    EXPECT_FALSE(client->Reconnecting());
    EXPECT_FALSE(reconnectTimers.Running(kTimer));
}

TEST_F(Reconnect, WithoutATimerHostTheClientStaysDisconnectedAsDesigned) {
    context.reconnectTimers = nullptr;
    AttachClient();
    ASSERT_EQ(0, client->Connect());
    Join(true);
    stream.CloseClient();
    ASSERT_TRUE(Pump([&] { return !client->Connection().StreamOpen(); }));
    EXPECT_FALSE(client->Reconnecting());
    EXPECT_EQ(1, client->QueryState(1));
}

// A connection that never reached a server which has not answered since its settings were
// taken in names the host and the port that failed, with both ports, and offers the server
// dialog: "はい" posts its command to the main window, "いいえ" nothing.
TEST_F(Reconnect, AFirstConnectionThatNeverReachedTheServerOffersTheServerDialog) {
    int httpPort = 0, streamPort = 0;
    {
        Listener goneHttp, goneStream;  // ports that nothing accepts on once the listeners are gone
        httpPort = goneHttp.Port();
        streamPort = goneStream.Port();
    }
    const std::string ports = "接続先 (HTTPポート " + std::to_string(httpPort) + "、ストリームポート " +
                              std::to_string(streamPort) + ") をサーバ設定で変えますか？\r\n\r\n";
    struct Case {
        const char* luid;  // null: the first start asks for a user id over HTTP
        int answer;
        std::string box;
    } cases[] = {
        {"L", dm::kIdYes,
         "サーバー 127.0.0.1 (PORT " + std::to_string(streamPort) + ") に接続できませんでした\r\n\r\n" + ports +
             "ErrorCode: 0x00120105"},
        {nullptr, dm::kIdNo,
         "サーバー 127.0.0.1 (PORT " + std::to_string(httpPort) + ") に接続できませんでした\r\n\r\n" + ports +
             "ErrorCode: 0x00150105"},
    };
    for (const Case& c : cases) {
        client.reset();
        prompt.boxes.clear();
        messages.commands.clear();
        prompt.answer = c.answer;
        config->Clear();
        config->SetValue("SLPP.Host", CONFIGVALUE::Text("127.0.0.1", true));
        config->SetValue("SLPP.HttpPort", CONFIGVALUE::Int(httpPort));
        config->SetValue("SLPP.StreamPort", CONFIGVALUE::Int(streamPort));
        if (c.luid) config->SetValue("SLPP.LUID", CONFIGVALUE::Text(c.luid, true));
        AttachClient();
        EXPECT_EQ(0x105, client->Connect());
        ASSERT_EQ(1u, prompt.boxes.size()) << c.box;
        EXPECT_EQ(c.box, BoxText(0));
        EXPECT_EQ(u"ドリフマ", prompt.boxes[0].second);
        EXPECT_EQ(c.answer == dm::kIdYes ? std::vector<unsigned>{CMD_SERVER_SETTINGS} : std::vector<unsigned>{},
                  messages.commands);
        EXPECT_FALSE(client->Reconnecting()) << "a wrong host is not tried again and again";
    }
}

// A server that has answered once and cannot be reached now is more likely down than wrong:
// the box names the three settings and offers nothing.
TEST_F(Reconnect, AServerThatAnsweredBeforeGetsThePlainBox) {
    int streamPort = 0;
    {
        Listener goneStream;
        streamPort = goneStream.Port();
    }
    config->SetValue("SLPP.StreamPort", CONFIGVALUE::Int(streamPort));
    AttachClient();
    Deliver("setChannels", {{"Result", "OK"}});  // any reply of the server's
    prompt.boxes.clear();
    messages.commands.clear();
    client->Disconnect();
    prompt.answer = dm::kIdYes;
    EXPECT_EQ(0x105, client->Connect());
    ASSERT_EQ(1u, prompt.boxes.size());
    EXPECT_EQ("サーバー 127.0.0.1 (PORT " + std::to_string(streamPort) + ") に接続できませんでした\r\n\r\n" +
                  "接続先は Drifmar_cfg.txt の SLPP.Host、SLPP.HttpPort (PORT " + std::to_string(http.Port()) +
                  ")、SLPP.StreamPort (PORT " + std::to_string(streamPort) + ") で変えられます\r\n\r\n" +
                  "ErrorCode: 0x00120105",
              BoxText(0));
    EXPECT_TRUE(messages.commands.empty());
}

TEST_F(Reconnect, TheChannelDialogCanBeOpenedAgainWhileConnected) {
    AttachClient();
    EXPECT_EQ(1, client->ChooseChannels()) << "not connected";
    EXPECT_EQ(0, channelDialog.runs);
    ASSERT_EQ(0, client->Connect());
    Join(true);
    channelDialog.chooseAll = false;
    channelDialog.choose = {u"talk"};
    http.Queue(HttpReply("Command: setChannels\nResult: OK\n"));
    const std::size_t before = http.Requests().size();
    stream.Send("channelList\r\nEntry: talk\r\nEntry: news\r\n\r\n");
    ASSERT_TRUE(Pump([&] { return Channel_Find(u"news") && (Channel_Find(u"news")->flags & CHF_JOINED); }));
    const int refills = channelBox.refills;
    EXPECT_EQ(0, client->ChooseChannels());
    EXPECT_EQ(2, channelDialog.runs);
    EXPECT_EQ(0, Channel_Find(u"news")->flags & CHF_JOINED) << "a channel given up leaves the send box at once";
    EXPECT_EQ(refills + 1, channelBox.refills);
    ASSERT_TRUE(http.WaitRequests(before + 1));
    EXPECT_NE(std::string::npos, BodyOf(http.Requests()[before]).find("Num%3a+1%0d%0aCh1%3a+talk%0d%0a"));
    ASSERT_TRUE(ChannelMemory_Read(*config));
    EXPECT_EQ((std::vector<std::u16string>{u"talk"}), *ChannelMemory_Read(*config));
    ASSERT_TRUE(Pump([&] { return !client->Connection().HttpOpen(); }));
    channelDialog.cancel = true;
    EXPECT_EQ(1, client->ChooseChannels());
    EXPECT_EQ(before + 1, http.Requests().size()) << "a cancelled dialog sends nothing";
    EXPECT_EQ((std::vector<std::u16string>{u"talk"}), *ChannelMemory_Read(*config));
}

TEST(ChannelMemory, KeepsTheChosenNamesAndMarksThemInTheNextList) {
    const std::string folder = MakeTempFolder();
    CCONFIGFILE config(std::u16string(folder.begin(), folder.end()) + u"Drifmar_cfg.txt");
    ChannelList_Clear();
    EXPECT_FALSE(ChannelMemory_Read(config)) << "nothing kept yet";
    EXPECT_EQ(0, ChannelMemory_Select(config));
    CCHANNEL* chat = Channel_Add(u"雑談", nullptr, 0, false);
    CCHANNEL* comma = Channel_Add(u"a,b", nullptr, 0, false);
    CCHANNEL* quote = Channel_Add(u"say \"hi\"", nullptr, 0, false);
    Channel_Add(u"news", nullptr, 0, false);
    chat->flags |= CHF_SELECTED;
    comma->flags |= CHF_SELECTED;
    quote->flags |= CHF_SELECTED;
    ChannelMemory_Keep(config);
    config.Save();
    ChannelList_Clear();

    CCONFIGFILE reread(config.Path());
    ASSERT_TRUE(ChannelMemory_Read(reread));
    EXPECT_EQ((std::vector<std::u16string>{u"雑談", u"a,b"}), *ChannelMemory_Read(reread));
    // The next list, in another order and letter case, with a channel that is gone.
    CCHANNEL* news = Channel_Add(u"news", nullptr, 0, false);
    CCHANNEL* ab = Channel_Add(u"A,B", nullptr, 0, false);
    news->flags |= CHF_SELECTED;
    EXPECT_EQ(1, ChannelMemory_Select(reread));
    EXPECT_EQ(CHF_SELECTED, ab->flags & CHF_SELECTED);
    EXPECT_EQ(0, news->flags & CHF_SELECTED);
    // None of the kept channels is offered: nothing is marked and no bit changes.
    ChannelList_Clear();
    CCHANNEL* other = Channel_Add(u"other", nullptr, 0, false);
    other->flags |= CHF_SELECTED;
    EXPECT_EQ(0, ChannelMemory_Select(reread));
    EXPECT_EQ(CHF_SELECTED, other->flags & CHF_SELECTED);
    ChannelList_Clear();
    RemoveFolder(folder);
}
