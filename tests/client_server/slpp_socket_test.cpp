// CBIC_SLPPSOCKET against loopback peers that play the server byte for byte.
#include <gtest/gtest.h>
#include <poll.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "client/server/slpp_socket.h"
#include "common/util/clock.h"
#include "common/util/module_path.h"
#include "tests/client_server/test_support.h"

using namespace testing_cs;

namespace {

// Form encoding written out independently: letters and digits stay, space is '+', the rest %xx.
std::string Encoded(const std::string& plain) {
    // Serves as the yardstick for the bodies that the builders post, so it shares no code with the
    // client. "Ch1: A" becomes "Ch1%3a+A" and a CR LF becomes "%0d%0a".
    std::string out;
    // Room for "%", two hex digits and the terminating NUL that snprintf writes.
    char hex[4];
    // The bytes are read as unsigned: a negative char is not a valid argument for isalnum and
    // would print as more than two hex digits.
    for (unsigned char c : plain) {
        // The bound of 0x80 keeps a locale that counts high bytes as letters from letting them
        // through, so 0x83 comes out as "%83".
        if (std::isalnum(c) && c < 0x80) out += static_cast<char>(c);
        else if (c == ' ') out += '+';
        else std::snprintf(hex, sizeof hex, "%%%02x", c), out += hex;
    }
    return out;
}

// A numeric address as the resolver gives it.
dm::HostAddress Address(const char* text) {
    // IPv6 is tried first; a dotted IPv4 text fails that parse and falls through to the second
    // half.
    in6_addr six{};
    if (inet_pton(AF_INET6, text, &six) == 1) {
        std::array<std::uint8_t, 16> bytes{};
        std::memcpy(bytes.data(), &six, 16);
        return dm::HostAddress::IPv6(bytes);
    }
    // A text that is neither family marks the test as failed here, but the function still returns,
    // with a zero address.
    in_addr four{};
    EXPECT_EQ(1, inet_pton(AF_INET, text, &four)) << text;
    // s_addr goes on in network byte order, just as inet_pton stored it.
    return dm::HostAddress::IPv4(four.s_addr);
}

// Stands in for the name service: answers come from a table that a test can change between two
// connects, and each question is recorded. A host that is not in the table gets an empty list,
// which the socket reports as 0x103.
class CountingResolver : public dm::IHostResolver {
public:
    dm::HostAddresses Lookup(const std::string& host) override {
        ++lookups;
        asked.push_back(host);
        auto found = names.find(host);
        return found == names.end() ? dm::HostAddresses() : found->second;
    }
    std::map<std::string, dm::HostAddresses> names{{"bottle.test", {Address("127.0.0.1")}}};
    // The hosts in the order they were asked for. An empty list after a call shows that the host
    // was settled without a lookup.
    std::vector<std::string> asked;
    int lookups = 0;
};

// Sets up one socket with an HTTP peer and a stream peer on loopback. The fake timer host does not
// tick by itself, so the socket moves on only when a test pumps it, polls it, wakes it or fires
// the timer. That is why a test can look at the state between two steps.
class SlppSocket : public ::testing::Test {
protected:
    // The module folder is pointed at the temporary folder before the socket is attached, so the
    // log ends up there; the stream limit test reads Drifmar_log.txt from it.
    void SetUp() override {
        folder = MakeTempFolder();
        dm::SetModuleFolderForTests(std::u16string(folder.begin(), folder.end()));
        Attach("127.0.0.1");
    }
    // The hooks go first: the handlers that tests install capture locals of the test body, which
    // no longer exist here, and Detach can still report ends to the recorder.
    void TearDown() override {
        recorder.onMessage = nullptr;
        socket.SetSocketWatch(nullptr);  // a test's watch is gone by now
        socket.Detach();
        dm::SetModuleFolderForTests(u"");
        RemoveFolder(folder);
    }
    // Also called by tests that want another host name. The last argument, 2, is the id of the
    // poll timer that the tests look up in `timers`. A failing ASSERT leaves only this helper, not
    // the test that called it.
    void Attach(const char* host) {
        socket.Detach();
        ASSERT_EQ(0, socket.Attach(&timers, "AGENT", host, &Recorder::Handle, &recorder, 2));
        socket.SetPorts(http.Port(), stream.Port());
        socket.SetResolver(&resolver);
        recorder.messages.clear();  // the ends that Detach reported
    }
    // Opens the stream and has the peer accept it.
    void OpenStream(const char* luid = "L1") {
        // Open returns 0 before the peer has called accept, because the system completes the
        // handshake from the listener's queue. One thread can therefore do both in turn.
        ASSERT_EQ(0, socket.Open(luid));
        ASSERT_TRUE(stream.AcceptClient());
    }
    // Counts over all that was recorded since the last clear, so an older message of the same name
    // satisfies the wait too. Tests that wait for the same name again clear the recorder first or
    // ask for a higher count.
    bool WaitFor(const std::string& name, std::size_t count = 1, int ms = 5000) {
        return PumpUntil(
            socket,
            [&] {
                std::size_t n = 0;
                for (auto& m : recorder.messages) n += m.name == name;
                return n >= count;
            },
            ms);
    }
    std::string folder;
    FakeTimerHost timers;
    Recorder recorder;
    CountingResolver resolver;
    FakeHttpPeer http;
    FakeStreamPeer stream;
    // Declared last and therefore destroyed first, while the timers, recorder, resolver and peers
    // it was given still exist.
    CBIC_SLPPSOCKET socket;
};

}  // namespace

// Each call leaves out one of the timer host, the agent, the host name and the handler. The
// handler's context is null in all four, so 0x101 here says nothing about that pointer.
TEST_F(SlppSocket, AttachRefusesMissingParts) {
    CBIC_SLPPSOCKET s;
    EXPECT_EQ(0x101, s.Attach(nullptr, "a", "h", &Recorder::Handle, nullptr, 2));
    EXPECT_EQ(0x101, s.Attach(&timers, nullptr, "h", &Recorder::Handle, nullptr, 2));
    EXPECT_EQ(0x101, s.Attach(&timers, "a", nullptr, &Recorder::Handle, nullptr, 2));
    EXPECT_EQ(0x101, s.Attach(&timers, "a", "h", nullptr, nullptr, 2));
}

