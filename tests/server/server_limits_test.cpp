// The bottle server against hostile and slow clients on loopback: slow readers of long logs,
// floods of half requests from one address, one id opening stream after stream, fresh ids
// made in bulk, and member counts that change many times a second.
#include <gtest/gtest.h>

#include <atomic>

#include "server/limits.h"
#include "tests/server/server_harness.h"

using namespace bsvtest;

namespace {

// A folder whose database holds `count` bottles of `bytes` script bytes on 雑談, one a second.
std::string FolderWithLog(int count, std::size_t bytes) {
  std::string folder = TempFolder();
  bsv::SqliteStorage store;
  std::string error;
  if (!store.Open(folder + "/bottles.db", false, error)) return {};
  for (int i = 0; i < count; ++i) {
    std::string script = "s" + std::to_string(i) + " ";
    script.resize(bytes, 'z');
    std::string mid;
    store.StoreBottle(0, 1767225600 + i, Sj("雑談"), "g", script, [&mid](std::string m) { mid = std::move(m); });
    if (mid.empty()) return {};
  }
  return folder;
}

struct Received {
  std::string bytes;
  bool eof = false, reset = false;
};

// Reads in pieces of at most `piece` bytes, resting `rest_ms` after each, and `pause_ms` once
// after the first `pause_after` bytes.
Received ReadSlowly(int fd, std::size_t piece, int rest_ms, std::size_t pause_after = 0, int pause_ms = 0) {
  Received r;
  std::vector<char> buf(piece);
  bool paused = false;
  for (;;) {
    ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    if (n == 0) {
      r.eof = true;
      break;
    }
    if (n < 0) {
      r.reset = errno == ECONNRESET;
      break;
    }
    r.bytes.append(buf.data(), static_cast<std::size_t>(n));
    if (pause_ms && !paused && r.bytes.size() >= pause_after) {
      paused = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
    if (rest_ms) std::this_thread::sleep_for(std::chrono::milliseconds(rest_ms));
  }
  return r;
}

std::size_t CountLines(const std::string& reply) {
  std::size_t lines = 0;
  for (char c : Body(reply)) lines += c == '\n';
  return lines;
}

TEST(BottleServerSlowReader, GetsTheWholeLogWhileItKeepsReading) {
  const int kBottles = 300;  // about 1.2 MB of reply
  std::string folder = FolderWithLog(kBottles, bsv::kMaxScriptBytes - 100);
  ASSERT_FALSE(folder.empty());
  TestServer s(folder);  // the HTTP timeout is 1 s in tests; reading this reply takes about 2 s
  int fd = Connect(s.ports().http, 16 * 1024);
  ASSERT_TRUE(SendAll(fd, Request("fetchlog.cgi", "sort=time&channel=" + Sj("雑談"))));
  auto start = std::chrono::steady_clock::now();
  Received r = ReadSlowly(fd, 16 * 1024, 25);
  close(fd);
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_TRUE(r.eof);
  EXPECT_FALSE(r.reset);
  EXPECT_EQ(r.bytes.substr(0, 17), "HTTP/1.0 200 OK\r\n");
  EXPECT_EQ(CountLines(r.bytes), 2u + kBottles);
  EXPECT_NE(r.bytes.find("\ts0 zzz"), std::string::npos);  // the oldest line comes last
}

TEST(BottleServerSlowReader, AReaderThatStallsGetsAResetNeverAShortLog) {
  const int kBottles = 300;
  std::string folder = FolderWithLog(kBottles, bsv::kMaxScriptBytes - 100);
  ASSERT_FALSE(folder.empty());
  TestServer s(folder);
  int fd = Connect(s.ports().http, 16 * 1024);
  ASSERT_TRUE(SendAll(fd, Request("fetchlog.cgi", "sort=time&channel=" + Sj("雑談"))));
  Received r = ReadSlowly(fd, 16 * 1024, 0, 64 * 1024, 2500);  // stalls for longer than the timeout
  close(fd);
  // A normal end must mean the whole log; this reader stalled, so the server cut it with a reset.
  EXPECT_FALSE(r.eof && CountLines(r.bytes) < 2u + kBottles) << CountLines(r.bytes) << " lines and a normal close";
  EXPECT_TRUE(r.reset);
  EXPECT_LT(CountLines(r.bytes), 2u + kBottles);
  // The server goes on.
  EXPECT_EQ(Value(Bottle2(s.ports().http, {"Command: getNewId", "Agent: x"}), "Result"), "OK");
}

TEST(BottleServerFlood, HalfRequestsFromOneAddressLeaveOthersServed) {
  bsv::ServerOptions o = TestServer::Defaults();
  o.max_http_connections = 100;
  o.http_timeout_ms = 5000;  // the flood stays for the whole test
  TestServer s(TempFolder(), o);
  std::vector<int> flood;
  for (int i = 0; i < 150; ++i) {
    int fd = ConnectFrom("127.0.0.2", s.ports().http);
    ASSERT_GE(fd, 0);
    SendAll(fd, "POST /bottle2.cgi HTTP/1.0\r\n");
    flood.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int served = 0;
  for (int i = 0; i < 20; ++i)
    served += Value(Bottle2(s.ports().http, {"Command: getNewId", "Agent: x"}, "127.0.0.3"), "Result") == "OK";
  EXPECT_EQ(served, 20);
  // The flood itself got no more than its share.
  int turned_away = 0;
  for (int fd : flood) {
    SetReceiveTimeout(fd, 20);
    char c;
    ssize_t n = recv(fd, &c, 1, 0);
    turned_away += n == 0 || (n < 0 && errno == ECONNRESET);
    close(fd);
  }
  EXPECT_EQ(turned_away, 150 - static_cast<int>(bsv::kMaxHttpPerAddress));
  int logged = 0;
  for (const std::string& l : s.LogLines()) logged += l.find("the most for one address") != std::string::npos;
  EXPECT_EQ(logged, 1);
}

TEST(BottleServerFlood, OneIdCannotHoldTheStreamSlots) {
  bsv::ServerOptions o = TestServer::Defaults();
  o.max_stream_connections = 20;
  TestServer s(TempFolder(), o);
  std::string hog = s.NewLuid();
  std::vector<std::unique_ptr<StreamClient>> streams;
  for (int i = 0; i < 30; ++i) {
    streams.push_back(std::make_unique<StreamClient>(s.ports().stream, hog));
    ASSERT_EQ(streams.back()->NextBlock(), "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n") << i;
  }
  // A newer stream of the id took the place of its oldest: only the newest few stay open.
  std::size_t open = 0;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    bool gone = streams[i]->NextBlock(i + bsv::kMaxStreamsPerUser < streams.size() ? 2000 : 100).empty() &&
                streams[i]->closed();
    EXPECT_EQ(gone, i + bsv::kMaxStreamsPerUser < streams.size()) << i;
    open += !gone;
  }
  EXPECT_EQ(open, bsv::kMaxStreamsPerUser);
  // Everyone else still gets in, and the id's newest stream gets its bottles.
  std::unique_ptr<StreamClient> other;
  s.JoinedUser(other, {Sj("雑談")});
  ASSERT_TRUE(other);
  Bottle2(s.ports().http, {"Command: setChannels", "Agent: x", "LUID: " + hog, "Num: 1", "Ch1: " + Sj("雑談")});
  EXPECT_EQ(streams.back()->NextNamed("channelList").substr(0, 11), "channelList");
  ASSERT_EQ(s.Admin("post 雑談\thello").substr(0, 3), "OK ");
  EXPECT_NE(streams.back()->NextNamed("broadcastMessage").find("Script: hello"), std::string::npos);
  EXPECT_NE(other->NextNamed("broadcastMessage").find("Script: hello"), std::string::npos);
  EXPECT_NE(s.Admin("status").find("replaced=26"), std::string::npos) << s.Admin("status");
}

TEST(BottleServerNewIds, AreLimitedPerSourceAddress) {
  bsv::ServerOptions o = TestServer::Defaults();
  o.service.new_id_burst = 3;
  o.service.new_id_refill_seconds = 60;
  TestServer s(TempFolder(), o);
  auto new_id = [&](const char* from) { return Bottle2(s.ports().http, {"Command: getNewId", "Agent: x"}, from); };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Value(new_id("127.0.0.2"), "Result"), "OK") << i;
  const std::string refused =
      "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\n"
      "Command: getNewId\nResult: NG\nExtraMessage: " +
      Sj("新しいユーザーIDの発行が多すぎます。しばらくしてからやり直してください。") + "\n";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(new_id("127.0.0.2"), refused);
  EXPECT_EQ(Value(new_id("127.0.0.3"), "Result"), "OK");  // another address has its own bucket
  s.now_ += 60;                                           // a minute later one more
  EXPECT_EQ(Value(new_id("127.0.0.2"), "Result"), "OK");
  EXPECT_EQ(new_id("127.0.0.2"), refused);
  EXPECT_NE(s.Admin("status").find("users_created=5 ids_refused=6"), std::string::npos) << s.Admin("status");
}

// Options with the default limits on bottles and votes (the harness turns them off).
bsv::ServerOptions WithFloodLimits() {
  bsv::ServerOptions o = TestServer::Defaults();
  bsv::ServiceLimits defaults;
  o.service.posts_per_user = defaults.posts_per_user;
  o.service.posts_per_address = defaults.posts_per_address;
  o.service.votes_per_user = defaults.votes_per_user;
  o.service.votes_per_address = defaults.votes_per_address;
  return o;
}

std::string Post(TestServer& s, const std::string& luid, const std::string& talk, const char* from) {
  return Bottle2(s.ports().http,
                 {"Command: sendBroadcast", "Agent: x", "LUID: " + luid, "Channel: " + Sj("雑談"), "Talk: " + talk},
                 from);
}

TEST(BottleServerFlood, BottlesOfOneIdAreLimitedAndOthersAreServedMeanwhile) {
  TestServer s(TempFolder(), WithFloodLimits());  // 5 at once, then one every 3 s
  std::unique_ptr<StreamClient> flooder_stream, other_stream;
  std::string flooder = s.JoinedUser(flooder_stream, {Sj("雑談")});
  std::string other = s.JoinedUser(other_stream, {Sj("雑談")});
  const std::string refused =
      "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\n"
      "Command: sendBroadcast\nResult: NG\nExtraMessage: " +
      Sj("短い間にボトルを送りすぎました。3秒後にもう一度送ってください。") + "\n";
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Value(Post(s, flooder, "flood" + std::to_string(i), "127.0.0.2"), "Result"), "OK") << i;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Post(s, flooder, "too many", "127.0.0.2"), refused) << i;
  // The same id from another address is the same poster.
  EXPECT_EQ(Post(s, flooder, "too many", "127.0.0.9"), refused);
  // Meanwhile another user, from the same address too, posts as usual.
  EXPECT_EQ(Value(Post(s, other, "other", "127.0.0.2"), "Result"), "OK");
  // What reached the other member: the five, then the other user's bottle, nothing refused.
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(other_stream->NextNamed("broadcastMessage").find("Script: flood" + std::to_string(i)), std::string::npos)
        << i;
  EXPECT_NE(other_stream->NextNamed("broadcastMessage").find("Script: other"), std::string::npos);
  // The wait the message names is the wait: a second later it is two seconds.
  s.now_ += 1;
  EXPECT_EQ(Value(Post(s, flooder, "still", "127.0.0.2"), "ExtraMessage"),
            Sj("短い間にボトルを送りすぎました。2秒後にもう一度送ってください。"));
  s.now_ += 2;
  EXPECT_EQ(Value(Post(s, flooder, "again", "127.0.0.2"), "Result"), "OK");
  EXPECT_EQ(Post(s, flooder, "too soon", "127.0.0.2"), refused);
  EXPECT_NE(other_stream->NextNamed("broadcastMessage").find("Script: again"), std::string::npos);
  EXPECT_EQ(other_stream->NextNamed("broadcastMessage", 300), "");  // nothing refused went out
  // The server's own bottles are never limited.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(s.Admin("post 雑談\tadmin " + std::to_string(i)).substr(0, 3), "OK ") << i;
  EXPECT_NE(s.Admin("status").find("flood_refused=23"), std::string::npos) << s.Admin("status");
}

