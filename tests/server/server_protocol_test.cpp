// The bottle server over real loopback sockets: every command, the replies byte for byte,
// the pushed blocks, refusals and limits.
#include <gtest/gtest.h>

#include <regex>

#include "server/limits.h"
#include "tests/server/server_harness.h"

using namespace bsvtest;

namespace {

// Tests compare whole replies with ==, so these bytes must match exactly. Refusals by a command
// carry this same 200 head; what went wrong is told only in the body. Head lines end in CR LF,
// while the bodies of bottle2.cgi replies end their lines in a bare LF.
const std::string kHead = "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\n";

// The global object below runs this constructor before main, so the zone is set before a test
// starts a server. The log tests expect day limits and printed dates in UTC; with the machine's
// own zone they would shift by its offset. tzset makes the C library read TZ again.
struct UtcZone {
  UtcZone() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
} utc_zone;

// Goes through Exchange rather than Bottle2 because the caller may need to know whether the server
// closed the connection, which is how a turned-away client is told apart.
std::string GetNewIdReply(int port, bool* closed = nullptr) {
  return Exchange(port, Request("bottle2.cgi", FormEncode("Command: getNewId\r\nAgent: x\r\n")), closed);
}

// The command is put in as given, so an empty one leaves "Command: " with its trailing space, as
// the server sends when it could not read a command. The message is passed in UTF-8 and converted
// here: Ng("dance", m) gives the lines "Command: dance", "Result: NG" and "ExtraMessage: " plus m
// in Shift_JIS.
std::string Ng(const std::string& command, const std::string& utf8) {
  return kHead + "Command: " + command + "\nResult: NG\nExtraMessage: " + Sj(utf8) + "\n";
}

TEST(BottleServerHttp, GetNewIdGivesFreshUnguessableIds) {
  TestServer s;
  std::string a = Bottle2(s.ports().http, {"Command: getNewId", "Agent: " + Sj("ドリフマ ver 0.77 / PocketPC")});
  std::string b = Bottle2(s.ports().http, {"Command: getNewId", "Agent: x"});
  // regex_match must cover the whole reply, so extra bytes before or after the expected lines fail
  // too. The id itself is 32 lower-case hex digits.
  EXPECT_TRUE(std::regex_match(a, std::regex("HTTP/1\\.0 200 OK\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\n"
                                             "Command: getNewId\nResult: OK\nNewID: [0-9a-f]{32}\n")))
      << a;
  EXPECT_NE(Value(a, "NewID"), Value(b, "NewID"));
}

// The LUID sent here was never issued, yet the list is given: reading the channels needs no
// registered user. Numbering starts at 1, and only the fourth channel has nopost set, the one on
// which sendBroadcast is refused further down.
TEST(BottleServerHttp, GetChannelsListsTheSetWithMemberCounts) {
  TestServer s;
  std::unique_ptr<StreamClient> st;
  // The stream has to stay open until the request is answered, since the count of 1 for the first
  // channel comes from it.
  s.JoinedUser(st, {Sj("雑談")});
  std::string r = Bottle2(s.ports().http, {"Command: getChannels", "Agent: x", "LUID: whatever"});
  std::string expected = kHead + "Command: getChannels\nResult: OK\nCount: 4\n" + "CH1_name: " + Sj("雑談") +
                         "\nCH1_info: " + Sj("なんでも話せる広場です") + "\nCH1_nopost: 0\nCH1_count: 1\n" +
                         "CH2_name: " + Sj("ゴースト作り") + "\nCH2_info: " + Sj("ゴーストの作り方や素材の話") +
                         "\nCH2_nopost: 0\nCH2_count: 0\n" + "CH3_name: " + Sj("テスト") +
                         "\nCH3_info: " + Sj("試し投げはこちらへ") + "\nCH3_nopost: 0\nCH3_count: 0\n" +
                         "CH4_name: " + Sj("お知らせ") + "\nCH4_info: " + Sj("サーバーからのお知らせ（受信専用）") +
                         "\nCH4_nopost: 1\nCH4_count: 0\n";
  EXPECT_EQ(r, expected);
}

TEST(BottleServerStream, AcceptsKnownUserAndPushesChannelListAndUsers) {
  TestServer s;
  std::string luid = s.NewLuid();
  StreamClient st(s.ports().stream, luid);
  // The answer to the greeting is read as a block of its own; it must be taken off the stream
  // before the pushed blocks can be compared in order.
  EXPECT_EQ(st.NextBlock(), "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n");
  // The command travels over a separate HTTP connection. The LUID is what ties it to the open
  // stream, where the resulting blocks appear.
  std::string r = Bottle2(s.ports().http, {"Command: setChannels", "Agent: x", "LUID: " + luid, "Num: 2",
                                           "Ch1: " + Sj("テスト"), "Ch2: " + Sj("雑談")});
  EXPECT_EQ(r, kHead + "Command: setChannels\nResult: OK\n");
  // Entries follow the server's channel order; each is the name, a space, the member count.
  EXPECT_EQ(st.NextBlock(), "channelList\r\nEntry: " + Sj("雑談") + " 1\r\nEntry: " + Sj("テスト") + " 1\r\n\r\n");
  // The declarators of one declaration are evaluated left to right, so u1 is the earlier block.
  // These blocks come with テスト first, unlike the entries of the channel list just before.
  std::string u1 = st.NextBlock(), u2 = st.NextBlock();
  EXPECT_EQ(u1, "channelUsers\r\nChannel: " + Sj("テスト") + "\r\nNum: 1\r\n\r\n");
  EXPECT_EQ(u2, "channelUsers\r\nChannel: " + Sj("雑談") + "\r\nNum: 1\r\n\r\n");

  // A second user joining tells the first one the new count; leaving tells it again.
  {
    // The second user lives only to the end of this block. No command for leaving is sent; the end
    // of its stream alone brings the count from 2 back to 1.
    std::unique_ptr<StreamClient> other;
    s.JoinedUser(other, {Sj("雑談")});
    EXPECT_EQ(st.NextBlock(), "channelUsers\r\nChannel: " + Sj("雑談") + "\r\nNum: 2\r\n\r\n");
  }
  EXPECT_EQ(st.NextBlock(), "channelUsers\r\nChannel: " + Sj("雑談") + "\r\nNum: 1\r\n\r\n");
}

// Two outcomes are kept apart: a complete greeting whose LUID is not accepted gets a 403, while
// something that is not a POST greeting, or never finishes, is cut off without a single byte. The
// endless one passes the limit by the ten bytes of "POST /" and its two line ends, and its LUID
// line has no end.
TEST(BottleServerStream, RefusesUnknownAndMalformedGreetings) {
  TestServer s;
  struct Case {
    const char* what;
    std::string greeting;
    std::string reply;
  } cases[] = {
      {"unknown LUID", "POST /\r\n\r\n0123456789abcdef0123456789abcdef\r\n",
       "HTTP/1.0 403 Forbidden\r\nContent-Type: text/plain\r\n\r\n"},
      {"LUID with odd bytes", "POST /\r\n\r\nab cd\r\n", "HTTP/1.0 403 Forbidden\r\nContent-Type: text/plain\r\n\r\n"},
      {"not a POST", "GET / HTTP/1.0\r\n\r\n", ""},
      {"greeting without end", "POST /\r\n\r\n" + std::string(bsv::kMaxGreeting, 'a'), ""},
  };
  for (const Case& c : cases) {
    int fd = Connect(s.ports().stream);
    SendAll(fd, c.greeting);
    bool closed = false;
    EXPECT_EQ(ReadAll(fd, &closed), c.reply) << c.what;
    // Checked besides the reply, because a refusal that left the connection open would return the
    // same bytes.
    EXPECT_TRUE(closed) << c.what;
    close(fd);
  }
}

TEST(BottleServerStream, SilentClientIsTimedOut) {
  TestServer s;  // greeting timeout 1 s in tests
  int fd = Connect(s.ports().stream);
  // The greeting is begun but not finished, so the timeout has to cover a client that stops
  // halfway, and it ends without a reply.
  SendAll(fd, "POST /\r\n");
  bool closed = false;
  EXPECT_EQ(ReadAll(fd, &closed), "");
  EXPECT_TRUE(closed);
  close(fd);
}

// The three streams cover the cases: a is the sender, b has joined the channel and another one, c
// only the other one.
TEST(BottleServerBroadcast, DeliversToEveryJoinedStreamOnly) {
  TestServer s;
  std::unique_ptr<StreamClient> a, b, c;
  std::string luid = s.JoinedUser(a, {Sj("雑談")});
  s.JoinedUser(b, {Sj("雑談"), Sj("テスト")});
  s.JoinedUser(c, {Sj("テスト")});
  // In Shift_JIS ソ is 83 5C and 表 is 95 5C, so their second byte equals a backslash. Code that
  // treated the script byte by byte as escaped text would damage them.
  std::string script = Sj("\\h\\s[0]こんにちは。ソ表\\e");  // 0x5c trail bytes stay as they are
  std::string r = Bottle2(s.ports().http, {"Command: sendBroadcast", "Agent: x", "LUID: " + luid,
                                           "Channel: " + Sj("雑談"), "Talk: " + script, "Ghost: " + Sj("ミナト")});
  // An ASSERT, since the MID is needed below to build the expected block. It has 16 hex digits,
  // half the length of a LUID.
  ASSERT_TRUE(std::regex_match(r, std::regex("HTTP/1\\.0 200 OK\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\n"
                                             "Command: sendBroadcast\nResult: OK\nMID: [0-9a-f]{16}\n")))
      << r;
  std::string mid = Value(r, "MID");
  std::string expected = "broadcastMessage\r\nChannel: " + Sj("雑談") + "\r\nIfGhost: " + Sj("ミナト") +
                         "\r\nScript: " + script + "\r\nMID: " + mid + "\r\n\r\n";
  EXPECT_EQ(a->NextNamed("broadcastMessage"), expected);  // the sender's own stream too
  EXPECT_EQ(b->NextNamed("broadcastMessage"), expected);
  // An empty result means that no such block came within the wait. The check stands after a and b
  // have received theirs, so the push was already under way.
  EXPECT_EQ(c->NextNamed("broadcastMessage", 300), "");
  // Without a ghost the IfGhost line is still there, empty, so the client does not drop it.
  r = Bottle2(s.ports().http,
              {"Command: sendBroadcast", "Agent: x", "LUID: " + luid, "Channel: " + Sj("雑談"), "Talk: x"});
  // The first bottle was taken off this stream above, so the next broadcast block is the one sent
  // without a ghost.
  EXPECT_EQ(a->NextNamed("broadcastMessage"), "broadcastMessage\r\nChannel: " + Sj("雑談") +
                                                  "\r\nIfGhost: \r\nScript: x\r\nMID: " + Value(r, "MID") + "\r\n\r\n");
}

// Each case breaks one rule and must get the message for that rule, which also fixes the
// difference between a missing Talk line and an empty one. A bare CR or LF inside the script is
// answered as a bad script, not as a malformed request: only CR LF separates the lines of a
// command.
TEST(BottleServerBroadcast, RefusesWhatCannotBeSent) {
  TestServer s;
  std::unique_ptr<StreamClient> st;
  // Joining the receive-only channel is allowed; only posting there is refused. テスト is left out so
  // that it can serve as a channel that exists but was not joined.
  std::string luid = s.JoinedUser(st, {Sj("雑談"), Sj("お知らせ")});
  std::string unjoined = s.NewLuid();
  std::string chat = "Channel: " + Sj("雑談");
  struct Case {
    // Holds only the lines that differ; the loop puts Command and Agent in front.
    std::vector<std::string> lines;
    const char* message;
  } cases[] = {
      {{"LUID: 0123456789abcdef0123456789abcdef", chat, "Talk: x"}, "ユーザーIDが登録されていません。"},
      {{chat, "Talk: x"}, "ユーザーIDが登録されていません。"},
      {{"LUID: " + luid, "Channel: nowhere", "Talk: x"}, "存在しないチャンネルです。"},
      {{"LUID: " + luid, "Channel: " + Sj("お知らせ"), "Talk: x"}, "このチャンネルには投稿できません。"},
      {{"LUID: " + luid, "Channel: " + Sj("テスト"), "Talk: x"}, "このチャンネルに参加していません。"},
      {{"LUID: " + unjoined, chat, "Talk: x"}, "このチャンネルに参加していません。"},
      {{"LUID: " + luid, chat}, "スクリプトがありません。"},
      {{"LUID: " + luid, chat, "Talk: "}, "スクリプトが空です。"},
      {{"LUID: " + luid, chat, "Talk: a\tb"}, "スクリプトに改行やタブは使えません。"},
      {{"LUID: " + luid, chat, "Talk: a\nb"}, "スクリプトに改行やタブは使えません。"},
      {{"LUID: " + luid, chat, "Talk: a\rb"}, "スクリプトに改行やタブは使えません。"},
      {{"LUID: " + luid, chat, "Talk: " + std::string(bsv::kMaxScriptBytes + 1, 'a')}, "スクリプトが長すぎます。"},
      {{"LUID: " + luid, chat, "Talk: x", "Ghost: " + std::string(bsv::kMaxGhostBytes + 1, 'g')},
       "ゴースト名が正しくありません。"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines{"Command: sendBroadcast", "Agent: x"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(Bottle2(s.ports().http, lines), Ng("sendBroadcast", c.message)) << c.message;
  }
  // A script of exactly the limit is fine.
  std::string r = Bottle2(s.ports().http, {"Command: sendBroadcast", "Agent: x", "LUID: " + luid, chat,
                                           "Talk: " + std::string(bsv::kMaxScriptBytes, 'a')});
  EXPECT_EQ(Value(r, "Result"), "OK");
  // The block holds the labels besides the script, so it is longer than the limit only if the
  // script arrived uncut. It must also be the first broadcast on this stream: had one of the short
  // refused scripts been pushed, it would be read here and fail the check.
  EXPECT_EQ(st->NextNamed("broadcastMessage", 300).size() > bsv::kMaxScriptBytes, true);
}

TEST(BottleServerVote, CountsOneVoteOfEachTypePerUser) {
  TestServer s;
  std::unique_ptr<StreamClient> st;
  std::string luid = s.JoinedUser(st, {Sj("雑談")});
  std::string voter = s.NewLuid();  // voting needs no open stream
  std::string mid = Value(Bottle2(s.ports().http, {"Command: sendBroadcast", "Agent: x", "LUID: " + luid,
                                                   "Channel: " + Sj("雑談"), "Talk: x"}),
                          "MID");
  // Takes the bottle's own block off the stream, so that the NextBlock calls below meet the vote
  // blocks directly.
  st->NextNamed("broadcastMessage");
  auto vote = [&](const std::string& who, const std::string& m, const std::string& type) {
    return Bottle2(s.ports().http,
                   {"Command: voteMessage", "Agent: x", "LUID: " + who, "MID: " + m, "VoteType: " + type});
  };
  const std::string ok = kHead + "Command: voteMessage\nResult: OK\n";
  EXPECT_EQ(vote(voter, mid, "Vote"), ok);
  // Num is the count for the named type alone: Vote goes to 1, Agree then starts at 1 by itself,
  // and the second user's Vote makes 2.
  EXPECT_EQ(st->NextBlock(), "forceBroadcastInformation\r\nNum: 1\r\nMID: " + mid + "\r\nType: Vote\r\n\r\n");
  // A refused repeat must push nothing. If it did, the next NextBlock would return that block
  // instead of the one for Agree.
  EXPECT_EQ(vote(voter, mid, "Vote"), Ng("voteMessage", "このボトルには既に投票しています。"));
  EXPECT_EQ(vote(voter, mid, "Agree"), ok);
  EXPECT_EQ(st->NextBlock(), "forceBroadcastInformation\r\nNum: 1\r\nMID: " + mid + "\r\nType: Agree\r\n\r\n");
  EXPECT_EQ(vote(voter, mid, "Agree"), Ng("voteMessage", "このボトルには既に同意しています。"));
  // The sender may vote for their own bottle.
  EXPECT_EQ(vote(luid, mid, "Vote"), ok);
  EXPECT_EQ(st->NextBlock(), "forceBroadcastInformation\r\nNum: 2\r\nMID: " + mid + "\r\nType: Vote\r\n\r\n");
  // Well-formed but never issued, so this reaches the lookup of the bottle.
  EXPECT_EQ(vote(voter, "ffffffffffffffff", "Vote"), Ng("voteMessage", "ボトルが見つかりません。"));
  EXPECT_EQ(vote(voter, mid, "Like"), Ng("voteMessage", "投票の種類が正しくありません。"));
  EXPECT_EQ(vote("0123456789abcdef0123456789abcdef", mid, "Vote"),
            Ng("voteMessage", "ユーザーIDが登録されていません。"));
  // The counts show in the log.
  std::string log = FetchLog(s.ports().http, "sort=time&recent=10");
  // The fields after the channel are the ghost and one more, both empty here, then 2 votes, 1
  // agreement and the script. The refused attempts have not been counted.
  EXPECT_NE(log.find("\t" + mid + "\t" + Sj("雑談") + "\t\t\t2\t1\tx\r\n"), std::string::npos) << log;
}

// The user without a stream is registered, so its refusal is about the missing stream and differs
// from the one for an unknown LUID. Num: 65 comes without any names and is still answered as too
// many, so the limit is checked before the names are looked for.
TEST(BottleServerSetChannels, RefusesBadRequests) {
  TestServer s;
  std::string no_stream = s.NewLuid();
  std::unique_ptr<StreamClient> st;
  std::string luid = s.JoinedUser(st, {Sj("雑談")});
  struct Case {
    std::vector<std::string> lines;
    const char* message;
  } cases[] = {
      {{"LUID: " + no_stream, "Num: 1", "Ch1: " + Sj("雑談")}, "ストリームに接続していません。接続し直してください。"},
      {{"LUID: nobody", "Num: 1", "Ch1: " + Sj("雑談")}, "ユーザーIDが登録されていません。"},
      {{"LUID: " + luid, "Num: two"}, "チャンネル数が正しくありません。"},
      {{"LUID: " + luid}, "チャンネル数が正しくありません。"},
      {{"LUID: " + luid, "Num: 65"}, "チャンネルが多すぎます。"},
      {{"LUID: " + luid, "Num: 2", "Ch1: " + Sj("雑談")}, "チャンネル名が足りません。"},
      {{"LUID: " + luid, "Num: 1", "Ch1: nowhere"}, "存在しないチャンネルが指定されました。"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines{"Command: setChannels", "Agent: x"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(Bottle2(s.ports().http, lines), Ng("setChannels", c.message)) << c.message;
  }
  // A refused request leaves the joined channels alone.
  EXPECT_EQ(Value(Bottle2(s.ports().http,
                          {"Command: sendBroadcast", "Agent: x", "LUID: " + luid, "Channel: " + Sj("雑談"), "Talk: x"}),
                  "Result"),
            "OK");
}

TEST(BottleServerHttp, MalformedRequestsGetClearAnswers) {
  TestServer s;
  int port = s.ports().http;
  // The body stops in the middle of an escape. Although the command before it could be read,
  // decoding fails as a whole and the reply names no command.
  EXPECT_EQ(Exchange(port, Request("bottle2.cgi", "Command%3a+getNewId%0")),
            Ng("", "リクエストの形式が正しくありません。"));
  EXPECT_EQ(Exchange(port, Request("bottle2.cgi", "Command%zz")), Ng("", "リクエストの形式が正しくありません。"));
  // Here decoding succeeds and the command line is read before the line without a colon is met, so
  // the refusal can name the command.
  EXPECT_EQ(Exchange(port, Request("bottle2.cgi", FormEncode("Command: getNewId\r\nno colon here\r\n"))),
            Ng("getNewId", "リクエストの形式が正しくありません。"));
  EXPECT_EQ(Bottle2(port, {"Command: dance", "Agent: x"}), Ng("dance", "不明なコマンドです。"));
  // An unknown name is normally repeated in the reply, as with dance above. One holding a CR is
  // left out, as it would put a stray line break into the reply.
  EXPECT_EQ(Bottle2(port, {"Command: a\rb", "Agent: x"}), Ng("", "不明なコマンドです。"));
  EXPECT_EQ(Bottle2(port, {"Agent: x"}), Ng("", "不明なコマンドです。"));

  // These are settled by the HTTP layer, so only the status line is compared. The 413 for a large
  // body comes from the declared length alone, as no body is sent; a length far out of range is a
  // 400 instead. The last case shows that a body of zero bytes is still a valid HTTP request: it
  // gets a 200, built with std::string(3, '\0') because a literal would end at the first zero.
  struct Case {
    std::string request;
    std::string status_line;
  } cases[] = {
      {Request("nothing.cgi", "x"), "HTTP/1.0 404 Not Found\r\n"},
      {"GET /bottle2.cgi HTTP/1.0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed\r\n"},
      {"POST /bottle2.cgi HTTP/1.0\r\n\r\n", "HTTP/1.0 411 Length Required\r\n"},
      {"POST /bottle2.cgi HTTP/1.0\r\nContent-Length: -5\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n"},
      {"POST /bottle2.cgi HTTP/1.0\r\nContent-Length: 99999999999999\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n"},
      {"POST /bottle2.cgi HTTP/1.0\r\nContent-Length: " + std::to_string(bsv::kMaxRequestBody + 1) + "\r\n\r\n",
       "HTTP/1.0 413 Request Entity Too Large\r\n"},
      {"POST /bottle2.cgi HTTP/1.0\r\nX: " + std::string(bsv::kMaxRequestHead, 'a') + "\r\n\r\n",
       "HTTP/1.0 413 Request Entity Too Large\r\n"},
      {"POST\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n"},
      {"POST /bottle2.cgi HTTP/1.0\r\nno header\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n"},
      {"POST /bottle2.cgi HTTP/1.0\r\nContent-Length: 3\r\n\r\n" + std::string(3, '\0'), "HTTP/1.0 200 OK\r\n"},
  };
  for (const Case& c : cases) {
    bool closed = false;
    std::string reply = Exchange(port, c.request, &closed);
    // substr from position 0 is valid even for an empty reply, so a missing answer fails the
    // comparison instead of throwing.
    EXPECT_EQ(reply.substr(0, c.status_line.size()), c.status_line) << c.request.substr(0, 60);
    EXPECT_TRUE(closed);
  }
}

TEST(BottleServerHttp, HalfOpenRequestIsTimedOutAndServerStaysUp) {
  TestServer s;  // HTTP timeout 1 s in tests
  int fd = Connect(s.ports().http);
  // 100 bytes are announced and 7 are sent, so the server waits for 93 that never come.
  SendAll(fd, "POST /bottle2.cgi HTTP/1.0\r\nContent-Length: 100\r\n\r\nCommand");
  bool closed = false;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadAll(fd, &closed), "");
  EXPECT_TRUE(closed);
  // Shows that the end came from the timeout and not from an early refusal. The bound is below 1 s
  // because the server's clock may have started before this one.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
  close(fd);
  EXPECT_EQ(Value(Bottle2(s.ports().http, {"Command: getNewId", "Agent: x"}), "Result"), "OK");
}

TEST(BottleServerHttp, ConnectionsBeyondTheCapAreTurnedAwayUntilOthersEnd) {
  bsv::ServerOptions o = TestServer::Defaults();
  o.max_http_connections = 2;
  TestServer s(TempFolder(), o);
  // Both connect and send nothing, which is enough to occupy the two places.
  int idle1 = Connect(s.ports().http), idle2 = Connect(s.ports().http);
  // connect returns once the kernel has completed the connection, possibly before the server has
  // accepted it. Without the pause the third client might be counted before these two.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  bool closed = false;
  EXPECT_EQ(GetNewIdReply(s.ports().http, &closed), "");
  EXPECT_TRUE(closed);
  close(idle1);
  close(idle2);
  std::string r;
  // The server notices the closed connections a little later, so the request is repeated up to 50
  // times, 20 ms apart, until a place is free.
  for (int i = 0; i < 50 && Value(r, "Result") != "OK"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r = GetNewIdReply(s.ports().http);
  }
  EXPECT_EQ(Value(r, "Result"), "OK");
  EXPECT_NE(s.Admin("status").find("turned_away=1"), std::string::npos);
}

TEST(BottleServerHttp, RequestArrivingInPiecesIsAnswered) {
  TestServer s;
  std::string req = Request("bottle2.cgi", FormEncode("Command: getNewId\r\nAgent: x\r\n"));
  int fd = Connect(s.ports().http);
  // One send per byte, so the server must collect the head and body over many reads; neither a
  // line end nor the end of the head can be relied on to arrive in one piece.
  for (char c : req) {
    SendAll(fd, std::string(1, c));
  }
  std::string reply = ReadAll(fd);
  close(fd);
  EXPECT_EQ(Value(reply, "Result"), "OK");
}

TEST(BottleServerFetchLog, FiltersByTimeDayAndChannelNewestFirst) {
  TestServer s;
  std::unique_ptr<StreamClient> st;
  std::string luid = s.JoinedUser(st, {Sj("雑談"), Sj("テスト")});
  // Sets the server's clock before sending, so the bottle is stored with the given time. Calls
  // must be finished before the clock is set for the queries.
  auto send = [&](std::int64_t when, const std::string& channel, const std::string& talk) {
    s.now_ = when;
    return Value(Bottle2(s.ports().http, {"Command: sendBroadcast", "Agent: x", "LUID: " + luid, "Channel: " + channel,
                                          "Talk: " + talk, "Ghost: g"}),
                 "MID");
  };
  const std::int64_t jan1 = 1767225600;                         // 2026-01-01 00:00:00 UTC
  std::string m1 = send(jan1 - 1, Sj("雑談"), "old");           // 2025-12-31 23:59:59
  std::string m2 = send(jan1 + 3600, Sj("雑談"), "one");        // 2026-01-01 01:00:00
  std::string m3 = send(jan1 + 7200, Sj("テスト"), "two");      // 2026-01-01 02:00:00
  std::string m4 = send(jan1 + 86400, Sj("雑談"), "next day");  // 2026-01-02 00:00:00
  // The clock now stands at 2026-01-02 00:10:00. recent=15 therefore reaches back to 23:55 of the
  // day before and finds only m4, which is ten minutes old.
  s.now_ = jan1 + 86400 + 600;
  // Ghost and both counts are fixed, since each bottle here is sent with ghost g and gets no
  // votes.
  auto line = [&](const char* date, const std::string& mid, const std::string& ch, const std::string& talk) {
    return std::string(date) + "\t" + mid + "\t" + ch + "\tg\t\t0\t0\t" + talk + "\r\n";
  };
  // Unlike the bottle2.cgi replies, this one has no Command line and ends its lines in CR LF.
  const std::string head = kHead + "Result: OK\r\nExtraMessage: \r\n";
  EXPECT_EQ(FetchLog(s.ports().http, "sort=time&recent=15"), head + line("20260102000000", m4, Sj("雑談"), "next day"));
  // 23 hours (the unit box gives minutes) reach back to 01:10 of the first day.
  EXPECT_EQ(
      FetchLog(s.ports().http, "sort=time&recent=" + std::to_string(23 * 60)),
      head + line("20260102000000", m4, Sj("雑談"), "next day") + line("20260101020000", m3, Sj("テスト"), "two"));
  // A lower day without an upper one means that single day. m4, at midnight of the next day, is
  // already outside.
  EXPECT_EQ(FetchLog(s.ports().http, "sort=time&year_lo=2026&month_lo=1&day_lo=1"),
            head + line("20260101020000", m3, Sj("テスト"), "two") + line("20260101010000", m2, Sj("雑談"), "one"));
  EXPECT_EQ(FetchLog(s.ports().http, "sort=time&year_lo=2026&month_lo=1&day_lo=1&channel=" + Sj("雑談")),
            head + line("20260101010000", m2, Sj("雑談"), "one"));
  // Both days belong to the range: m1 in the last second of December 31 is in, as is all of
  // January 1, and m4 is again out.
  EXPECT_EQ(FetchLog(s.ports().http, "sort=time&year_lo=2025&month_lo=12&day_lo=31&year_hi=2026&month_hi=1&day_hi=1"),
            head + line("20260101020000", m3, Sj("テスト"), "two") + line("20260101010000", m2, Sj("雑談"), "one") +
                line("20251231235959", m1, Sj("雑談"), "old"));
  // With neither recent nor a day given, time does not limit the result.
  EXPECT_EQ(FetchLog(s.ports().http, "sort=time&channel=" + Sj("テスト")),
            head + line("20260101020000", m3, Sj("テスト"), "two"));
  // Finding nothing is a success with only the two head lines, in contrast to the refusals below.
  EXPECT_EQ(FetchLog(s.ports().http, "sort=time&year_lo=2030&month_lo=1&day_lo=1"), head);

  // A condition that cannot be understood is refused rather than ignored, as ignoring it would
  // return lines nobody asked for. The cases are text or a negative number for the minutes, no
  // value at all, a day without its third part, February 30 and month 13.
  const std::string bad = kHead + "Result: NG\r\nExtraMessage: " + Sj("ログの検索条件が正しくありません。") + "\r\n";
  for (const char* q :
       {"sort=time&recent=abc", "sort=time&year_lo=2026&month_lo=1", "sort=time&year_lo=2026&month_lo=2&day_lo=30",
        "sort=time&recent=-1", "sort=time&recent", "sort=time&year_lo=2026&month_lo=13&day_lo=1"})
    EXPECT_EQ(FetchLog(s.ports().http, q), bad) << q;
  EXPECT_EQ(FetchLog(s.ports().http, "sort=time&channel=nowhere"),
            kHead + "Result: NG\r\nExtraMessage: " + Sj("存在しないチャンネルです。") + "\r\n");
}

TEST(BottleServerFetchLog, ReplyIsCappedAtTheNewestLines) {
  TestServer s;
  // Stored directly, one second apart, as s0, s1 and so on. With five more than the limit, s0 to
  // s4 are the ones that must drop out.
  for (std::size_t i = 0; i < bsv::kMaxLogLines + 5; ++i)
    ASSERT_TRUE(s.StoreBottle(1767225600 + static_cast<std::int64_t>(i), Sj("雑談"), "", "s" + std::to_string(i)));
  std::string reply = FetchLog(s.ports().http, "sort=time&channel=" + Sj("雑談"));
  std::size_t lines = 0;
  // The comparison yields 0 or 1, so this counts line ends. Two of them belong to the Result and
  // ExtraMessage lines.
  for (char c : Body(reply)) lines += c == '\n';
  EXPECT_EQ(lines, 2 + bsv::kMaxLogLines);
  EXPECT_NE(reply.find("\ts" + std::to_string(bsv::kMaxLogLines + 4) + "\r\n"), std::string::npos);
  // The tab and the CR LF pin the whole field; a search for s4 alone would also find s40.
  EXPECT_EQ(reply.find("\ts4\r\n"), std::string::npos);
}

TEST(BottleServerStream, ClientThatNeverReadsIsDroppedWhenItsQueueOverflows) {
  TestServer s;
  std::unique_ptr<StreamClient> slow, fine;
  s.JoinedUser(slow, {Sj("雑談")}, 4096);
  s.JoinedUser(fine, {Sj("雑談")});
  std::string script(bsv::kMaxScriptBytes, 'z');
  // Far more than the kernel buffers and the queue together; the fine reader keeps up.
  std::thread reader([&] {
    // The loop has no body because reading is its whole purpose: it keeps this client's queue from
    // filling. It ends when no broadcast comes within the wait or the stream is shut down.
    while (!fine->NextNamed("broadcastMessage", 3000).empty()) {
    }
  });
  bool dropped = false;
  for (int i = 0; i < 1200 && !dropped; ++i) {
    // The admin command takes the channel name in UTF-8, without Sj, and a tab parts it from the
    // script.
    std::string answer = s.Admin("post 雑談\t" + script);
    ASSERT_EQ(answer.substr(0, 2), "OK") << answer;
    // The log is searched on every 20th post only, so up to 19 more may follow before the drop is
    // noticed.
    if (i % 20 == 0)
      for (const std::string& l : s.LogLines()) dropped |= l.find("output queue full") != std::string::npos;
  }
  EXPECT_TRUE(dropped);
  // The slow client's stream ends after whatever was already under way.
  std::string all = ReadAll(slow->fd());
  // That ReadAll comes back shows the stream has ended; the bound shows that not all of the 1200
  // possible scripts reached this client.
  EXPECT_LT(all.size(), 1200u * script.size());
  // Must come before the join, or the join would last until the reader's wait runs out. The reader
  // uses fine, so it has to be finished before that object is destroyed.
  shutdown(fine->fd(), SHUT_RDWR);  // ends the reader
  reader.join();
}

TEST(BottleServerKeepAlive, CountsDatagramsPerSender) {
  TestServer s;
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<unsigned short>(s.ports().keep));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 3; ++i) sendto(fd, "k", 1, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  sockaddr_in mine{};
  socklen_t len = sizeof mine;
  getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &len);
  std::string who = "127.0.0.1:" + std::to_string(ntohs(mine.sin_port)) + "=3";
  std::string status;
  // Datagrams are not acknowledged, so the status is polled for about a second until this sender
  // shows a count of 3.
  for (int i = 0; i < 50 && status.find(who) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    status = s.Admin("status");
  }
  close(fd);
  EXPECT_NE(status.find("keepalive_datagrams=3"), std::string::npos) << status;
  EXPECT_NE(status.find(who), std::string::npos) << status;
}

TEST(BottleServerPrivacy, EventLogNeverShowsALuid) {
  TestServer s;
  std::unique_ptr<StreamClient> st;
  std::string luid = s.JoinedUser(st, {Sj("雑談")});
  std::string mid = Value(Bottle2(s.ports().http, {"Command: sendBroadcast", "Agent: x", "LUID: " + luid,
                                                   "Channel: " + Sj("雑談"), "Talk: x"}),
                          "MID");
  Bottle2(s.ports().http, {"Command: voteMessage", "Agent: x", "LUID: " + luid, "MID: " + mid, "VoteType: Vote"});
  // Ends the stream while the server still runs, so what is logged about a leaving user is
  // searched too; the log is read only after Stop for the same reason.
  st.reset();
  s.Stop();
  auto lines = s.LogLines();
  // An empty log would let the loop below pass without checking anything.
  ASSERT_GT(lines.size(), 4u);
  // Looks for the first 12 of the 32 digits, so a LUID that was merely shortened in the log is
  // caught as well.
  for (const std::string& l : lines) EXPECT_EQ(l.find(luid.substr(0, 12)), std::string::npos) << l;
}

TEST(BottleServerStore, BottlesVotesAndUsersSurviveARestart) {
  // The folder is made here and handed to both servers in turn, since it is the only thing that
  // carries data from one to the other.
  std::string folder = TempFolder();
  std::string luid, mid;
  {
    // This server is destroyed at the end of the block, before the next one opens the same folder.
    // The stream is declared after it and so goes first.
    TestServer s(folder);
    std::unique_ptr<StreamClient> st;
    luid = s.JoinedUser(st, {Sj("雑談")});
    mid = Value(Bottle2(s.ports().http, {"Command: sendBroadcast", "Agent: x", "LUID: " + luid,
                                         "Channel: " + Sj("雑談"), "Talk: kept"}),
                "MID");
    Bottle2(s.ports().http, {"Command: voteMessage", "Agent: x", "LUID: " + luid, "MID: " + mid, "VoteType: Agree"});
  }
  TestServer s(folder);
  // No new id is requested: the greeting is accepted only if the user was kept.
  StreamClient st(s.ports().stream, luid);
  EXPECT_EQ(st.NextBlock(), "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n");
  EXPECT_NE(
      FetchLog(s.ports().http, "sort=time&recent=60").find("\t" + mid + "\t" + Sj("雑談") + "\t\t\t0\t1\tkept\r\n"),
      std::string::npos);
  // The count in the log alone would not show that the server still knows who agreed; the refusal
  // of a second Agree does.
  EXPECT_EQ(
      Bottle2(s.ports().http, {"Command: voteMessage", "Agent: x", "LUID: " + luid, "MID: " + mid, "VoteType: Agree"}),
      Ng("voteMessage", "このボトルには既に同意しています。"));
}

TEST(BottleServerStore, AFailedWriteIsReportedAndNothingIsPushed) {
  TestServer s;
  std::unique_ptr<StreamClient> st;
  std::string luid = s.JoinedUser(st, {Sj("雑談")});
  std::string mid = Value(Bottle2(s.ports().http, {"Command: sendBroadcast", "Agent: x", "LUID: " + luid,
                                                   "Channel: " + Sj("雑談"), "Talk: x"}),
                          "MID");
  st->NextNamed("broadcastMessage");
  // With the database gone under the running server, every command that needs it says so.
  std::string voter = s.NewLuid();
  // The voter's LUID has to be fetched before this point, because getNewId fails from here on.
  s.LoseStorage();
  EXPECT_EQ(Bottle2(s.ports().http, {"Command: getNewId", "Agent: x"}),
            Ng("getNewId", "ユーザーIDを発行できませんでした。しばらくしてからやり直してください。"));
  // Without the database the LUID cannot be checked either: refused, not accepted.
  EXPECT_EQ(Value(Bottle2(s.ports().http,
                          {"Command: sendBroadcast", "Agent: x", "LUID: " + luid, "Channel: " + Sj("雑談"), "Talk: x"}),
                  "Result"),
            "NG");
  // This user has not voted before, so the refusal cannot be the one for a repeated vote.
  EXPECT_EQ(Value(Bottle2(s.ports().http,
                          {"Command: voteMessage", "Agent: x", "LUID: " + voter, "MID: " + mid, "VoteType: Vote"}),
                  "Result"),
            "NG");
  EXPECT_EQ(s.Admin("post 雑談\tx"), "NG storing failed");
  // The first bottle's block was read before the loss, so anything found here would come from a
  // send that was not stored.
  EXPECT_EQ(st->NextNamed("broadcastMessage", 300), "");
}

TEST(BottleServerAdmin, PostInjectsABottleEvenOnAReceiveOnlyChannel) {
  TestServer s;
  std::unique_ptr<StreamClient> st;
  s.JoinedUser(st, {Sj("お知らせ")});
  // Channel, script and ghost are parted by tabs and given in UTF-8; the pushed block is expected
  // in Shift_JIS. No LUID takes part, so neither membership nor the nopost mark is in the way.
  std::string answer = s.Admin("post お知らせ\t\\h\\s[0]メンテナンスのお知らせです。\\e\tサーバー");
  // A good answer is "OK " followed by the MID, which is why substr(3) gives the MID below.
  ASSERT_EQ(answer.substr(0, 3), "OK ");
  EXPECT_EQ(st->NextNamed("broadcastMessage"),
            "broadcastMessage\r\nChannel: " + Sj("お知らせ") + "\r\nIfGhost: " + Sj("サーバー") + "\r\nScript: " +
                Sj("\\h\\s[0]メンテナンスのお知らせです。\\e") + "\r\nMID: " + answer.substr(3) + "\r\n\r\n");
  EXPECT_EQ(s.Admin("post nowhere\tx"), "NG no such channel");
  EXPECT_EQ(s.Admin("post 雑談"), "NG usage: post CHANNEL<TAB>SCRIPT[<TAB>GHOST]");
  EXPECT_EQ(s.Admin("jump"),
            "NG unknown command (status, fault SPEC, fault clear, post, hide, unhide, ban, unban, bans, ngword, "
            "ngwords, quit)");
}

}  // namespace

// A client names each send (SendID) and tries it once more after a lost answer: the second try
// is answered with the first one's MID, stored and pushed once. Ids are per user, and a send
// without one is stored each time, as before.
TEST(BottleServerBroadcast, ANamedSendIsStoredAndPushedOnce) {
  TestServer s;
  std::unique_ptr<StreamClient> a, b;
  std::string luid = s.JoinedUser(a, {Sj("雑談")});
  std::string other = s.JoinedUser(b, {Sj("雑談")});
  // An empty id leaves the SendID line out altogether, so it stands for a client that does not
  // name its sends, not for one that sends an empty name.
  auto send = [&](const std::string& who, const std::string& talk, const std::string& id) {
    std::vector<std::string> lines{"Command: sendBroadcast", "Agent: x", "LUID: " + who, "Channel: " + Sj("雑談"),
                                   "Talk: " + talk};
    if (!id.empty()) lines.push_back("SendID: " + id);
    return Bottle2(s.ports().http, lines);
  };
  const std::string id = "0123456789abcdef0123456789abcdef";
  std::string first = Value(send(luid, "one", id), "MID");
  ASSERT_FALSE(first.empty());
  // The repeated answer equals a first one byte for byte; the client cannot tell, and need not
  // know, that it was a repeat.
  EXPECT_EQ(send(luid, "one", id), kHead + "Command: sendBroadcast\nResult: OK\nMID: " + first + "\n");
  EXPECT_NE(a->NextNamed("broadcastMessage").find("MID: " + first), std::string::npos);
  EXPECT_EQ(a->NextNamed("broadcastMessage", 300), "") << "the second try was pushed again";
  EXPECT_NE(b->NextNamed("broadcastMessage").find("MID: " + first), std::string::npos);

  // If ids were looked up without the user, this send would be answered with the first user's MID
  // and its bottle would be lost.
  std::string theirs = Value(send(other, "one", id), "MID");  // the same id of another user
  std::string unnamed1 = Value(send(luid, "two", ""), "MID"), unnamed2 = Value(send(luid, "two", ""), "MID");
  EXPECT_NE(theirs, first);
  EXPECT_NE(unnamed1, unnamed2);
  std::string log = FetchLog(s.ports().http, "sort=time&recent=15");
  for (const std::string& mid : {first, theirs, unnamed1, unnamed2}) {
    // If the MID is missing, at is npos and at + 1 wraps round to 0; the second search then covers
    // the whole log and finds nothing either, so only the first check fails.
    std::size_t at = log.find(mid);
    EXPECT_NE(at, std::string::npos) << mid;
    EXPECT_EQ(log.find(mid, at + 1), std::string::npos) << mid << " is in the log twice";
  }

  // One byte over the limit, a space and a percent sign are each refused. An id of exactly the
  // limit is accepted below.
  for (const std::string& bad : {std::string(bsv::kMaxSendIdBytes + 1, 'a'), std::string("a b"), std::string("a%b")})
    EXPECT_EQ(send(luid, "three", bad), Ng("sendBroadcast", "送信IDが正しくありません。")) << bad;
  EXPECT_EQ(Value(send(luid, "four", std::string(bsv::kMaxSendIdBytes, 'z')), "Result"), "OK");
}
