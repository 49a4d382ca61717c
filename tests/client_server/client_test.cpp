// CBIC_SLPPCLIENT: operations, QueryState and the connect sequence against loopback peers.
#include "tests/client_server/client_fixture.h"

using namespace testing_cs;

namespace {
// Position 0 holds the answer to QueryState(1) and position 4 the answer to QueryState(5).
// Comparing all five at once shows a change in any of them.
std::vector<int> States(CBIC_SLPPCLIENT& c) {
    std::vector<int> s;
    for (int q = 1; q <= 5; ++q) s.push_back(c.QueryState(q));
    return s;
}
using V = std::vector<int>;
}  // namespace

// A null context and a configuration without SLPP.Host give the same code, 0x101. The second
// context is a copy with only the configuration exchanged, so nothing else can cause the failure.
// The plain base class answers -1 to both calls.
TEST_F(ClientFixture, AttachNeedsTheHostSetting) {
    CBIC_SLPPCLIENT c;
    EXPECT_EQ(0x101, c.Attach(nullptr));
    CCONFIGFILE empty(Path("none.txt"));
    dm::CLIENTCONTEXT ctx = context;
    ctx.config = &empty;
    EXPECT_EQ(0x101, c.Attach(&ctx));
    CBIC_CLIENT base;
    EXPECT_EQ(-1, base.Connect());
    EXPECT_EQ(-1, base.QueryState(1));
}