TEST(BottleServerFlood, BottlesOfOneAddressAreLimitedWhateverTheIds) {
  TestServer s(TempFolder(), WithFloodLimits());  // 20 at once per address, then one a second
  std::vector<std::unique_ptr<StreamClient>> streams(6);
  std::vector<std::string> ids;
  for (auto& st : streams) ids.push_back(s.JoinedUser(st, {Sj("雑談")}));
  int ok = 0;
  std::string last;
  for (int round = 0; round < 5; ++round)
    for (int u = 0; u < 5; ++u) {
      last = Post(s, ids[u], "x", "127.0.0.4");
      ok += Value(last, "Result") == "OK";
    }
  EXPECT_EQ(ok, 20);
  EXPECT_EQ(Value(last, "ExtraMessage"), Sj("短い間にボトルを送りすぎました。1秒後にもう一度送ってください。"));
  EXPECT_EQ(Value(Post(s, ids[5], "fresh id, same address", "127.0.0.4"), "Result"), "NG");
  EXPECT_EQ(Value(Post(s, ids[5], "another address", "127.0.0.5"), "Result"), "OK");
  s.now_ += 1;
  EXPECT_EQ(Value(Post(s, ids[5], "a second later", "127.0.0.4"), "Result"), "OK");
}

TEST(BottleServerFlood, VotesHaveTheirOwnBucket) {
  TestServer s(TempFolder(), WithFloodLimits());  // 10 at once, then one every 2 s
  std::unique_ptr<StreamClient> poster_stream;
  std::string poster = s.JoinedUser(poster_stream, {Sj("雑談")});
  std::vector<std::string> mids;
  for (int i = 0; i < 14; ++i) mids.push_back(s.Admin("post 雑談\tbottle " + std::to_string(i)).substr(3));
  std::string voter = s.NewLuid();
  auto vote = [&](const std::string& mid, const char* type) {
    return Bottle2(
        s.ports().http,
        {"Command: voteMessage", "Agent: x", "LUID: " + voter, "MID: " + mid, "VoteType: " + std::string(type)},
        "127.0.0.6");
  };
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Value(vote(mids[i], "Vote"), "Result"), "OK") << i;
    if (i == 4) {
      // A vote that does not count (cast already) takes nothing from the bucket.
      for (int again = 0; again < 3; ++again)
        EXPECT_EQ(Value(vote(mids[0], "Vote"), "ExtraMessage"), Sj("このボトルには既に投票しています。"));
    }
    EXPECT_EQ(Value(vote(mids[i], "Agree"), "Result"), "OK") << i;  // agreements count as votes
  }
  // Ten counted: the bucket is empty now; posting is untouched by it.
  const std::string wait2 = Sj("短い間に投票や同意をしすぎました。2秒後にもう一度お試しください。");
  EXPECT_EQ(Value(vote(mids[10], "Vote"), "ExtraMessage"), wait2);
  EXPECT_EQ(Value(Post(s, poster, "posting still works", "127.0.0.6"), "Result"), "OK");
  s.now_ += 2;
  EXPECT_EQ(Value(vote(mids[10], "Vote"), "Result"), "OK");
  EXPECT_EQ(Value(vote(mids[11], "Vote"), "ExtraMessage"), wait2);
}