TEST_F(SlppSocket, GetNewIdRequestIsByteExact) {
    socket.Detach();
    // The agent text holds bytes above 0x7f, to show that encoding works byte by byte: 0x83
    // becomes "%83", while the "h" after it is a plain letter and stays.
    ASSERT_EQ(0, socket.Attach(&timers, "\x83h\x83\x8a\x83t\x83} ver 0.77 / PocketPC", "127.0.0.1", &Recorder::Handle,
                               &recorder, 2));
    socket.SetPorts(http.Port(), stream.Port());
    recorder.messages.clear();
    http.Queue(HttpReply("Command: getNewId\nResult: OK\nNewID: ABC\n"));
    ASSERT_EQ(0, socket.Request_getNewId());
    EXPECT_TRUE(timers.Running(2));
    EXPECT_EQ(500u, timers.Interval(2));
    ASSERT_TRUE(http.WaitRequests(1));
    const std::string body = "Command%3a+getNewId%0d%0aAgent%3a+%83h%83%8a%83t%83%7d+ver+0%2e77+%2f+PocketPC%0d%0a";
    // Checked by itself because the same 84 stands in the Content-Length line below: 25 bytes for
    // the encoded command line and 59 for the agent line.
    ASSERT_EQ(84u, body.size());
    EXPECT_EQ(
        "POST /bottle2.cgi HTTP/1.0\r\nHost:127.0.0.1\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 84\r\n\r\n" +
            body,
        http.Requests()[0]);
    ASSERT_TRUE(WaitFor(":HTTP_Disconnect"));
    EXPECT_EQ((std::vector<std::string>{"getNewId", ":HTTP_Disconnect"}), recorder.Names());
    // A reason is printed in hex: the low four digits are the error code and the digits before
    // them the place that reported it. "170000" is place 0x17 with code 0, an exchange that ended
    // normally.
    EXPECT_EQ("170000", recorder.Reasons(":HTTP_Disconnect")[0]);
    EXPECT_EQ("ABC", *recorder.messages[0].Get("NewID"));
    EXPECT_FALSE(socket.HttpOpen());
    EXPECT_FALSE(timers.Running(2));  // the last connection to close stops the poll timer
}

// Checks whole requests, headers included, for the builders that need the stream's LUID and for
// the log query. The stream is opened first because without it those builders answer 0x101.
TEST_F(SlppSocket, EveryBuilderSendsItsBody) {
    OpenStream("LU");
    struct Case {
        const char* what;
        std::function<int()> build;
        std::string path;
        std::string plainBody;  // before form encoding; empty for the log query
        std::string rawBody;    // posted as is
    };
    const char* names[] = {"A", "B"};
    // Serves as the lower limit in one case and the upper limit in another. Month and day are sent
    // without leading zeros: month_lo=1, day_lo=5.
    dm::LOGDATE from{2007, 1, 5};
    // Rules to note in the table: a null ghost drops the Ghost line altogether, a null LUID in
    // voteMessage means the stream's own "LU", and channels are numbered from 1. The log query is
    // posted without form encoding, so high bytes stay raw, but "&" and "=" in a channel name are
    // escaped; "a&b=c" would otherwise split into a second parameter.
    std::vector<Case> cases = {
        {"sendBroadcast with ghost", [&] { return socket.Request_sendBroadcast("ch", "g", "\\h\\e"); }, "bottle2.cgi",
         "Command: sendBroadcast\r\nAgent: AGENT\r\nLUID: LU\r\nChannel: ch\r\nTalk: \\h\\e\r\nGhost: g\r\n", ""},
        {"sendBroadcast without ghost", [&] { return socket.Request_sendBroadcast("ch", nullptr, "s"); }, "bottle2.cgi",
         "Command: sendBroadcast\r\nAgent: AGENT\r\nLUID: LU\r\nChannel: ch\r\nTalk: s\r\n", ""},
        {"voteMessage", [&] { return socket.Request_voteMessage("M1", "Vote", nullptr); }, "bottle2.cgi",
         "Command: voteMessage\r\nAgent: AGENT\r\nLUID: LU\r\nMID: M1\r\nVoteType: Vote\r\n", ""},
        {"voteMessage with LUID", [&] { return socket.Request_voteMessage("M1", "Agree", "X9"); }, "bottle2.cgi",
         "Command: voteMessage\r\nAgent: AGENT\r\nLUID: X9\r\nMID: M1\r\nVoteType: Agree\r\n", ""},
        {"getChannels", [&] { return socket.Request_getChannels(); }, "bottle2.cgi",
         "Command: getChannels\r\nAgent: AGENT\r\nLUID: LU\r\n", ""},
        {"setChannels", [&] { return socket.Request_setChannels(names, 2); }, "bottle2.cgi",
         "Command: setChannels\r\nAgent: AGENT\r\nLUID: LU\r\nNum: 2\r\nCh1: A\r\nCh2: B\r\n", ""},
        {"fetchLog recent", [&] { return socket.Request_fetchLog(50, nullptr, nullptr, nullptr); }, "fetchlog.cgi", "",
         "sort=time&recent=50"},
        {"fetchLog day and channel", [&] { return socket.Request_fetchLog(0, &from, nullptr, "X"); }, "fetchlog.cgi",
         "", "sort=time&year_lo=2007&month_lo=1&day_lo=5&channel=X"},
        {"fetchLog to-date", [&] { return socket.Request_fetchLog(0, nullptr, &from, "\x83`\x83\x83"); },
         "fetchlog.cgi", "", "sort=time&year_hi=2007&month_hi=1&day_hi=5&channel=\x83`\x83\x83"},
        {"fetchLog channel with query bytes", [&] { return socket.Request_fetchLog(0, nullptr, nullptr, "a&b=c"); },
         "fetchlog.cgi", "", "sort=time&channel=a%26b%3dc"},
    };
    // The peer keeps the requests of all rounds, so the count to wait for grows by one per case,
    // while the recorder is emptied in each round.
    std::size_t n = 0;
    for (const Case& c : cases) {
        http.Queue(HttpReply("Command: x\nResult: OK\n"));
        ASSERT_EQ(0, c.build()) << c.what;
        ASSERT_TRUE(http.WaitRequests(++n)) << c.what;
        std::string request = http.Requests().back();
        // Exactly one of the two bodies is filled in per case; an empty plainBody selects the raw
        // one.
        std::string body = c.plainBody.empty() ? c.rawBody : Encoded(c.plainBody);
        EXPECT_EQ("POST /" + c.path +
                      " HTTP/1.0\r\nHost:127.0.0.1\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body,
                  request)
            << c.what;
        // The kind tells how the reply is to be read: 1 for a log query, 0 for a command. It is
        // set as soon as the request is out, before any reply has been read.
        EXPECT_EQ(c.path == "fetchlog.cgi" ? 1 : 0, socket.ReplyKind()) << c.what;
        // Cleared before the pump, so that the end of the previous round cannot satisfy this wait.
        // The wait itself is needed because the next builder would answer 0x102 while this
        // exchange runs.
        recorder.messages.clear();
        ASSERT_TRUE(WaitFor(":HTTP_Disconnect")) << c.what;
    }
}

