// The cluster at full load: three nodes of the optimised program, 100 streams on each, and
// 200 bottles a second for 10 s on two channels while a node is killed or frozen, the
// listening connection is terminated, or the database restarts. Every bottle answered OK
// reaches every surviving stream exactly once, each channel's bottles in the same order on
// every stream; votes through every node end at the same count everywhere; member counts
// converge after a kill; bottles of the largest size arrive whole.
#include <gtest/gtest.h>
#include <sys/epoll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "server/limits.h"
#include "server/secret_id.h"
#include "tests/server/cluster_processes.h"
#include "tests/server/server_harness.h"

using namespace bsvtest;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNodes = 3;
constexpr int kStreamsPerNode = 100;
constexpr int kPostsPerSecond = 200;
constexpr int kLoadSeconds = 10;
constexpr int kPosts = kPostsPerSecond * kLoadSeconds;
constexpr int kPosters = 8;  // threads sending, so that a slow answer does not hold the pace
constexpr auto kTroubleAt = std::chrono::milliseconds(kLoadSeconds * 1000 / 3);

std::uint64_t Hash(std::string_view bytes) {  // FNV-1a, to compare scripts without keeping them
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The value of "KEY: " in a block (KEY given with its CR LF before and ": " after), without
// copying: hundreds of thousands of blocks go through here.
std::string_view FieldOf(std::string_view block, std::string_view needle) {
  std::size_t p = block.find(needle);
  if (p == std::string_view::npos) return {};
  p += needle.size();
  std::size_t end = block.find("\r\n", p);
  return block.substr(p, end == std::string_view::npos ? block.size() - p : end - p);
}

std::uint64_t HexOf(std::string_view hex) {
  std::uint64_t v = 0;
  for (char c : hex) v = v << 4 | static_cast<std::uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  return v;
}

int NumberOf(std::string_view digits) {
  int v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// Every stream of the test on one thread with epoll. What each stream got is kept per
// channel as the MIDs (64-bit numbers) in their order.
class StreamHub {
 public:
  struct Stream {
    int fd = -1;
    std::string luid, buffer;
    std::vector<std::vector<std::uint64_t>> bottles;  // per channel of the hub, the MIDs in order
    std::map<std::uint64_t, std::uint64_t> large;     // MID -> hash of a large script
    std::vector<int> votes;                           // counts of the watched bottle
    std::vector<int> users;                           // per channel, the last channelUsers
    bool listed = false, closed = false;
    Clock::time_point closed_at;
    std::size_t received = 0;
  };

  explicit StreamHub(std::vector<std::string> channels)
      : channels_(std::move(channels)), epoll_(epoll_create1(EPOLL_CLOEXEC)) {}
  ~StreamHub() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (Stream& s : streams_)
      if (s.fd >= 0) close(s.fd);
    close(epoll_);
  }

  // A stream of the user on the port; before Start. -1 when the connection failed.
  int Add(int port, const std::string& luid) {
    int fd = Connect(port);
    if (fd < 0 || !SendAll(fd, "POST /\r\n\r\n" + luid + "\r\n")) return -1;
    Stream s;
    s.fd = fd;
    s.luid = luid;
    s.bottles.resize(channels_.size());
    s.users.assign(channels_.size(), -1);
    streams_.push_back(std::move(s));
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP;
    e.data.u32 = static_cast<std::uint32_t>(streams_.size() - 1);
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
    return static_cast<int>(streams_.size() - 1);
  }
  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void WatchVotesOf(std::uint64_t mid) { watched_ = mid; }

  std::size_t size() const { return streams_.size(); }
  const std::string& luid(std::size_t i) const { return streams_[i].luid; }
  // A copy of what one stream got so far.
  Stream Snapshot(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return streams_[i];
  }
  std::size_t Received(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return streams_[i].received;
  }
  bool Listed(std::size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return streams_[i].listed;
  }
  bool Closed(std::size_t i, Clock::time_point* at = nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (at) *at = streams_[i].closed_at;
    return streams_[i].closed;
  }

 private:
  // A round every few milliseconds, so that each read takes what came meanwhile (a read per
  // block of 300 streams would cost more than the nodes' whole work).
  void Run() {
    epoll_event events[512];
    char buf[65536];
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kRoundMs));
      int n = epoll_wait(epoll_, events, 512, 100);
      for (int k = 0; k < n; ++k) {
        Stream& s = streams_[events[k].data.u32];
        for (;;) {  // everything that came meanwhile
          ssize_t got = recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
          if (got < 0 && (errno == EAGAIN || errno == EINTR)) break;
          std::lock_guard<std::mutex> lock(mutex_);
          if (got <= 0) {
            s.closed = true;
            s.closed_at = Clock::now();
            epoll_ctl(epoll_, EPOLL_CTL_DEL, s.fd, nullptr);
            break;
          }
          s.buffer.append(buf, static_cast<std::size_t>(got));
          std::size_t start = 0, end;
          while ((end = s.buffer.find("\r\n\r\n", start)) != std::string::npos) {
            Take(s, std::string_view(s.buffer).substr(start, end + 2 - start));
            start = end + 4;
          }
          s.buffer.erase(0, start);
          if (got < static_cast<ssize_t>(sizeof buf)) break;
        }
      }
    }
  }
  int ChannelOf(std::string_view name) const {
    for (std::size_t i = 0; i < channels_.size(); ++i)
      if (channels_[i] == name) return static_cast<int>(i);
    return -1;
  }
  void Take(Stream& s, std::string_view block) {
    if (block.rfind("broadcastMessage\r\n", 0) == 0) {
      std::uint64_t mid = HexOf(FieldOf(block, "\r\nMID: "));
      int ch = ChannelOf(FieldOf(block, "\r\nChannel: "));
      if (ch >= 0) s.bottles[static_cast<std::size_t>(ch)].push_back(mid);
      std::string_view script = FieldOf(block, "\r\nScript: ");
      if (script.size() > bsv::kMaxScriptBytes / 2) s.large[mid] = Hash(script);
      ++s.received;
    } else if (block.rfind("forceBroadcastInformation\r\n", 0) == 0) {
      if (watched_ && FieldOf(block, "\r\nType: ") == "Vote" && HexOf(FieldOf(block, "\r\nMID: ")) == watched_)
        s.votes.push_back(NumberOf(FieldOf(block, "\r\nNum: ")));
    } else if (block.rfind("channelUsers\r\n", 0) == 0) {
      int ch = ChannelOf(FieldOf(block, "\r\nChannel: "));
      if (ch >= 0) s.users[static_cast<std::size_t>(ch)] = NumberOf(FieldOf(block, "\r\nNum: "));
    } else if (block.rfind("channelList\r\n", 0) == 0) {
      s.listed = true;
    }
  }

  static constexpr int kRoundMs = 20;
  std::vector<std::string> channels_;
  int epoll_;
  std::vector<Stream> streams_;  // fixed once started
  std::atomic<std::uint64_t> watched_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::thread thread_;
};