// Follows one session from the id request to the user's disconnect. Each reply is queued before
// the step that triggers its request, since the client goes from one request to the next without
// returning to the test.
TEST_F(ClientFixture, ConnectSequenceWithoutLuid) {
    AttachClient();
    EXPECT_EQ((V{1, 0, 0, 1, 1}), States(*client));
    // Only 1 to 5 are known queries; the numbers just outside that range give -1.
    EXPECT_EQ(-1, client->QueryState(6));
    EXPECT_EQ(-1, client->QueryState(0));

    FakeHttpPeer::Reply newId;
    newId.bytes = HttpReply("Command: getNewId\nResult: OK\nNewID: LUID77\n");
    newId.keepOpen = true;  // the reply ends when the test lets it
    // Holding the reply open keeps the exchange running, so the states in the middle of it can be
    // checked without a race.
    http.Queue(newId);
    EXPECT_EQ(0, client->Connect());
    EXPECT_EQ(1, messages.states);
    ASSERT_TRUE(http.WaitRequests(1));
    // The body is form-encoded: %3a is the colon, + the space and %0d%0a the line end. The text
    // searched for is "Command: getNewId".
    EXPECT_NE(std::string::npos, BodyOf(http.Requests()[0]).find("Command%3a+getNewId"));
    EXPECT_EQ((V{0, 1, 0, 0, 0}), States(*client));  // requesting an id: connect not offered
    http.ReleaseHeld();
    // The reply's handler stores the id and opens the stream itself; there is no second Connect.
    // The stream being open therefore implies that the id was taken.
    ASSERT_TRUE(Pump([&] { return client->Connection().StreamOpen(); }));
    EXPECT_TRUE(config->Has("SLPP.LUID"));
    ASSERT_TRUE(stream.AcceptClient());
    // The greeting is a request line, an empty line and then the id just received, on a line of
    // its own.
    EXPECT_EQ("POST /\r\n\r\nLUID77\r\n", stream.Greeting());
    EXPECT_EQ((V{0, 1, 1, 1, 1}), States(*client));

    // The status block starts the keep-alive sender and asks for the channels.
    http.Queue(
        HttpReply("Command: getChannels\nResult: OK\nCount: 2\nCH1_name: talk\nCH1_count: 4\n"
                  "CH1_nopost: 0\nCH2_name: news\nCH2_nopost: 1\n"));
    // Queued together with the channel list, because accepting the dialog sends setChannels at
    // once.
    http.Queue(HttpReply("Command: setChannels\nResult: OK\n"));
    channelDialog.chooseAll = false;
    channelDialog.choose = {u"talk"};
    stream.Send("HTTP/1.0 200 OK\r\nServer: test\r\n\r\n");
    // Three requests have been made by then: getNewId, getChannels and setChannels. The count
    // alone would already be true while the last exchange is still running, so the wait also asks
    // for HTTP to be closed.
    ASSERT_TRUE(Pump([&] { return http.Requests().size() >= 3 && !client->Connection().HttpOpen(); }));
    EXPECT_TRUE(client->KeepAlive().Socket().Sending());
    EXPECT_NE(std::string::npos, BodyOf(http.Requests()[1]).find("Command%3a+getChannels%0d%0aAgent%3a+"));
    // Of the two channels offered only "talk" is chosen, so the join request below carries Num 1
    // and a single Ch1 line.
    EXPECT_EQ(1, channelDialog.runs);
    EXPECT_NE(std::string::npos,
              BodyOf(http.Requests()[2]).find("LUID%3a+LUID77%0d%0aNum%3a+1%0d%0aCh1%3a+talk%0d%0a"));

    // The server confirms; bottles arrive.
    stream.Send(
        "channelList\r\nNum: 1\r\nEntry: talk\r\n\r\nbroadcastMessage\r\nChannel: talk\r\nIfGhost: g\r\n"
        "Script: \\h\\e\r\nMID: 1234567890abcdef\r\n\r\n");
    // Both messages go out in one send with the bottle second. Once it has arrived, the channel
    // list before it has been handled and the joined mark can be checked.
    ASSERT_TRUE(Pump([&] { return !intake.items.empty(); }));
    EXPECT_EQ(CHF_JOINED, Channel_First()->flags & CHF_JOINED);
    EXPECT_EQ("1234567890abcdef", intake.items[0].mid);

    // Sending while an exchange runs is not offered; after it, it is.
    http.Queue(HttpReply("Command: sendBroadcast\nResult: OK\n"));
    EXPECT_EQ(0, client->Request_sendBroadcast(u"talk", nullptr, u"\\h\\e"));
    // A running send gives the same five answers as the running id request above.
    EXPECT_EQ((V{0, 1, 0, 0, 0}), States(*client));
    ASSERT_TRUE(Pump([&] { return !messages.commands.empty(); }));
    // An accepted bottle posts this command to the main window.
    EXPECT_EQ(40016u, messages.commands[0]);

    // The user disconnects: no box, the sender stops, the list empties.
    std::size_t boxes = prompt.boxes.size();
    // The command is posted while the reply is handled, which can be before the exchange has
    // closed. Waiting here keeps the end of that exchange apart from the disconnect being tested.
    ASSERT_TRUE(Pump([&] { return !client->Connection().HttpOpen(); }));
    EXPECT_EQ(0, client->Disconnect());
    EXPECT_EQ(boxes, prompt.boxes.size());
    EXPECT_FALSE(client->KeepAlive().Socket().Sending());
    EXPECT_EQ(nullptr, Channel_First());
    // These are the answers from before Connect, so the client is back where it started.
    EXPECT_EQ((V{1, 0, 0, 1, 1}), States(*client));
    EXPECT_TRUE(stream.ClientClosed());
}

// With a stored id Connect skips getNewId and opens the stream directly. The HTTP peer therefore
// sees no request at all.
TEST_F(ClientFixture, ConnectWithStoredLuidOpensTheStream) {
    config->SetValue("SLPP.LUID", CONFIGVALUE::Text("STORED", true));
    AttachClient();
    EXPECT_EQ(0, client->Connect());
    ASSERT_TRUE(stream.AcceptClient());
    EXPECT_EQ("POST /\r\n\r\nSTORED\r\n", stream.Greeting());
    EXPECT_TRUE(http.Requests().empty());
}

TEST_F(ClientFixture, ConnectFailureIsLogged) {
    config->SetValue("SLPP.LUID", CONFIGVALUE::Text("L", true));
    // Nothing is expected to listen on this port, so the connection attempt fails.
    config->SetValue("SLPP.StreamPort", CONFIGVALUE::Int(1));
    AttachClient();
    EXPECT_EQ(0x105, client->Connect());
    EXPECT_NE(std::string::npos, DiagnosticLog().find("CBIC_SLPPCLIENT.Connect: ErrorCode 0x00000105."));
    // The log holds the plain return value 0x105. The box shows the same value in its low half,
    // with 0x0012 in the high half.
    EXPECT_NE(std::string::npos, BoxText(0).find("0x00120105"));
}