TEST_F(SlppSocket, BuildersRefuseBeforeSending) {
    // Without a stream: no LUID.
    EXPECT_EQ(0x101, socket.Request_sendBroadcast("c", nullptr, "s"));
    EXPECT_EQ(0x101, socket.Request_getChannels());
    EXPECT_EQ(0x101, socket.Request_voteMessage("m", "Vote", nullptr));
    // The log query needs no stream, as the aborted reply test shows, so these three are refused
    // for their arguments: nothing to select by, a count together with a date, and a channel name
    // of 600 bytes.
    EXPECT_EQ(0x101, socket.Request_fetchLog(0, nullptr, nullptr, nullptr));
    dm::LOGDATE d{2007, 1, 1};
    EXPECT_EQ(0x101, socket.Request_fetchLog(10, &d, nullptr, nullptr));
    std::string longName(600, 'c');
    EXPECT_EQ(0x101, socket.Request_fetchLog(0, nullptr, nullptr, longName.c_str()));
    OpenStream();
    // A value that would start a line of its own is refused.
    EXPECT_EQ(0x101, socket.Request_sendBroadcast("c\r\nLUID: other", nullptr, "s"));
    // One bad name refuses the whole list. With a count of 1 only "ok" is looked at, which is why
    // the call further down can be refused for the running exchange and not for its names.
    const char* bad[] = {"ok", "x\ny"};
    EXPECT_EQ(0x101, socket.Request_setChannels(bad, 2));
    // A running exchange makes every builder refuse with 0x102 and goes on.
    FakeHttpPeer::Reply slow;
    slow.bytes = HttpReply("Command: getChannels\nResult: OK\nCount: 0\n");
    http.Queue(slow);
    // No step of the socket runs between here and WaitFor, so the exchange stays open for the six
    // calls below even if the reply has already arrived.
    ASSERT_EQ(0, socket.Request_getChannels());
    EXPECT_EQ(0x102, socket.Request_getNewId());
    EXPECT_EQ(0x102, socket.Request_sendBroadcast("c", nullptr, "s"));
    EXPECT_EQ(0x102, socket.Request_voteMessage("m", "Vote", nullptr));
    EXPECT_EQ(0x102, socket.Request_getChannels());
    EXPECT_EQ(0x102, socket.Request_setChannels(bad, 1));
    EXPECT_EQ(0x102, socket.Request_fetchLog(5, nullptr, nullptr, nullptr));
    ASSERT_TRUE(WaitFor(":HTTP_Disconnect"));
    EXPECT_EQ("getChannels", recorder.messages[0].name);
    EXPECT_EQ("170000", recorder.Reasons(":HTTP_Disconnect")[0]);
    // The refused calls, those with 0x101 included, put nothing on the wire.
    EXPECT_EQ(1u, http.Requests().size());
}

TEST_F(SlppSocket, ReplyFailuresEndTheExchangeWithTheirReason) {
    struct Case {
        const char* what;
        std::string reply;
        const char* reason;
    } cases[] = {
        {"404", HttpReply("Command: x\n", "404 Not Found"), "170194"},
        {"no blank line", "HTTP/1.0 200 OK\r\nCommand: x\n", "170107"},
        {"no LF in body", HttpReply("Command: x"), "170107"},
        {"no Command", HttpReply("Result: OK\n"), "170120"},
    };
    // The low digits of the reason tell the cases apart. A status other than 200 is passed on as
    // the code itself: 404 is 0x194, hence "170194". 0x107 stands for a reply without a blank line
    // or without a line end in its body, 0x120 for one that names no Command.
    for (const Case& c : cases) {
        recorder.messages.clear();
        http.Queue(c.reply);
        ASSERT_EQ(0, socket.Request_getNewId()) << c.what;
        ASSERT_TRUE(WaitFor(":HTTP_Disconnect")) << c.what;
        // The handler is told of the end alone; nothing of a broken reply is handed to it.
        EXPECT_EQ((std::vector<std::string>{":HTTP_Disconnect"}), recorder.Names()) << c.what;
        EXPECT_EQ(c.reason, recorder.Reasons(":HTTP_Disconnect")[0]) << c.what;
    }
    recorder.messages.clear();
    // A nonzero result from the handler ends the exchange with 0x120, the same code as for a reply
    // without a Command.
    recorder.result = 1;  // the handler rejects the reply
    http.Queue(HttpReply("Command: x\n"));
    ASSERT_EQ(0, socket.Request_getNewId());
    ASSERT_TRUE(WaitFor(":HTTP_Disconnect"));
    EXPECT_EQ("170120", recorder.Reasons(":HTTP_Disconnect")[0]);
}

TEST_F(SlppSocket, ConnectFailuresReportPlace0x15) {
    socket.SetPorts(1, stream.Port());  // nothing listens on port 1
    EXPECT_EQ(0x105, socket.Request_getNewId());
    // A failed connect is told twice, by the return value and by a message. The message is sent
    // before the call returns, so it can be read here without pumping.
    EXPECT_EQ("150105", recorder.Reasons(":HTTP_Disconnect").at(0));
    EXPECT_FALSE(socket.HttpOpen());
    EXPECT_FALSE(timers.Running(2));
    // This name is not in the resolver's table. The empty answer gives 0x103, which keeps "no such
    // host" apart from "no connection", 0x105.
    Attach("no.such.host");
    recorder.messages.clear();
    EXPECT_EQ(0x103, socket.Request_getNewId());
    EXPECT_EQ("150103", recorder.Reasons(":HTTP_Disconnect").at(0));
    recorder.messages.clear();
    // Post reports its own refusal of a missing body through the handler as well, with the same
    // place 0x15 as a failed connect.
    EXPECT_EQ(0x101, socket.Post(nullptr, "bottle2.cgi", true));
    EXPECT_EQ("150101", recorder.Reasons(":HTTP_Disconnect").at(0));
}