enum class Trouble { kNone, kNodeKilled, kNodeFrozen, kListenTerminated, kDatabaseRestarted };

struct LoadCase {
  const char* name;
  Trouble trouble;
  bool through_proxy;
  bool votes;         // every user votes once on one bottle, through the node of its index
  bool members;       // the member counts after the trouble
  int largest_every;  // one bottle in so many is of the largest size the stream carries
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class ClusterLoad : public ::testing::TestWithParam<LoadCase> {
 protected:
  // A folder of the test's own, removed when the case ends (after the processes in it).
  std::string Folder() { return folders_.emplace_back(TempFolder()); }
  void TearDown() override {
    std::error_code ec;
    for (const std::string& f : folders_) std::filesystem::remove_all(f, ec);
  }

 private:
  std::vector<std::string> folders_;
};

// A script of exactly n Shift-JIS bytes: a head and double-byte kana, ended by \e.
std::string ScriptOf(std::size_t n, int i) {
  std::string s = "\\h\\s[0]" + std::to_string(i);
  const std::string kana = Sj("あ");
  while (s.size() + kana.size() + 2 <= n) s += kana;
  while (s.size() + 2 < n) s += 'x';
  return s + "\\e";
}

int MembersOf(int http, int index) {
  std::string v = Value(Bottle2(http, {"Command: getChannels", "Agent: t"}), "CH" + std::to_string(index) + "_count");
  return v == "<none>" ? -1 : std::atoi(v.c_str());
}

TEST_P(ClusterLoad, AcknowledgedBottlesReachEverySurvivorOnceInOrder) {
  const LoadCase& c = GetParam();
  ASSERT_TRUE(std::filesystem::exists(BOTTLE_SERVER_RELEASE_EXE))
      << "no optimised server at " << BOTTLE_SERVER_RELEASE_EXE << " (make build makes it)";
  RaiseOwnDescriptorLimit();
  PrivatePostgres& pg = SharedPostgres();
  ASSERT_TRUE(pg.ok()) << pg.error();
  std::string db = std::string("load_") + c.name;
  ASSERT_TRUE(pg.CreateDatabase(db)) << pg.error();
  std::vector<std::string> extra;
  if (c.through_proxy) extra.push_back("--proxy-protocol");
  std::vector<std::unique_ptr<Node>> nodes;
  for (int n = 0; n < kNodes; ++n) {
    nodes.push_back(
        std::make_unique<Node>(Folder(), pg.Uri(db), "n" + std::to_string(n), extra, BOTTLE_SERVER_RELEASE_EXE));
    ASSERT_GT(nodes.back()->http(), 0) << "node " << n << " did not start: " << nodes.back()->Log();
  }
  std::unique_ptr<Proxy> proxy;
  if (c.through_proxy) {
    proxy = std::make_unique<Proxy>(nodes, Folder());
    std::string probe;
    auto up = Clock::now() + std::chrono::seconds(10);
    while (Value(probe = Bottle2(proxy->http(), {"Command: getNewId", "Agent: t"}), "Result") != "OK" &&
           Clock::now() < up)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(Value(probe, "Result"), "OK") << "the proxy never answered: " << proxy->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // every node up in both backends
  }
  auto http_of = [&](int n) { return proxy ? proxy->http() : nodes[n]->http(); };

  // 100 streams a node (through the proxy: 300 that it spreads), each of its own user,
  // members of both channels.
  const std::vector<std::string> channels{Sj("雑談"), Sj("テスト")};
  StreamHub hub(channels);
  for (int n = 0; n < kNodes; ++n)
    for (int i = 0; i < kStreamsPerNode; ++i) {
      std::string luid = Value(Bottle2(http_of(n), {"Command: getNewId", "Agent: t"}), "NewID");
      ASSERT_EQ(luid.size(), 32u) << "getNewId failed: " << luid;
      ASSERT_GE(hub.Add(proxy ? proxy->stream() : nodes[n]->stream(), luid), 0) << "a stream did not connect";
    }
  hub.Start();
  for (std::size_t k = 0; k < hub.size(); ++k) {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    std::string r;
    while ((r = Value(Bottle2(http_of(static_cast<int>(k) / kStreamsPerNode),
                              {"Command: setChannels", "Agent: t", "LUID: " + hub.luid(k), "Num: 2",
                               "Ch1: " + channels[0], "Ch2: " + channels[1]}),
                      "Result")) != "OK" &&
           Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(r, "OK") << "setChannels of stream " << k << " never answered OK";
  }
  // Which node holds each stream: its log names the stream's user.
  std::vector<int> node_of(hub.size(), -1);
  {
    std::vector<std::string> logs;
    for (auto& node : nodes) logs.push_back(node->Log());
    for (std::size_t k = 0; k < hub.size(); ++k)
      for (int n = 0; n < kNodes; ++n)
        if (logs[n].find(bsv::LuidTag(hub.luid(k)) + " accepted") != std::string::npos) node_of[k] = n;
  }
  auto deadline = Clock::now() + std::chrono::seconds(10);
  for (std::size_t k = 0; k < hub.size(); ++k) {
    while (!hub.Listed(k) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(hub.Listed(k)) << "stream " << k << " never got its channel list";
    ASSERT_GE(node_of[k], 0) << "no node's log names the user of stream " << k;
  }
  const int victim = 1;
  ASSERT_GT(std::count(node_of.begin(), node_of.end(), victim), 0) << "node 1 holds no stream";
  // The senders, one for each node's requests: users whose streams are on nodes that stay (a
  // node takes a bottle of a member whose stream is on another node).
  std::vector<std::string> posters;
  for (std::size_t k = 0; k < hub.size() && posters.size() < kNodes; ++k)
    if (node_of[k] != victim) posters.push_back(hub.luid(k));
  ASSERT_EQ(posters.size(), static_cast<std::size_t>(kNodes));

  // The bottle the votes go to, stored before the load.
  std::string voted_mid;
  if (c.votes) {
    std::string r = Bottle2(http_of(0), {"Command: sendBroadcast", "Agent: t", "LUID: " + posters[0],
                                         "Channel: " + channels[0], "Talk: " + Sj("\\h\\s[0]投票してね\\e")});
    ASSERT_EQ(Value(r, "Result"), "OK") << r;
    voted_mid = Value(r, "MID");
    hub.WatchVotesOf(HexOf(voted_mid));
  }

  // The largest bottle is the largest the server takes: one byte more is refused.
  if (c.largest_every < 100) {  // (the case of the largest bottles)
    std::string r = Bottle2(http_of(0), {"Command: sendBroadcast", "Agent: t", "LUID: " + posters[0],
                                         "Channel: " + channels[0], "Talk: " + ScriptOf(bsv::kMaxScriptBytes + 1, 0)});
    ASSERT_EQ(Value(r, "Result"), "NG") << "a script longer than the largest was taken";
  }

  struct Acked {
    int channel;
    std::string mid;
    std::uint64_t large_hash;  // 0 unless of the largest size
  };
  std::mutex acked_mutex;
  std::vector<Acked> acked;
  std::atomic<int> next{0}, votes_counted{0}, refused_votes_counted{0};
  const auto start = Clock::now();
  auto poster = [&] {
    for (int i; (i = next++) < kPosts;) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / kPostsPerSecond));
      int n = i % kNodes;
      if (!proxy && !nodes[n]->alive()) continue;
      int ch = i % 2;
      bool largest = i % c.largest_every == c.largest_every / 2;
      std::string talk = largest ? ScriptOf(bsv::kMaxScriptBytes, i) : "\\h\\s[0]b" + std::to_string(i) + "\\e";
      std::string r = Bottle2(http_of(n), {"Command: sendBroadcast", "Agent: t", "LUID: " + posters[n],
                                           "Channel: " + channels[ch], "Talk: " + talk});
      if (Value(r, "Result") == "OK") {
        std::lock_guard<std::mutex> lock(acked_mutex);
        acked.push_back({ch, Value(r, "MID"), largest ? Hash(talk) : 0});
      }
      // Votes: user i / 2 through the node of i, then once more through the next node (refused).
      if (c.votes && i % 2 == 0 && i / 2 < static_cast<int>(hub.size())) {
        const std::string& luid = hub.luid(static_cast<std::size_t>(i / 2));
        for (int twice = 0; twice < 2; ++twice) {
          int via = (n + twice) % kNodes;
          if (!proxy && !nodes[via]->alive()) continue;
          std::string v = Bottle2(http_of(via), {"Command: voteMessage", "Agent: t", "LUID: " + luid,
                                                 "MID: " + voted_mid, "VoteType: Vote"});
          if (Value(v, "Result") == "OK") ++(twice ? refused_votes_counted : votes_counted);
        }
      }
    }
  };
  std::vector<std::thread> posting;
  for (int t = 0; t < kPosters; ++t) posting.emplace_back(poster);