// Voting needs an id but no open stream. Without an id the call returns 1, logs the code and posts
// no state change.
TEST_F(ClientFixture, VotingWhileDisconnectedUsesTheStoredLuid) {
    AttachClient();
    EXPECT_EQ(1, client->Request_voteMessage(u"m", u"Vote", nullptr));
    EXPECT_EQ(0, messages.states);
    EXPECT_NE(std::string::npos, DiagnosticLog().find("CBIC_SLPPCLIENT.Request_voteMessage: ErrorCode 0x00000001."));
    // The setting is changed after Attach and the same client succeeds, so the id is looked up
    // when the request is made.
    config->SetValue("SLPP.LUID", CONFIGVALUE::Text("STORED", true));
    http.Queue(HttpReply("Command: voteMessage\nResult: OK\n"));
    EXPECT_EQ(0, client->Request_voteMessage(u"m", u"Agree", nullptr));
    ASSERT_TRUE(http.WaitRequests(1));
    EXPECT_NE(std::string::npos,
              BodyOf(http.Requests()[0]).find("LUID%3a+STORED%0d%0aMID%3a+m%0d%0aVoteType%3a+Agree"));
}

TEST_F(ClientFixture, LogDownload) {
    AttachClient();
    downloadDialog.cancel = true;
    // Cancelling the dialog is not an error: the result is 0 and no state change is posted.
    EXPECT_EQ(0, client->Request_fetchLog());
    EXPECT_EQ(0, messages.states);
    downloadDialog.cancel = false;
    // With `recent` at 0 the request is built from the date, which becomes the lower bound
    // year_lo, month_lo and day_lo.
    downloadDialog.choice.recent = 0;
    downloadDialog.choice.date = dm::LOGDATE{2008, 3, 9};
    downloadDialog.choice.channel = u"\u30c1";  // チ
    http.Queue(HttpReply("Result: OK\r\nExtraMessage: x\r\n20080309010203\t9\tc\tg\t-\t1\t0\ts\r\n"));
    EXPECT_EQ(0, client->Request_fetchLog());
    ASSERT_TRUE(http.WaitRequests(1));
    // The channel name is sent in Shift-JIS as raw bytes, not percent-encoded: U+30C1 becomes 0x83
    // 0x60, and 0x60 is the backtick. Month and day are written without leading zeros.
    EXPECT_EQ("sort=time&year_lo=2008&month_lo=3&day_lo=9&channel=\x83`", BodyOf(http.Requests()[0]));
    ASSERT_TRUE(Pump([&] { return !intake.items.empty(); }));
    // The 14 digits 20080309010203 are reformatted with a two-digit year.
    EXPECT_EQ("08/03/09 01:02:03", intake.items[0].date);
}

TEST_F(ClientFixture, SetChannelWithNothingChosen) {
    AttachClient();
    // The new channel has no CHF_SELECTED mark, so there is nothing to join. The call stops with
    // code 1 before any request is made.
    Channel_Add(u"a", nullptr, 0, false);
    EXPECT_EQ(1, client->Request_setChannel());
    EXPECT_NE(std::string::npos, DiagnosticLog().find("CBIC_SLPPCLIENT.Request_setChannel: ErrorCode 0x00000001."));
    EXPECT_TRUE(http.Requests().empty());
}

// The server closes the stream, which the user did not ask for, so exactly one box appears, naming
// the stream's port. The same client object must then connect again without a new Attach.
TEST_F(ClientFixture, LostStreamIsReportedAndTheClientCanConnectAgain) {
    config->SetValue("SLPP.LUID", CONFIGVALUE::Text("L", true));
    AttachClient();
    ASSERT_EQ(0, client->Connect());
    ASSERT_TRUE(stream.AcceptClient());
    stream.CloseClient();
    ASSERT_TRUE(Pump([&] { return !client->Connection().StreamOpen(); }));
    ASSERT_EQ(1u, prompt.boxes.size());
    EXPECT_EQ("サーバー(PORT " + std::to_string(stream.Port()) + ")から切断されました\r\n\r\nErrorCode: 0x00140110",
              BoxText(0));
    EXPECT_EQ(1, client->QueryState(1));
    // The stored id is still there, so the second Connect opens the stream directly as the first
    // did.
    ASSERT_EQ(0, client->Connect());
    ASSERT_TRUE(stream.AcceptClient());
}