TEST_F(SlppSocket, PeerClosingBeforeReplyingIsAMalformedReply) {
    FakeHttpPeer::Reply r;
    // The peer takes the request and closes without sending a byte. The connect did succeed, so
    // this is place 0x17 and not 0x15.
    r.bytes = "";
    http.Queue(r);
    ASSERT_EQ(0, socket.Request_getNewId());
    ASSERT_TRUE(WaitFor(":HTTP_Disconnect"));
    EXPECT_EQ("170107", recorder.Reasons(":HTTP_Disconnect")[0]);
}

TEST_F(SlppSocket, StreamGreetingAndBlocks) {
    OpenStream("LUID-1");
    // The greeting is a bare POST line, a blank line and then the user id on a line of its own.
    EXPECT_EQ("POST /\r\n\r\nLUID-1\r\n", stream.Greeting());
    EXPECT_TRUE(timers.Running(2));
    EXPECT_STREQ("LUID-1", socket.Luid());
    // Two blocks in one send, a one-line block and a block split over two sends.
    stream.Send(
        "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nbroadcastMessage\r\nChannel: c\r\n\r\nlonely\r\n\r\n"
        "channelUsers\r\nChan");
    ASSERT_TRUE(WaitFor("broadcastMessage"));
    // A block's first line is its name, so the status line arrives as a message too. "lonely" has
    // no line after its name and is not handed out, and the unfinished channelUsers block waits in
    // the buffer.
    EXPECT_EQ((std::vector<std::string>{"HTTP/1.0 200 OK", "broadcastMessage"}), recorder.Names());
    stream.Send("nel: c\r\nNum: 3\r\n\r\n");
    ASSERT_TRUE(WaitFor("channelUsers"));
    EXPECT_EQ("3", *recorder.messages.back().Get("Num"));
    // "Chan" from the first send and "nel: c" from the second have been joined into one key.
    EXPECT_EQ("c", *recorder.messages.back().Get("Channel"));
    // The server closing the stream.
    stream.CloseClient();
    ASSERT_TRUE(WaitFor(":SLPP_Disconnect"));
    EXPECT_EQ("140110", recorder.Reasons(":SLPP_Disconnect")[0]);
    EXPECT_FALSE(socket.StreamOpen());
    EXPECT_FALSE(timers.Running(2));
}

TEST_F(SlppSocket, RejectedBlockClosesTheStreamAndDropsTheRest) {
    OpenStream();
    // The result is set anew for each message, so only the status line is rejected and the end
    // that follows is accepted.
    recorder.onMessage = [&](const Message& m) { recorder.result = m.name == "HTTP/1.1 200 OK" ? 1 : 0; };
    stream.Send("HTTP/1.1 200 OK\r\nX: y\r\n\r\nbroadcastMessage\r\nA: b\r\n\r\n");
    ASSERT_TRUE(WaitFor(":SLPP_Disconnect"));
    // The broadcast came in the same send as the rejected block and was already received, yet it
    // is dropped together with the stream.
    EXPECT_EQ((std::vector<std::string>{"HTTP/1.1 200 OK", ":SLPP_Disconnect"}), recorder.Names());
    EXPECT_EQ("140120", recorder.Reasons(":SLPP_Disconnect")[0]);
    EXPECT_TRUE(stream.ClientClosed());
}

TEST_F(SlppSocket, NulInsideABlockIsDroppedAndLaterBlocksSurvive) {
    OpenStream();
    // The length is given because the text contains a NUL, at which a plain C string would stop:
    // 13 bytes for the first block and 11 for the second make 24.
    stream.Send(std::string("a\r\nK: x\0y\r\n\r\nb\r\nK: 2\r\n\r\n", 24));
    ASSERT_TRUE(WaitFor("b"));
    EXPECT_EQ("xy", *recorder.messages[0].Get("K"));
}

TEST_F(SlppSocket, NeverEndingBlockHitsTheBound) {
    OpenStream();
    // One mebibyte without a line end, so no block can ever be completed and the buffer can only
    // grow.
    std::string chunk(1 << 20, 'x');
    // Sending runs in a thread of its own: this much data can fill the system's socket buffers and
    // block Send until the client reads, and the client reads only while this thread pumps. The
    // loop ends once more than kMaxStreamBuffer has been sent.
    std::thread sender([&] {
        for (std::size_t sent = 0; sent <= dm::kMaxStreamBuffer; sent += chunk.size()) stream.Send(chunk);
    });
    bool ended = WaitFor(":SLPP_Disconnect", 1, 20000);
    stream.CloseClient();
    // Joined before the ASSERT below, which may leave the function; destroying a thread that is
    // still joinable ends the whole program.
    sender.join();
    ASSERT_TRUE(ended);
    // The code is the same as when the server closes the stream, so the log line checked next is
    // what shows that the limit was reached.
    EXPECT_EQ("140110", recorder.Reasons(":SLPP_Disconnect")[0]);
    EXPECT_NE(std::string::npos,
              ReadFile(folder + "Drifmar_log.txt").find("CBIC_SLPPSOCKET.ReceiveLimit(SLPP): ErrorCode 0x00800000."));
}

TEST_F(SlppSocket, EndlessReplyHitsTheBound) {
    FakeHttpPeer::Reply r;
    // The body has no line end either. Had the reply been read to its close, the reason would be
    // 170107; 170110 shows that the limit stopped it earlier.
    r.bytes = HttpReply(std::string(dm::kMaxHttpReply + 10, 'x'));
    http.Queue(r);
    ASSERT_EQ(0, socket.Request_getNewId());
    ASSERT_TRUE(WaitFor(":HTTP_Disconnect", 1, 30000));
    EXPECT_EQ("170110", recorder.Reasons(":HTTP_Disconnect")[0]);
}