// Reads blocks for `ms`, returning each channelUsers block of the channel with its arrival.
std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> ChannelUsersFor(StreamClient& st,
                                                                                           const std::string& channel,
                                                                                           int ms) {
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    std::string b = st.NextBlock(50);
    if (b.rfind("channelUsers\r\nChannel: " + channel + "\r\n", 0) == 0)
      got.emplace_back(std::chrono::steady_clock::now(), b);
  }
  return got;
}

TEST(BottleServerMemberCounts, AtMostOneChannelUsersPerChannelPerInterval) {
  bsv::ServerOptions o = TestServer::Defaults();
  o.service.channel_users_interval_ms = 400;
  TestServer s(TempFolder(), o);
  std::unique_ptr<StreamClient> listener, toggler;
  s.JoinedUser(listener, {Sj("雑談")});
  std::string luid = s.JoinedUser(toggler, {Sj("テスト")});
  while (!listener->NextBlock(500).empty()) {  // a quiet interval first
  }
  std::thread reader([&] {
    while (!toggler->NextBlock(1500).empty()) {
    }
  });
  auto started = std::chrono::steady_clock::now();
  for (int i = 0; i <= 30; ++i) {  // ends joined to 雑談: two members
    std::string ch = Sj(i % 2 == 0 ? "雑談" : "テスト");
    Bottle2(s.ports().http, {"Command: setChannels", "Agent: x", "LUID: " + luid, "Num: 1", "Ch1: " + ch});
  }
  auto toggled = std::chrono::steady_clock::now();
  auto got = ChannelUsersFor(*listener, Sj("雑談"), 1200);
  shutdown(toggler->fd(), SHUT_RDWR);
  reader.join();
  ASSERT_FALSE(got.empty());
  auto span_ms = std::chrono::duration_cast<std::chrono::milliseconds>(toggled - started).count();
  EXPECT_LE(got.size(), static_cast<std::size_t>(2 + span_ms / 400)) << span_ms << " ms of toggling";
  for (std::size_t i = 1; i < got.size(); ++i)
    EXPECT_GE(got[i].first - got[i - 1].first, std::chrono::milliseconds(200)) << i;  // 400 less arrival jitter
  EXPECT_EQ(got.back().second, "channelUsers\r\nChannel: " + Sj("雑談") + "\r\nNum: 2\r\n\r\n");
}