// Over the wire: a channel list whose Count exceeds its one channel joins that one channel only.
TEST_F(ClientFixture, OversizedChannelCountJoinsOnlyTheNamedChannel) {
    config->SetValue("SLPP.LUID", CONFIGVALUE::Text("L", true));
    AttachClient();
    ASSERT_EQ(0, client->Connect());
    ASSERT_TRUE(Pump([&] { return client->Connection().StreamOpen(); }));
    ASSERT_TRUE(stream.AcceptClient());
    http.Queue(
        HttpReply("Command: getChannels\nResult: OK\nCount: 999999\nCH1_name: talk\nCH1_info: chat\n"
                  "CH1_nopost: 0\nCH1_count: 4\n"));
    http.Queue(HttpReply("Command: setChannels\nResult: OK\n"));
    stream.Send("HTTP/1.0 200 OK\r\nServer: test\r\n\r\n");
    // The stored id saves the getNewId request, so getChannels is request 0 and setChannels
    // request 1.
    ASSERT_TRUE(Pump([&] { return http.Requests().size() >= 2 && !client->Connection().HttpOpen(); }))
        << "the client never asked to join";
    EXPECT_EQ(1, channelDialog.channelsSeen);
    const std::string body = BodyOf(http.Requests()[1]);
    EXPECT_NE(std::string::npos, body.find("LUID%3a+L%0d%0aNum%3a+1%0d%0aCh1%3a+talk%0d%0a")) << body;
    EXPECT_EQ(std::string::npos, body.find("Ch2")) << body;
    EXPECT_TRUE(prompt.boxes.empty());
}

// A reply the client drops is not silent: the user gets the box for a failed exchange and the
// diagnostic log names the reply and the end of the exchange.
TEST_F(ClientFixture, DroppedRepliesShowTheFailedExchange) {
    struct Case {
        std::string reply;
        const char* source;
    } cases[] = {
        {"Command: getNewId\nResult: OK\nNewID: \n", "CBIC_SLPPCLIENT.RDP_getNewId: ErrorCode 0x00000120."},
        {"Command: getNewId\nResult: OK\n", "CBIC_SLPPCLIENT.RDP_getNewId: ErrorCode 0x00000120."},
        // An id far longer than any the server gives is neither stored nor sent as a greeting.
        {"Command: getNewId\nResult: OK\nNewID: " + std::string(1000000, 'a') + "\n",
         "CBIC_SLPPCLIENT.RDP_getNewId: ErrorCode 0x00000120."},
        // An answer that names another command than the one asked is not this request's answer.
        {"Command: getNewIdX\nResult: OK\nNewID: abc\n",
         "CBIC_SLPPSOCKET.UnexpectedReply(HTTP): ErrorCode 0x00000120."},
        {"Command: getChannels\nResult: OK\nCount: 99999999999\nCH1_name: talk\n",
         "CBIC_SLPPCLIENT.RDP_getChannels: ErrorCode 0x00000120."},
        {"Command: sendBroadcast\nResult: OK\n", "CBIC_SLPPSOCKET.UnexpectedReply(HTTP): ErrorCode 0x00000120."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 60));
        client.reset();
        prompt.boxes.clear();
        std::remove((folder + "Drifmar_log.txt").c_str());
        const bool newId = c.reply.find("getNewId") != std::string::npos;
        if (!newId) config->SetValue("SLPP.LUID", CONFIGVALUE::Text("L", true));  // the id cases come first
        AttachClient();
        http.Queue(HttpReply(c.reply));
        ASSERT_EQ(0, client->Connect());
        if (!newId) {
            ASSERT_TRUE(Pump([&] { return client->Connection().StreamOpen(); }));
            ASSERT_TRUE(stream.AcceptClient());
            stream.Send("HTTP/1.0 200 OK\r\nServer: test\r\n\r\n");
        }
        ASSERT_TRUE(Pump([&] { return !prompt.boxes.empty(); })) << "no box about the dropped reply";
        ASSERT_TRUE(Pump([&] { return !client->Connection().HttpOpen(); }));
        ASSERT_EQ(1u, prompt.boxes.size());
        EXPECT_EQ("サーバー(PORT " + std::to_string(http.Port()) + ")から切断されました\r\n\r\nErrorCode: 0x00170120",
                  BoxText(0));
        const std::string log = DiagnosticLog();
        EXPECT_NE(std::string::npos, log.find(c.source)) << log;
        EXPECT_NE(std::string::npos, log.find("CBIC_SLPPCLIENT.RDP_Disconnect(HTTP): ErrorCode 0x00170120.")) << log;
        EXPECT_LT(log.find(c.source), log.find("RDP_Disconnect(HTTP)")) << log;
        EXPECT_EQ(0, channelDialog.runs);
        if (newId) {
            EXPECT_FALSE(config->Has("SLPP.LUID"));
        }
        if (!newId) {
            EXPECT_EQ(0, client->Disconnect());
            stream.CloseClient();
        }
    }
}