TEST_F(SlppSocket, UserDisconnectSendsBothNotificationsAndTheNameIsResolvedAtEveryConnect) {
    // A host name is needed here, since a numeric address is used as it stands and would not be
    // counted by the resolver.
    Attach("bottle.test");
    OpenStream();
    EXPECT_EQ(1, resolver.lookups);
    FakeHttpPeer::Reply held;
    // A status line and then silence on an open connection keeps the exchange running until
    // CloseAll.
    held.bytes = "HTTP/1.0 200 OK\r\n";
    held.keepOpen = true;
    http.Queue(held);
    ASSERT_EQ(0, socket.Request_getChannels());
    EXPECT_EQ(2, resolver.lookups);  // a server that moved is found at the next connection
    ASSERT_TRUE(http.WaitRequests(1));
    recorder.messages.clear();
    EXPECT_EQ(0, socket.CloseAll(0));
    // The exchange is reported before the stream. Both carry place 2 with code 0, which tells the
    // user's own disconnect from an end that the server caused.
    EXPECT_EQ((std::vector<std::string>{":HTTP_Disconnect", ":SLPP_Disconnect"}), recorder.Names());
    EXPECT_EQ("20000", recorder.Reasons(":HTTP_Disconnect")[0]);
    EXPECT_EQ("20000", recorder.Reasons(":SLPP_Disconnect")[0]);
    EXPECT_FALSE(socket.StreamOpen());
    EXPECT_FALSE(socket.HttpOpen());
    EXPECT_EQ(nullptr, socket.Luid());
    EXPECT_FALSE(timers.Running(2));
    http.ReleaseHeld();
    http.Queue(HttpReply("Command: getNewId\nResult: OK\n"));
    ASSERT_EQ(0, socket.Request_getNewId());
    EXPECT_EQ(3, resolver.lookups);
}

TEST_F(SlppSocket, OpenRefusals) {
    // Like a failed connect, a refused Open also sends its reason, here with place 0x12.
    EXPECT_EQ(0x101, socket.Open(nullptr));
    EXPECT_EQ("120101", recorder.Reasons(":SLPP_Disconnect").at(0));
    FakeHttpPeer::Reply held;
    held.bytes = "HTTP/1.0 200 OK\r\n";
    held.keepOpen = true;
    http.Queue(held);
    // The running exchange blocks Open, although an exchange may be started beside an open stream.
    // A caller that fetches a new id therefore has to wait for the end of that exchange before it
    // opens the stream.
    ASSERT_EQ(0, socket.Request_getNewId());
    recorder.messages.clear();
    EXPECT_EQ(0x102, socket.Open("L"));
    EXPECT_EQ("120102", recorder.Reasons(":SLPP_Disconnect").at(0));
    EXPECT_TRUE(socket.HttpOpen());  // the exchange goes on
    // Ends the held exchange; otherwise the Open below would stop at 0x102 and not get as far as
    // the refused connect.
    socket.CloseAll(0);
    http.ReleaseHeld();
    socket.SetPorts(http.Port(), 1);
    recorder.messages.clear();
    EXPECT_EQ(0x105, socket.Open("L"));
    EXPECT_EQ("120105", recorder.Reasons(":SLPP_Disconnect").at(0));
}

TEST_F(SlppSocket, FailedReadinessCheckClosesBoth) {
    OpenStream();
    // Close the client's stream descriptor behind the object's back: the next poll cannot
    // check it and ends both sides as a failed select.
    int victim = -1;
    // Looks for the descriptor whose far end has the stream peer's port. The accepted end lives in
    // this process too, but its far end has the client's own port, so it does not match.
    for (int fd = 3; fd < 1024 && victim < 0; ++fd) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && ntohs(peer.sin_port) == stream.Port())
            victim = fd;
    }
    ASSERT_GE(victim, 0);
    ::close(victim);
    recorder.messages.clear();
    // One direct step, with nothing opened since the close: a new descriptor could take the freed
    // number and make the check succeed.
    socket.Poll();
    // Both ends are reported with the same reason although no exchange was running, so a handler
    // must accept an HTTP end that it did not start.
    EXPECT_EQ("20110", recorder.Reasons(":HTTP_Disconnect").at(0));
    EXPECT_EQ("20110", recorder.Reasons(":SLPP_Disconnect").at(0));
    EXPECT_FALSE(socket.StreamOpen());
    EXPECT_FALSE(timers.Running(2));
}

TEST_F(SlppSocket, RequestStartedByAHandlerKeepsRunning) {
    OpenStream();
    http.Queue(HttpReply("Command: getChannels\nResult: OK\n"));
    http.Queue(HttpReply("Command: setChannels\nResult: OK\n"));
    const char* names[] = {"A"};
    // Stays at -1 if the handler is never run, which the check for 0 below would reveal.
    int inner = -1;
    recorder.onMessage = [&](const Message& m) {
        // Starts a request from inside the delivery of the previous reply. It is not refused with
        // 0x102, so an exchange no longer counts as running once its reply is handed out.
        if (m.name == "getChannels") inner = socket.Request_setChannels(names, 1);
    };
    ASSERT_EQ(0, socket.Request_getChannels());
    ASSERT_TRUE(WaitFor("setChannels"));
    EXPECT_EQ(0, inner);
    ASSERT_TRUE(WaitFor(":HTTP_Disconnect", 2));
    // The end of getChannels is reported after its handler has already started setChannels.
    // Closing the old exchange must not touch the new one, whose reply and end follow.
    EXPECT_EQ((std::vector<std::string>{"getChannels", ":HTTP_Disconnect", "setChannels", ":HTTP_Disconnect"}),
              recorder.Names());
    EXPECT_TRUE(timers.Running(2));  // the stream is still open
}