  // The trouble, a third of the way through.
  std::this_thread::sleep_until(start + kTroubleAt);
  Clock::time_point trouble_at = Clock::now();
  std::string trouble_error;
  switch (c.trouble) {
    case Trouble::kNone:
      break;
    case Trouble::kNodeKilled:
      nodes[victim]->Kill(SIGKILL);
      break;
    case Trouble::kNodeFrozen:
      kill(nodes[victim]->pid(), SIGSTOP);
      break;
    case Trouble::kListenTerminated:
      if (!pg.Execute("DO $$ BEGIN IF (SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity"
                      " WHERE application_name = 'bottle-listen n0') = 0 THEN RAISE 'no listening"
                      " connection'; END IF; END $$",
                      db))
        trouble_error = pg.error();
      break;
    case Trouble::kDatabaseRestarted:
      if (!pg.Restart()) trouble_error = pg.error();
      break;
  }
  // A frozen node's streams: closed by the proxy within 2 s.
  double closed_after = -1;
  if (c.trouble == Trouble::kNodeFrozen) {
    auto limit = trouble_at + std::chrono::seconds(6);
    bool all = false;
    while (!all && Clock::now() < limit) {
      all = true;
      for (std::size_t k = 0; k < hub.size(); ++k)
        if (node_of[k] == victim && !hub.Closed(k)) all = false;
      if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(all) << "the frozen node's streams were still open 6 s after the freeze";
    Clock::time_point last = trouble_at, at;
    for (std::size_t k = 0; k < hub.size(); ++k)
      if (node_of[k] == victim && hub.Closed(k, &at)) last = std::max(last, at);
    closed_after = std::chrono::duration<double>(last - trouble_at).count();
    EXPECT_LE(closed_after, 2.0) << "the proxy closed the frozen node's streams only after " << closed_after << " s";
  }
  for (std::thread& t : posting) t.join();
  double load_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_TRUE(trouble_error.empty()) << trouble_error;

  // The surviving streams: all but those of a killed or frozen node, and none of them closed.
  bool victim_lost = c.trouble == Trouble::kNodeKilled || c.trouble == Trouble::kNodeFrozen;
  std::vector<std::size_t> surviving;
  for (std::size_t k = 0; k < hub.size(); ++k)
    if (!victim_lost || node_of[k] != victim) surviving.push_back(k);
  ASSERT_GE(acked.size(), static_cast<std::size_t>(kPosts / 2)) << "too few bottles were acknowledged";
  deadline = Clock::now() + std::chrono::seconds(20);
  for (std::size_t k : surviving)
    while (hub.Received(k) < acked.size() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // room for a duplicate to show
  for (std::size_t k : surviving)                               // (a node drops a stream that falls too far behind)
    EXPECT_FALSE(hub.Closed(k)) << "stream " << k << " on node " << node_of[k] << " was closed";

  std::vector<std::set<std::uint64_t>> acked_of(channels.size());
  std::map<std::uint64_t, std::uint64_t> large_acked;
  for (const Acked& a : acked) {
    std::uint64_t mid = HexOf(a.mid);
    acked_of[a.channel].insert(mid);
    if (a.large_hash) large_acked[mid] = a.large_hash;
  }
  ASSERT_FALSE(surviving.empty());
  StreamHub::Stream first = hub.Snapshot(surviving.front());
  int faults = 0;  // one message for each kind of fault is enough to read
  for (std::size_t k : surviving) {
    if (faults > 10) break;
    StreamHub::Stream s = hub.Snapshot(k);
    for (std::size_t ch = 0; ch < channels.size(); ++ch) {
      const std::vector<std::uint64_t>& got = s.bottles[ch];
      std::set<std::uint64_t> seen(got.begin(), got.end());
      if (seen.size() != got.size()) {
        ADD_FAILURE() << "stream " << k << " got " << got.size() - seen.size() << " bottles twice on channel " << ch;
        ++faults;
      }
      std::size_t missing = 0;
      for (std::uint64_t mid : acked_of[ch]) missing += !seen.count(mid);
      if (missing) {
        ADD_FAILURE() << "stream " << k << " (node " << node_of[k] << ") never got " << missing << " of the "
                      << acked_of[ch].size() << " acknowledged bottles of channel " << ch;
        ++faults;
      }
      if (got != first.bottles[ch]) {
        ADD_FAILURE() << "stream " << k << " (node " << node_of[k] << ") got channel " << ch
                      << "'s bottles in another order than stream " << surviving.front();
        ++faults;
      }
    }
    for (auto& [mid, hash] : large_acked)
      if (s.large.count(mid) == 0 || s.large[mid] != hash) {
        ADD_FAILURE() << "stream " << k << " did not get the largest bottle " << std::hex << mid << " whole";
        ++faults;
        break;
      }
  }
  EXPECT_GE(large_acked.size(), static_cast<std::size_t>(kPosts / c.largest_every / 2))
      << "too few bottles of the largest size were acknowledged";

  if (c.votes) {
    EXPECT_EQ(refused_votes_counted.load(), 0) << "a second vote of one user was counted";
    EXPECT_GE(votes_counted.load(), static_cast<int>(hub.size()) * 9 / 10) << "votes were refused";
    deadline = Clock::now() + std::chrono::seconds(10);
    for (std::size_t k : surviving) {
      StreamHub::Stream s;
      do {
        s = hub.Snapshot(k);
        if (!s.votes.empty() && s.votes.back() == votes_counted.load()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      } while (Clock::now() < deadline);
      ASSERT_FALSE(s.votes.empty()) << "stream " << k << " got no vote count";
      EXPECT_EQ(s.votes.back(), votes_counted.load()) << "stream " << k << "'s last count is not the number of votes";
      for (std::size_t i = 1; i < s.votes.size(); ++i)
        ASSERT_GT(s.votes[i], s.votes[i - 1]) << "stream " << k << " got a count that went down or repeated";
    }
  }

  if (c.members) {
    // Every user is a member of both channels; the killed node's drop out within seconds.
    int expected = static_cast<int>(surviving.size());
    deadline = trouble_at + std::chrono::seconds(10);
    std::vector<int> seen;
    do {
      seen.clear();
      for (auto& node : nodes)
        if (node->alive()) seen.push_back(MembersOf(node->http(), 1));
      if (std::all_of(seen.begin(), seen.end(), [&](int m) { return m == expected; })) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < deadline);
    for (int m : seen) EXPECT_EQ(m, expected) << "a node's count of 雑談's members never came down to the survivors";
    deadline = Clock::now() + std::chrono::seconds(5);
    for (std::size_t k : {surviving.front(), surviving.back()}) {
      while (hub.Snapshot(k).users[0] != expected && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(hub.Snapshot(k).users[0], expected) << "stream " << k << "'s last channelUsers";
    }
  }
  std::printf("%s: %zu of %d bottles acknowledged in %.1f s, %zu surviving streams%s\n", c.name, acked.size(), kPosts,
              load_seconds, surviving.size(),
              c.votes ? (", " + std::to_string(votes_counted.load()) + " votes").c_str() : "");
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  std::printf("%s: the test's own CPU time %.1f s (user %.1f s)\n", c.name,
              static_cast<double>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                  static_cast<double>(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6,
              static_cast<double>(self.ru_utime.tv_sec) + static_cast<double>(self.ru_utime.tv_usec) / 1e6);
  if (closed_after >= 0)
    std::printf("%s: the frozen node's streams closed %.2f s after the freeze\n", c.name, closed_after);
}

INSTANTIATE_TEST_SUITE_P(
    Troubles, ClusterLoad,
    ::testing::Values(LoadCase{"node_killed_members_converge", Trouble::kNodeKilled, false, false, true, 100},
                      LoadCase{"node_killed_through_proxy", Trouble::kNodeKilled, true, false, false, 100},
                      LoadCase{"node_frozen_through_proxy", Trouble::kNodeFrozen, true, false, false, 100},
                      LoadCase{"listen_terminated", Trouble::kListenTerminated, false, false, false, 100},
                      LoadCase{"database_restarted", Trouble::kDatabaseRestarted, false, false, false, 100},
                      // Votes and the largest bottles need no trouble, and do not disturb each
                      // other: one case, one load's CPU time less.
                      LoadCase{"votes_and_largest_bottles", Trouble::kNone, false, true, false, 20}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