namespace {
struct FakeSendResult : dm::ISendResultSink {
    void SendAccepted() override { ++accepted; }
    int accepted = 0;
};
}  // namespace

// Servers end their reply lines in CR LF or in LF alone: the answers to getNewId, sendBroadcast
// and fetchLog are read the same either way (an OK with CR LF once did nothing at all).
TEST_F(ClientFixture, RepliesWithEitherLineEndAreRead) {
    FakeSendResult sent;
    context.sendResult = &sent;
    for (const std::string eol : {"\r\n", "\n"}) {
        SCOPED_TRACE(eol == "\n" ? "LF" : "CR LF");
        client.reset();
        prompt.boxes.clear();
        messages.commands.clear();
        intake.items.clear();
        config->Clear();  // no id yet: the client asks for one
        config->SetValue("SLPP.Host", CONFIGVALUE::Text("127.0.0.1", true));
        config->SetValue("SLPP.HttpPort", CONFIGVALUE::Int(http.Port()));
        config->SetValue("SLPP.StreamPort", CONFIGVALUE::Int(stream.Port()));
        config->SetValue("WndMain.Property", CONFIGVALUE::Int(5207));
        sent.accepted = 0;
        AttachClient();
        const std::string head = "HTTP/1.0 200 OK" + eol + "Content-Type: text/plain" + eol + eol;
        http.Queue(head + "Command: getNewId" + eol + "Result: OK" + eol + "NewID: 0123abcd" + eol);
        ASSERT_EQ(0, client->Connect());
        ASSERT_TRUE(Pump([&] { return client->Connection().StreamOpen(); })) << "the id never opened the stream";
        EXPECT_EQ("0123abcd", config->GetText("SLPP.LUID"));
        ASSERT_TRUE(stream.AcceptClient());
        EXPECT_EQ("POST /\r\n\r\n0123abcd\r\n", stream.Greeting());

        http.Queue(head + "Command: sendBroadcast" + eol + "Result: OK" + eol);
        ASSERT_EQ(0, client->Request_sendBroadcast(u"ch", nullptr, u"\\h\\e"));
        ASSERT_TRUE(Pump([&] { return !client->Connection().HttpOpen(); }));
        EXPECT_EQ(1, sent.accepted) << "the server's OK was never told";
        EXPECT_EQ((std::vector<unsigned>{CMD_CLEAR}), messages.commands);

        http.Queue(head + "Result: OK" + eol + "Count: 1" + eol + "20080309010203\t9\tc\tg\t-\t1\t0\ts" + eol);
        downloadDialog.choice.recent = 60;
        ASSERT_EQ(0, client->Request_fetchLog());
        ASSERT_TRUE(Pump([&] { return !client->Connection().HttpOpen(); }));
        ASSERT_EQ(1u, intake.items.size()) << "the downloaded line never reached the log";
        EXPECT_EQ("08/03/09 01:02:03", intake.items[0].date);
        EXPECT_EQ("s", intake.items[0].script);
        EXPECT_TRUE(prompt.boxes.empty()) << BoxText(0);
        EXPECT_EQ(0, client->Disconnect());
        stream.CloseClient();
    }
}