TEST_F(SlppSocket, ReenteredPollDuringAHandlerWaits) {
    OpenStream();
    // Depth rises above 1 only when a message is delivered while the handler of another is still
    // running.
    int depth = 0, maxDepth = 0;
    recorder.onMessage = [&](const Message& m) {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        if (m.name == "first") {
            // A modal box's loop keeps the poll timer ticking.
            for (int i = 0; i < 20; ++i) {
                // Runs the poll tick from inside the handler, so a step is entered while another
                // is under way.
                timers.Fire(2);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        --depth;
    };
    stream.Send("first\r\nA: 1\r\n\r\n");
    ASSERT_TRUE(WaitFor("first"));
    stream.Send("second\r\nA: 2\r\n\r\n");
    // The ticks inside the first handler must not leave the socket stuck: a block sent afterwards
    // is still delivered.
    ASSERT_TRUE(WaitFor("second"));
    EXPECT_EQ(1, maxDepth);
}

// A clock that moves on a millisecond at every reading: a poll step's budget is spent after a
// known number of blocks, whatever the machine's speed.
class SteppingClock : public dm::IClock {
public:
    dm::LocalTime Now() override { return {}; }
    // Time passes only by being asked for, so the number of readings, not the machine, decides
    // when the budget is used up.
    std::uint32_t TickCount() override { return tick++; }
    std::uint32_t tick = 100000;
};

TEST_F(SlppSocket, ABurstIsHandedOutInStepsThatComeBackSoonAndLosesNothing) {
    SteppingClock clock;
    dm::SetClock(&clock);
    OpenStream();
    ASSERT_EQ(timers.Interval(2), CBIC_SLPPSOCKET::kPollMilliseconds);
    constexpr int kBlocks = 3000;
    std::string burst;
    for (int i = 0; i < kBlocks; ++i) burst += "broadcastMessage\r\nScript: " + std::to_string(i) + "\r\n\r\n";
    stream.Send(burst);
    // One step hands out what its budget allows and asks for the next step soon.
    ASSERT_TRUE(PumpUntil(socket, [&] { return !recorder.messages.empty(); }));
    // How many blocks the first step that delivered anything handed out before its budget ran out.
    const std::size_t first = recorder.messages.size();
    EXPECT_LT(first, static_cast<std::size_t>(kBlocks)) << "one step took the whole burst";
    // With one millisecond per reading, a budget of N milliseconds is gone after about N blocks;
    // the 1 allows for the block in hand when it runs out.
    EXPECT_LE(first, CBIC_SLPPSOCKET::kDispatchBudgetMs + 1);
    // The shorter interval is the sign that received blocks are still waiting to be handed out.
    EXPECT_EQ(timers.Interval(2), CBIC_SLPPSOCKET::kBusyPollMilliseconds);
    // The following steps deliver the rest, in order, and the pace goes back to normal.
    ASSERT_TRUE(PumpUntil(
        socket, [&] { return recorder.messages.size() >= static_cast<std::size_t>(kBlocks); }, 20000))
        << "only " << recorder.messages.size() << " of the blocks came";
    // One more step after the last block: it finds nothing left, which restores the normal
    // interval, and it would expose a block delivered twice.
    socket.Poll();
    ASSERT_EQ(recorder.messages.size(), static_cast<std::size_t>(kBlocks));
    for (int i = 0; i < kBlocks; ++i) {
        ASSERT_EQ(recorder.messages[static_cast<std::size_t>(i)].Get("Script"), std::to_string(i)) << i;
    }
    EXPECT_EQ(timers.Interval(2), CBIC_SLPPSOCKET::kPollMilliseconds);
    EXPECT_TRUE(socket.StreamOpen());
    // The clock is a local object but its setting is global, so it is taken back before the test
    // ends.
    dm::SetClock(nullptr);
}

TEST_F(SlppSocket, AnAbortedReplyTellsHowFarItCameIsNeverDispatchedAndEndsWithoutAFault) {
    // 51 bytes with a complete record line. That there was something worth reading makes it
    // meaningful that none of it is handed out.
    const std::string body = "Result: OK\r\nCount: 1\r\n20070303000000\tm\tc\tg\t\t0\t0\ts\r\n";
    FakeHttpPeer::Reply r;
    r.bytes = "HTTP/1.0 200 OK\r\nContent-Length: 500\r\n\r\n" + body;  // 500 promised, fewer sent
    // With the connection held open, neither a close nor the promised length can end the reply;
    // only the abort does.
    r.keepOpen = true;
    http.Queue(r);
    ASSERT_EQ(0, socket.Request_fetchLog(60, nullptr, nullptr, nullptr));
    // The number changes when the exchange ends, so a caller that kept it can tell that its own
    // exchange is over.
    const unsigned exchange = socket.HttpExchange();
    std::size_t received = 0, length = 0;
    // The count covers the body without the header lines, 51 here, while `length` is the 500 that
    // the header promised.
    ASSERT_TRUE(PumpUntil(
        socket, [&] { return socket.HttpReceived(received, length) && received == body.size(); }, 5000))
        << "the body's bytes were never counted";
    EXPECT_EQ(length, 500u);

    EXPECT_EQ(0, socket.AbortHttp());
    EXPECT_FALSE(socket.HttpOpen());
    EXPECT_NE(socket.HttpExchange(), exchange);
    // With no exchange running the call answers false and also sets the count back to 0, so a
    // stale 51 does not remain with the caller.
    EXPECT_FALSE(socket.HttpReceived(received, length));
    EXPECT_EQ(received, 0u);
    ASSERT_EQ(recorder.Reasons(":HTTP_Disconnect"), std::vector<std::string>{"170000"})
        << "an end without a fault code";
    for (auto& m : recorder.messages) EXPECT_NE(m.name, "fetchLog") << "nothing of the reply was handed out";
    EXPECT_EQ(static_cast<int>(dm::kErrState), socket.AbortHttp()) << "no exchange runs";
}

TEST(HostAddresses, NumbersAreTakenAsTheyStandNamesGoToTheResolver) {
    CountingResolver resolver;
    // Twenty addresses for one name, to show that the list is cut to kMaxHostAddresses.
    resolver.names["many.test"] = dm::HostAddresses(20, Address("127.0.0.1"));
    // The IPv6 address stands first and must stay there: the resolver's order is the order in
    // which addresses are tried.
    resolver.names["two.test"] = {Address("::1"), Address("192.0.2.7")};
    struct Case {
        const char* host;
        dm::HostAddresses expected;
        bool asked;
    } cases[] = {
        {"", {}, false},
        {"192.0.2.7", {Address("192.0.2.7")}, false},
        {"::1", {Address("::1")}, false},
        {"[::1]", {Address("::1")}, false},
        {"[2001:db8::5]", {Address("2001:db8::5")}, false},
        {"[two.test]", {}, false},  // brackets hold an IPv6 address or nothing
        {"two.test", {Address("::1"), Address("192.0.2.7")}, true},
        {"no.such.test", {}, true},
        {"many.test", dm::HostAddresses(dm::kMaxHostAddresses, Address("127.0.0.1")), true},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that `asked` answers for this host alone.
        resolver.asked.clear();
        EXPECT_EQ(c.expected, dm::ResolveHost(c.host, resolver)) << c.host;
        // "[two.test]" is the telling case: the table knows the name, but the brackets keep it
        // from being asked for.
        EXPECT_EQ(c.asked, !resolver.asked.empty()) << c.host;
    }
}

TEST(HostAddresses, TheSystemResolverGivesNumericNamesBothFamilies) {
    // getaddrinfo itself, without a name service: a numeric host of either family.
    EXPECT_EQ((dm::HostAddresses{Address("::1")}), dm::SystemResolver().Lookup("::1"));
    EXPECT_EQ((dm::HostAddresses{Address("127.0.0.1")}), dm::SystemResolver().Lookup("127.0.0.1"));
    // The .invalid domain is reserved for names that do not exist, so the answer is empty with or
    // without a name service.
    EXPECT_TRUE(dm::SystemResolver().Lookup("no-such-host.invalid").empty());
}

// The time left is divided by the number of addresses not yet tried: 10000 ms for the first of two
// gives 5000. If that one fails after 10 ms, the second gets the whole 9990. A share that rounds
// down to 0, such as 3 ms for 16 addresses, is raised to 1, while no time left or an index past
// the end gives 0.
TEST(HostAddresses, EachAddressMayTakeAnEqualShareOfTheTimeLeft) {
    struct Case {
        int leftMs;
        std::size_t index, count;
        int share;
    } cases[] = {
        {10000, 0, 1, 10000}, {10000, 0, 2, 5000}, {5000, 1, 2, 5000}, {9990, 1, 2, 9990}, {10000, 0, 16, 625},
        {3, 0, 16, 1},        {0, 0, 2, 0},        {-5, 1, 2, 0},      {10000, 2, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.share, dm::net::ConnectShare(c.leftMs, c.index, c.count))
            << c.leftMs << " " << c.index << "/" << c.count;
}

// Nothing listens on 127.0.0.2 (the peers listen on 127.0.0.1 alone): that address refuses.
TEST_F(SlppSocket, ANameWhoseFirstAddressIsDeadConnectsThroughTheNext) {
    resolver.names["two.test"] = {Address("127.0.0.2"), Address("127.0.0.1")};
    Attach("two.test");
    http.Queue(HttpReply("Command: getNewId\nResult: OK\nNewID: X\n"));
    ASSERT_EQ(0, socket.Request_getNewId());
    EXPECT_TRUE(http.WaitRequests(1)) << "the request never reached the second address";
    ASSERT_TRUE(WaitFor(":HTTP_Disconnect"));
    EXPECT_EQ("170000", recorder.Reasons(":HTTP_Disconnect")[0]);
    // The stream takes the same way past the dead address as the request did.
    OpenStream();
    EXPECT_EQ(dm::AddressFamily::kIPv4, socket.StreamFamily());
}

// A first address that takes the SYN and never answers (a port whose queue is full) costs its
// share of the limit, no more: the second address still gets the connection.
TEST_F(SlppSocket, AFirstAddressThatNeverAnswersLeavesTheNextItsTime) {
    // The same port as the HTTP peer but on another loopback address, because the socket uses one
    // port for all addresses of a name.
    Listener blackHole("127.0.0.2", http.Port(), 0);
    ASSERT_TRUE(blackHole.Listening());
    // Fill the queue of 127.0.0.2: one connection waits there unaccepted; the next SYNs drop.
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, since the connection that finds the queue full would otherwise hold the
        // test up.
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(http.Port());
        inet_pton(AF_INET, "127.0.0.2", &sa.sin_addr);
        // Non-blocking: it answers -1 (EINPROGRESS) while the handshake goes on.
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        fillers.push_back(fd);
    }
    resolver.names["two.test"] = {Address("127.0.0.2"), Address("127.0.0.1")};
    Attach("two.test");
    // With 1000 ms for two addresses the silent one may use 500, which leaves about as much for
    // the one that answers.
    socket.SetConnectLimit(1000);
    ASSERT_EQ(0, socket.Request_getNewId());
    EXPECT_TRUE(http.WaitRequests(1)) << "the request never reached the second address";
    for (int fd : fillers) ::close(fd);
}

TEST_F(SlppSocket, NoAddressThatAcceptsFailsAs0x105AndNoAddressAs0x103) {
    resolver.names["dead.test"] = {Address("127.0.0.2"), Address("127.0.0.3")};
    resolver.names["empty.test"] = {};
    Attach("dead.test");
    EXPECT_EQ(0x105, socket.Request_getNewId());
    EXPECT_EQ("150105", recorder.Reasons(":HTTP_Disconnect").at(0));
    // The failed request has left no exchange behind; if it had, Open would answer 0x102 here.
    EXPECT_EQ(0x105, socket.Open("L"));
    EXPECT_EQ("120105", recorder.Reasons(":SLPP_Disconnect").at(0));
    Attach("empty.test");
    recorder.messages.clear();
    // An empty address list means that no connect was tried at all, which is why the code differs
    // from the 0x105 of two refusing addresses.
    EXPECT_EQ(0x103, socket.Open("L"));
    EXPECT_EQ("120103", recorder.Reasons(":SLPP_Disconnect").at(0));
    EXPECT_FALSE(timers.Running(2));
}

TEST_F(SlppSocket, ConnectsOverIPv6) {
    // Port 0 lets the system choose a free port, which is then read back with Port().
    FakeHttpPeer http6("::1", 0);
    FakeStreamPeer stream6("::1", 0);
    // The bare and the bracketed spelling must lead to the same connection.
    for (const char* host : {"::1", "[::1]"}) {
        Attach(host);
        socket.SetPorts(http6.Port(), stream6.Port());
        ASSERT_EQ(0, socket.Open("L6")) << host;
        ASSERT_TRUE(stream6.AcceptClient()) << host;
        EXPECT_EQ("POST /\r\n\r\nL6\r\n", stream6.Greeting());
        EXPECT_EQ(dm::AddressFamily::kIPv6, socket.StreamFamily());
        http6.Queue(HttpReply("Command: getChannels\nResult: OK\nCount: 0\n"));
        ASSERT_EQ(0, socket.Request_getChannels()) << host;
        ASSERT_TRUE(WaitFor(":HTTP_Disconnect")) << host;
        EXPECT_EQ("170000", recorder.Reasons(":HTTP_Disconnect").back()) << host;
        // Ends the stream of this round, so that the next host starts with nothing open and an
        // empty record.
        socket.CloseAll(0);
        recorder.messages.clear();
    }
    auto requests = http6.Requests();
    ASSERT_EQ(2u, requests.size());
    // The Host line carries the brackets for both spellings; without them the colons of the
    // address could be read as the start of a port.
    for (const std::string& r : requests) EXPECT_NE(std::string::npos, r.find("\r\nHost:[::1]\r\n")) << r;
}

// A server that moved: the name gives another address at the next connection, and the one
// that accepted before is not held on to.
TEST_F(SlppSocket, AServerThatMovedIsFoundAtTheNextConnect) {
    // Listens on the old port at the new address, since only the answer for the name changes and
    // the ports stay as Attach set them.
    FakeHttpPeer moved("127.0.0.3", http.Port());
    resolver.names["moving.test"] = {Address("127.0.0.1")};
    Attach("moving.test");
    OpenStream();
    // Changed while the stream to the old address is still open: an open stream must not tie the
    // next request to its address.
    resolver.names["moving.test"] = {Address("127.0.0.3")};
    moved.Queue(HttpReply("Command: getChannels\nResult: OK\nCount: 0\n"));
    ASSERT_EQ(0, socket.Request_getChannels());
    EXPECT_TRUE(moved.WaitRequests(1)) << "the request went to the old address";
    EXPECT_TRUE(http.Requests().empty());
}

// The platform's readiness messages, played for real: a watched socket's wake runs only when
// poll() says the socket is readable or writable, and the test never calls Poll itself.
class ReadinessWatch : public dm::ISocketWatch {
public:
    // Keyed by the descriptor, so watching the same one again replaces its wake. The answer true
    // says that the watch was taken on.
    bool Watch(std::intptr_t socket, std::function<void()> wake) override {
        wakes[socket] = std::move(wake);
        ++watched;
        return true;
    }
    // Counts a socket only if it was being watched, so a repeated Forget does not change the
    // number.
    void Forget(std::intptr_t socket) override { forgotten += wakes.erase(socket) ? 1 : 0; }
    // Runs the wakes of the ready sockets until `done` holds or `ms` passed.
    bool WakeUntil(const std::function<bool()>& done, int ms = 5000) {
        // The limit is a rough one: each round counts as 5 ms, but every quiet socket can take 5
        // ms of its own, and with no socket watched a round does not wait at all.
        for (int waited = 0; waited < ms && !done(); waited += 5) {
            std::map<std::intptr_t, std::function<void()>> now = wakes;  // a wake may forget its socket
            for (auto& w : now) {
                pollfd p{static_cast<int>(w.first), POLLIN, 0};
                // The socket is looked up again in the live map because a wake earlier in this
                // round may have forgotten it. Poll also reports a socket that the peer has
                // closed, which is how an end is noticed here.
                if (::poll(&p, 1, 5) > 0 && wakes.count(w.first)) w.second();
            }
        }
        return done();
    }
    std::map<std::intptr_t, std::function<void()>> wakes;
    int watched = 0, forgotten = 0;
};

TEST_F(SlppSocket, ReadySocketsWakeTheStepsWithoutThePollTimer) {
    ReadinessWatch watch;
    // Set before the stream is opened, so that the new connection is registered with the watch.
    socket.SetSocketWatch(&watch);
    auto count = [&](const std::string& name) {
        std::size_t n = 0;
        for (auto& m : recorder.messages) n += m.name == name;
        return n;
    };
    OpenStream();
    ASSERT_EQ(1u, watch.wakes.size()) << "the open stream is watched";
    stream.Send("HTTP/1.0 200 OK\r\n\r\nbroadcastMessage\r\nScript: one\r\n\r\n");
    ASSERT_TRUE(watch.WakeUntil([&] { return count("broadcastMessage") == 1; })) << "the pushed block never came";
    // An exchange beside the stream: its socket is watched, its reply read on its wakes, and it
    // is forgotten when the server's close ends the reply.
    http.Queue(HttpReply("Command: getNewId\nResult: OK\nNewID: ABC\n"));
    ASSERT_EQ(0, socket.Request_getNewId());
    EXPECT_EQ(2u, watch.wakes.size());
    ASSERT_TRUE(watch.WakeUntil([&] { return count(":HTTP_Disconnect") == 1; })) << "the reply never ended";
    EXPECT_EQ(1, watch.forgotten);
    // The one that remains is the stream: the end of an exchange takes away its own socket alone.
    EXPECT_EQ(1u, watch.wakes.size());
    EXPECT_EQ(1u, count("getNewId"));
    // The server closing the stream is seen on a wake too, and the socket is forgotten.
    stream.CloseClient();
    ASSERT_TRUE(watch.WakeUntil([&] { return count(":SLPP_Disconnect") == 1; })) << "the close was never seen";
    EXPECT_EQ("140110", recorder.Reasons(":SLPP_Disconnect")[0]);
    EXPECT_TRUE(watch.wakes.empty());
    EXPECT_EQ(2, watch.forgotten);
    // The watch is a local of this test, so the socket has to let go of it before it is destroyed.
    socket.SetSocketWatch(nullptr);
}

TEST_F(SlppSocket, AWakeWhileAStepLeftWorkWaitsForTheBusyStep) {
    SteppingClock clock;
    dm::SetClock(&clock);
    ReadinessWatch watch;
    socket.SetSocketWatch(&watch);
    OpenStream();
    std::string burst;
    for (int i = 0; i < 3000; ++i) burst += "broadcastMessage\r\nScript: " + std::to_string(i) + "\r\n\r\n";
    stream.Send(burst);
    // The first step is started by a wake, not by the timer, and it stops at its budget in the
    // same way.
    ASSERT_TRUE(watch.WakeUntil([&] { return !recorder.messages.empty(); }));
    const std::size_t first = recorder.messages.size();
    // Makes sure that blocks are left over; without them the wakes below would prove nothing.
    ASSERT_EQ(timers.Interval(2), CBIC_SLPPSOCKET::kBusyPollMilliseconds);
    // Readiness messages keep coming while blocks wait: none of them runs a step.
    for (int i = 0; i < 20; ++i) socket.Wake();
    EXPECT_EQ(first, recorder.messages.size()) << "a wake ran a step while the last one left work";
    // The busy timer's steps take the rest, in order.
    ASSERT_TRUE(PumpUntil(
        socket, [&] { return recorder.messages.size() >= 3000; }, 20000));
    // The last block sent is also the last one delivered, so the wakes that did nothing lost none
    // of the burst.
    EXPECT_EQ("2999", *recorder.messages.back().Get("Script"));
    socket.SetSocketWatch(nullptr);
    dm::SetClock(nullptr);
}