TEST(BottleServerMemberCounts, ManyStreamsLeavingGiveOneCount) {
  TestServer s;  // interval 100 ms in tests
  std::unique_ptr<StreamClient> listener;
  s.JoinedUser(listener, {Sj("雑談")});
  std::vector<std::unique_ptr<StreamClient>> crowd(40);
  for (auto& c : crowd) s.JoinedUser(c, {Sj("雑談")});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  while (!listener->NextBlock(50).empty()) {
  }
  crowd.clear();  // all leave at once
  auto got = ChannelUsersFor(*listener, Sj("雑談"), 600);
  ASSERT_FALSE(got.empty());
  EXPECT_LE(got.size(), 3u);
  EXPECT_EQ(got.back().second, "channelUsers\r\nChannel: " + Sj("雑談") + "\r\nNum: 1\r\n\r\n");
}

TEST(BottleServerLogReply, WaitsForOutputRoomAndAnswersBusyWhenNoneComes) {
  std::string folder = FolderWithLog(100, bsv::kMaxScriptBytes - 100);
  ASSERT_FALSE(folder.empty());
  bsv::ServerOptions o = TestServer::Defaults();
  o.max_http_output = 1;  // the first unread reply takes all there is
  TestServer s(folder, o);
  const std::string query = Request("fetchlog.cgi", "sort=time&channel=" + Sj("雑談"));
  // The first reader takes a little now and then: slow, but never stalled long enough to be cut.
  int stuck = Connect(s.ports().http, 4096);
  SendAll(stuck, query);
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    char buf[16384];
    while (!stop) {
      recv(stuck, buf, sizeof buf, MSG_DONTWAIT);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // A second reply waits while the first holds the room, and is answered busy after the timeout.
  bool closed = false;
  std::string busy = Exchange(s.ports().http, query, &closed);
  EXPECT_EQ(busy.substr(0, 300),
            "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\nResult: NG\r\nExtraMessage: " +
                Sj("サーバーが混雑しています。しばらくしてからやり直してください。") + "\r\n");
  EXPECT_TRUE(closed);
  // Other commands are not held up, and once the first reader goes the next log comes whole.
  EXPECT_EQ(Value(Bottle2(s.ports().http, {"Command: getNewId", "Agent: x"}), "Result"), "OK");
  int waiting = Connect(s.ports().http);
  SendAll(waiting, query);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop = true;
  trickle.join();
  close(stuck);
  Received r = ReadSlowly(waiting, 65536, 0);
  close(waiting);
  EXPECT_TRUE(r.eof);
  EXPECT_EQ(CountLines(r.bytes), 102u);
  // The metrics count the busy one as NG, not as the OK its head would have been.
  auto counts = s.Run([&] { return s.server().requests().counts(); });
  using Key = bsv::RequestCounters::Key;
  EXPECT_EQ(counts[Key("fetchlog", "OK", "")], 2u);
  EXPECT_EQ(counts[Key("fetchlog", "NG", "busy")], 1u);
}

}  // namespace