// A download whose reply stops short of its Content-Length (then a normal close) keeps the
// whole lines that came and says that it was cut short: a box and a line, never a quiet end.
TEST_F(ClientFixture, ADownloadCutShortKeepsItsLinesAndSaysSo) {
    AttachClient();
    std::string body = "Result: OK\r\nCount: 3\r\n";
    for (int i = 0; i < 2; ++i) body += "2008030901020" + std::to_string(i) + "\tm\tc\tg\t-\t0\t0\ts\r\n";
    const std::string partial = "20080309010202\tm\tc\tg\t-\t0\t0\ts";  // the third line, its end lost
    http.Queue("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(2 * (body.size() + partial.size())) + "\r\n\r\n" +
               body + partial);
    downloadDialog.choice.recent = 60;
    ASSERT_EQ(0, client->Request_fetchLog());
    ASSERT_TRUE(Pump([&] { return !client->Connection().HttpOpen() && !prompt.boxes.empty(); }))
        << "no box about the cut";
    EXPECT_EQ(2u, intake.items.size()) << "the whole lines that came are kept, the cut one is not";
    ASSERT_EQ(1u, prompt.boxes.size());
    EXPECT_EQ("ログダウンロードが途中で切れました。\r\n届いた分だけログに入れました。\r\n\r\nErrorCode: 0x00170108",
              BoxText(0));
    const std::string log = DiagnosticLog();
    char bytes[64];
    std::snprintf(bytes, sizeof bytes, "CBIC_SLPPSOCKET.CutShort(HTTP): ErrorCode 0x%08zx.",
                  body.size() + partial.size());
    EXPECT_NE(std::string::npos, log.find(bytes)) << log;
    EXPECT_NE(std::string::npos, log.find("CBIC_SLPPCLIENT.RDP_Disconnect(HTTP): ErrorCode 0x00170108.")) << log;

    // A key/value answer cut short is not taken as an answer at all.
    prompt.boxes.clear();
    http.Queue("HTTP/1.0 200 OK\nContent-Length: 200\n\nCommand: getNewId\nResult: OK\nNewID: 01\n");
    ASSERT_EQ(0, client->Connect());
    ASSERT_TRUE(Pump([&] { return !client->Connection().HttpOpen() && !prompt.boxes.empty(); }));
    EXPECT_FALSE(config->Has("SLPP.LUID")) << "an id from a cut reply was stored";
    EXPECT_EQ("サーバー(PORT " + std::to_string(http.Port()) + ")から切断されました\r\n\r\nErrorCode: 0x00170108",
              BoxText(0));
}

namespace {
// The sendBroadcast requests the peer read, as their bodies.
std::vector<std::string> SendBodies(FakeHttpPeer& http) {
    std::vector<std::string> sends;
    for (const std::string& r : http.Requests())
        if (BodyOf(r).find("Command%3a+sendBroadcast") != std::string::npos) sends.push_back(BodyOf(r));
    return sends;
}
}  // namespace

// A bottle whose connection closed before a byte of its answer came (a proxy cut it, the server
// went down while it stored it) is sent once more under the same name once the stream is up, and
// only then told: no box for the first try. A second loss, or an answer of any kind, ends it.
TEST_F(ClientFixture, ABottleWhoseAnswerWasLostIsSentOnceMoreUnderItsName) {
    FakeSendResult sent;
    context.sendResult = &sent;
    FakeTimerHost resend;
    context.reconnectTimers = &resend;
    config->SetValue("SLPP.LUID", CONFIGVALUE::Text("LUID9", true));
    AttachClient();
    ASSERT_EQ(0, client->Connect());
    ASSERT_TRUE(stream.AcceptClient());
    http.Queue(HttpReply("Command: getChannels\nResult: OK\nCount: 1\nCH1_name: talk\nCH1_count: 1\nCH1_nopost: 0\n"));
    http.Queue(HttpReply("Command: setChannels\nResult: OK\n"));
    stream.Send("HTTP/1.0 200 OK\r\nServer: test\r\n\r\n");
    ASSERT_TRUE(Pump([&] { return http.Requests().size() >= 2 && !client->Connection().HttpOpen(); }))
        << "the channels were never set: " << http.Requests().size() << " requests";
    const std::size_t boxes = prompt.boxes.size();

    // Lost once, then answered: the same body twice, one OK told, no box.
    http.Queue("");  // the request is read, the connection closed with no answer
    ASSERT_EQ(0, client->Request_sendBroadcast(u"talk", u"ゴースト", u"\\h\\s[0]一度だけ\\e"));
    ASSERT_TRUE(Pump([&] { return !client->Connection().HttpOpen(); }));
    EXPECT_EQ(boxes, prompt.boxes.size()) << BoxText(prompt.boxes.size() - 1);
    ASSERT_TRUE(resend.Running(CBIC_SLPPCLIENT::kResendTimerId));
    EXPECT_NE(DiagnosticLog().find("CBIC_SLPPCLIENT.Request_sendBroadcast(unanswered, sent again)"), std::string::npos);
    http.Queue(HttpReply("Command: sendBroadcast\nResult: OK\nMID: 0123456789abcdef\n"));
    resend.Fire(CBIC_SLPPCLIENT::kResendTimerId);
    ASSERT_TRUE(Pump([&] { return sent.accepted == 1 && !client->Connection().HttpOpen(); }));
    std::vector<std::string> sends = SendBodies(http);
    ASSERT_EQ(2u, sends.size());
    EXPECT_EQ(sends[0], sends[1]) << "the second try is not the same request";
    const std::size_t id = sends[0].find("SendID%3a+");
    ASSERT_NE(std::string::npos, id);
    EXPECT_EQ(sends[0].find("%0d%0a", id) - (id + 10), 32u) << "the name is not 32 hex digits";
    EXPECT_FALSE(resend.Running(CBIC_SLPPCLIENT::kResendTimerId));
    EXPECT_EQ(boxes, prompt.boxes.size());

    // Lost twice: the second loss is told, as any lost exchange.
    http.Queue("");
    ASSERT_EQ(0, client->Request_sendBroadcast(u"talk", nullptr, u"\\h\\s[0]二度\\e"));
    ASSERT_TRUE(Pump([&] { return !client->Connection().HttpOpen(); }));
    http.Queue("");
    resend.Fire(CBIC_SLPPCLIENT::kResendTimerId);
    ASSERT_TRUE(Pump([&] { return SendBodies(http).size() == 4 && !client->Connection().HttpOpen(); }));
    ASSERT_EQ(boxes + 1, prompt.boxes.size());
    EXPECT_EQ(BoxText(boxes).rfind("サーバー(PORT " + std::to_string(http.Port()) + ")から切断されました", 0), 0u)
        << BoxText(boxes);
    EXPECT_NE(SendBodies(http)[2].substr(SendBodies(http)[2].find("SendID")), sends[0].substr(id))
        << "a new bottle kept the name of the one before";
    EXPECT_EQ(1, sent.accepted);

    // Refused by the server: told, never sent again.
    http.Queue(HttpReply("Command: sendBroadcast\nResult: NG\nExtraMessage: no\n"));
    ASSERT_EQ(0, client->Request_sendBroadcast(u"talk", nullptr, u"\\h\\e"));
    ASSERT_TRUE(Pump([&] { return !client->Connection().HttpOpen(); }));
    EXPECT_EQ(boxes + 2, prompt.boxes.size());
    EXPECT_FALSE(resend.Running(CBIC_SLPPCLIENT::kResendTimerId));
    EXPECT_EQ(5u, SendBodies(http).size());

    // Lost, then the user disconnects: it stays unsent.
    http.Queue("");
    ASSERT_EQ(0, client->Request_sendBroadcast(u"talk", nullptr, u"\\h\\e"));
    ASSERT_TRUE(Pump([&] { return !client->Connection().HttpOpen(); }));
    EXPECT_EQ(0, client->Disconnect());
    EXPECT_FALSE(resend.Running(CBIC_SLPPCLIENT::kResendTimerId));
    EXPECT_EQ(6u, SendBodies(http).size());
    EXPECT_EQ(boxes + 2, prompt.boxes.size());
}
