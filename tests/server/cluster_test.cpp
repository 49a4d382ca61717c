// Several bottle-server programs as the nodes of one cluster on the tests' own PostgreSQL:
// every bottle answered OK reaches every surviving stream exactly once, in the same order
// on every node, whatever happens to a node or to a listening connection meanwhile; votes
// through every node end at the same count everywhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "tests/server/server_harness.h"

using namespace bsvtest;

namespace {

struct UsePostgres {
  UsePostgres() { setenv("BSV_TEST_STORAGE", "postgresql", 1); }
} use_postgres;

using Clock = std::chrono::steady_clock;

// One node: the program on free ports of 127.0.0.1, on the cluster's database.
class Node {
 public:
  Node(const std::string& folder, const std::string& uri, const std::string& name) : folder_(folder) {
    std::string ports = folder + "/ports";
    std::vector<std::string> args{BOTTLE_SERVER_EXE, "--bind", "127.0.0.1", "--http-port", "0", "--stream-port", "0",
                                  "--keep-port", "0", "--ports-file", ports, "--db", uri, "--node", name,
                                  "--threads", "2", "--post-limit", "off", "--post-limit-per-address", "off",
                                  "--vote-limit", "off", "--vote-limit-per-address", "off", "--new-id-interval", "0"};
    pid_ = fork();
    if (pid_ == 0) {
      std::string out = folder + "/server.log";
      if (!freopen(out.c_str(), "a", stdout) || !freopen(out.c_str(), "a", stderr)) _exit(126);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    for (int i = 0; i < 400 && !http_; ++i) {
      std::ifstream f(ports);
      std::string line;
      int keep = 0, admin = 0;
      if (!std::getline(f, line) ||
          std::sscanf(line.c_str(), "http=%d stream=%d keep=%d admin=%d", &http_, &stream_, &keep, &admin) != 4)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  ~Node() { Kill(SIGTERM); }
  void Kill(int sig) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    int status = 0;
    if (sig == SIGTERM) {  // a clean stop, bounded; killed after that
      for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      kill(pid_, SIGKILL);
    }
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  std::string Log() const {
    std::ifstream f(folder_ + "/server.log");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  int http() const { return http_; }
  int stream() const { return stream_; }
  bool alive() const { return pid_ > 0; }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int http_ = 0, stream_ = 0;
};

// A stream joined to one channel, its blocks gathered by a thread of its own.
class Listener {
 public:
  Listener(int http, int stream, const std::string& channel) {
    luid_ = Value(Bottle2(http, {"Command: getNewId", "Agent: test"}), "NewID");
    client_ = std::make_unique<StreamClient>(stream, luid_);
    client_->NextBlock();  // the status block
    Bottle2(http, {"Command: setChannels", "Agent: test", "LUID: " + luid_, "Num: 1", "Ch1: " + channel});
    joined_ = !client_->NextNamed("channelList").empty();
    thread_ = std::thread([this] {
      while (!stop_) {
        std::string b = client_->NextBlock(200);
        if (b.empty() && client_->closed()) break;
        if (b.empty()) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        blocks_.push_back(b);
      }
    });
  }
  ~Listener() {
    stop_ = true;
    thread_.join();
  }
  bool joined() const { return joined_; }
  const std::string& luid() const { return luid_; }
  // The MIDs of the bottles pushed so far, in their order.
  std::vector<std::string> Bottles() {
    std::vector<std::string> mids;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& b : blocks_)
      if (b.rfind("broadcastMessage\r\n", 0) == 0) mids.push_back(Field(b, "MID"));
    return mids;
  }
  // The count of the last channelUsers pushed, or -1.
  int LastUsers() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it)
      if (it->rfind("channelUsers\r\n", 0) == 0) return std::atoi(Field(*it, "Num").c_str());
    return -1;
  }
  // The vote counts of one bottle pushed so far, in their order.
  std::vector<int> Votes(const std::string& mid) {
    std::vector<int> counts;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& b : blocks_)
      if (b.rfind("forceBroadcastInformation\r\n", 0) == 0 && Field(b, "MID") == mid && Field(b, "Type") == "Vote")
        counts.push_back(std::atoi(Field(b, "Num").c_str()));
    return counts;
  }

 private:
  static std::string Field(const std::string& block, const std::string& key) {
    std::size_t p = block.find("\r\n" + key + ": ");
    if (p == std::string::npos) return {};
    p += key.size() + 4;
    return block.substr(p, block.find("\r\n", p) - p);
  }
  std::string luid_;
  std::unique_ptr<StreamClient> client_;
  bool joined_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> blocks_;
};

enum class Trouble { kNone, kNodeKilled, kListenConnectionTerminated };

struct Case {
  const char* name;
  Trouble trouble;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Cluster : public ::testing::TestWithParam<Case> {};

constexpr int kNodes = 3, kStreamsPerNode = 4, kPosts = 120;

TEST_P(Cluster, EveryAcknowledgedBottleReachesEveryStreamOnceInOneOrder) {
  PrivatePostgres& pg = SharedPostgres();
  ASSERT_TRUE(pg.ok()) << pg.error();
  std::string db = std::string("cluster_") + GetParam().name;
  ASSERT_TRUE(pg.CreateDatabase(db)) << pg.error();
  std::vector<std::unique_ptr<Node>> nodes;
  for (int n = 0; n < kNodes; ++n) {
    nodes.push_back(std::make_unique<Node>(TempFolder(), pg.Uri(db), "n" + std::to_string(n)));
    ASSERT_GT(nodes.back()->http(), 0) << "node " << n << " did not start: " << nodes.back()->Log();
  }
  const std::string channel = Sj("雑談");
  std::vector<std::vector<std::unique_ptr<Listener>>> streams(kNodes);
  for (int n = 0; n < kNodes; ++n)
    for (int i = 0; i < kStreamsPerNode; ++i) {
      streams[n].push_back(std::make_unique<Listener>(nodes[n]->http(), nodes[n]->stream(), channel));
      ASSERT_TRUE(streams[n].back()->joined()) << "a stream of node " << n << " never got its channel list";
    }
  std::vector<std::string> posters;  // a bottle is sent by a member of the channel
  for (int n = 0; n < kNodes; ++n) posters.push_back(streams[n].front()->luid());

  const int victim = 1;
  std::vector<std::string> acknowledged;
  for (int i = 0; i < kPosts; ++i) {
    if (i == kPosts / 3) {
      if (GetParam().trouble == Trouble::kNodeKilled) nodes[victim]->Kill(SIGKILL);
      if (GetParam().trouble == Trouble::kListenConnectionTerminated)
        ASSERT_TRUE(pg.Execute("DO $$ BEGIN IF (SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity"
                               " WHERE application_name = 'bottle-listen n0') = 0 THEN RAISE 'no listening"
                               " connection'; END IF; END $$",
                               db))
            << pg.error();
    }
    int n = i % kNodes;
    if (!nodes[n]->alive()) continue;
    std::string reply = Bottle2(nodes[n]->http(), {"Command: sendBroadcast", "Agent: t", "LUID: " + posters[n],
                                                   "Channel: " + channel, "Talk: b" + std::to_string(i)});
    if (Value(reply, "Result") == "OK") acknowledged.push_back(Value(reply, "MID"));
  }
  ASSERT_GE(acknowledged.size(), static_cast<std::size_t>(kPosts * 3 / 5));

  // Every surviving stream: all acknowledged bottles, none twice, and the same order as the others.
  std::vector<Listener*> surviving;
  for (int n = 0; n < kNodes; ++n)
    if (nodes[n]->alive())
      for (auto& s : streams[n]) surviving.push_back(s.get());
  auto has_all = [&](Listener* s) {
    std::vector<std::string> got = s->Bottles();
    std::set<std::string> seen(got.begin(), got.end());
    for (const std::string& mid : acknowledged)
      if (!seen.count(mid)) return false;
    return true;
  };
  auto deadline = Clock::now() + std::chrono::seconds(10);
  for (Listener* s : surviving)
    while (!has_all(s) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // room for a duplicate to show
  std::vector<std::string> first = surviving.front()->Bottles();
  for (std::size_t k = 0; k < surviving.size(); ++k) {
    std::vector<std::string> got = surviving[k]->Bottles();
    std::set<std::string> seen(got.begin(), got.end());
    EXPECT_EQ(seen.size(), got.size()) << "stream " << k << " got a bottle twice";
    for (const std::string& mid : acknowledged)
      EXPECT_TRUE(seen.count(mid)) << "stream " << k << " never got acknowledged bottle " << mid;
    EXPECT_EQ(got, first) << "stream " << k << " got the bottles in another order";
  }
}

INSTANTIATE_TEST_SUITE_P(Troubles, Cluster,
                         ::testing::Values(Case{"quiet", Trouble::kNone}, Case{"node_killed", Trouble::kNodeKilled},
                                           Case{"listen_terminated", Trouble::kListenConnectionTerminated}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClusterVotes, VotesThroughEveryNodeEndAtTheSameCountEverywhere) {
  PrivatePostgres& pg = SharedPostgres();
  ASSERT_TRUE(pg.ok()) << pg.error();
  ASSERT_TRUE(pg.CreateDatabase("cluster_votes")) << pg.error();
  std::vector<std::unique_ptr<Node>> nodes;
  for (int n = 0; n < kNodes; ++n) {
    nodes.push_back(std::make_unique<Node>(TempFolder(), pg.Uri("cluster_votes"), "v" + std::to_string(n)));
    ASSERT_GT(nodes.back()->http(), 0) << nodes.back()->Log();
  }
  const std::string channel = Sj("雑談");
  std::vector<std::unique_ptr<Listener>> streams;
  for (int n = 0; n < kNodes; ++n) streams.push_back(std::make_unique<Listener>(nodes[n]->http(), nodes[n]->stream(), channel));
  std::string mid = Value(Bottle2(nodes[0]->http(), {"Command: sendBroadcast", "Agent: t", "LUID: " + streams[0]->luid(),
                                                     "Channel: " + channel, "Talk: vote for me"}),
                          "MID");
  // Voters through all three nodes at once, each voting once (and once more, refused).
  std::atomic<int> counted{0};
  std::vector<std::thread> voters;
  for (int n = 0; n < kNodes; ++n)
    voters.emplace_back([&, n] {
      for (int v = 0; v < 8; ++v) {
        std::string luid = Value(Bottle2(nodes[n]->http(), {"Command: getNewId", "Agent: t"}), "NewID");
        for (int twice = 0; twice < 2; ++twice) {
          std::string reply = Bottle2(nodes[(n + twice) % kNodes]->http(), {"Command: voteMessage", "Agent: t",
                                                                            "LUID: " + luid, "MID: " + mid, "VoteType: Vote"});
          if (Value(reply, "Result") == "OK") ++counted;
        }
      }
    });
  for (std::thread& t : voters) t.join();
  EXPECT_EQ(counted.load(), kNodes * 8) << "a second vote of one id was counted, or a vote was lost";
  auto deadline = Clock::now() + std::chrono::seconds(10);
  for (auto& s : streams) {
    while ((s->Votes(mid).empty() || s->Votes(mid).back() != counted.load()) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<int> counts = s->Votes(mid);
    ASSERT_FALSE(counts.empty()) << "a stream got no count at all";
    EXPECT_EQ(counts.back(), counted.load()) << "a stream's last count is not the number of votes";
    for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_GT(counts[i], counts[i - 1]) << "a count went down or repeated";
  }
}

// The member count of a channel in a getChannels reply.
int MembersOf(int http, int index) {
  std::string r = Bottle2(http, {"Command: getChannels", "Agent: t"});
  std::string v = Value(r, "CH" + std::to_string(index) + "_count");
  return v == "<none>" ? -1 : std::atoi(v.c_str());
}

TEST(ClusterMembers, CountsAreSummedOverNodesAndADeadNodesDropOut) {
  PrivatePostgres& pg = SharedPostgres();
  ASSERT_TRUE(pg.ok()) << pg.error();
  ASSERT_TRUE(pg.CreateDatabase("cluster_members")) << pg.error();
  std::vector<std::unique_ptr<Node>> nodes;
  for (int n = 0; n < kNodes; ++n) {
    nodes.push_back(std::make_unique<Node>(TempFolder(), pg.Uri("cluster_members"), "m" + std::to_string(n)));
    ASSERT_GT(nodes.back()->http(), 0) << nodes.back()->Log();
  }
  // 雑談 is the first channel: 1 member on node 0, 2 on node 1, 3 on node 2.
  std::vector<std::unique_ptr<Listener>> streams;
  for (int n = 0; n < kNodes; ++n)
    for (int i = 0; i <= n; ++i) streams.push_back(std::make_unique<Listener>(nodes[n]->http(), nodes[n]->stream(), Sj("雑談")));
  auto wait_for = [&](int expected) {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    std::vector<int> seen;
    do {
      seen.clear();
      for (auto& node : nodes)
        if (node->alive()) seen.push_back(MembersOf(node->http(), 1));
      if (std::all_of(seen.begin(), seen.end(), [&](int c) { return c == expected; })) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < deadline);
    return false;
  };
  EXPECT_TRUE(wait_for(6)) << "the nodes never agreed on 6 members";
  nodes[2]->Kill(SIGKILL);
  auto killed = Clock::now();
  EXPECT_TRUE(wait_for(3)) << "the dead node's 3 members never dropped out";
  EXPECT_LT(Clock::now() - killed, std::chrono::seconds(8));
  // The streams were told: the last channelUsers of a stream on node 0 says 3.
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (streams[0]->LastUsers() != 3 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(streams[0]->LastUsers(), 3);
}

TEST(ClusterStreams, SetChannelsAndSendBroadcastWorkThroughANodeThatHoldsNoStreamOfTheUser) {
  PrivatePostgres& pg = SharedPostgres();
  ASSERT_TRUE(pg.ok()) << pg.error();
  ASSERT_TRUE(pg.CreateDatabase("cluster_streams")) << pg.error();
  Node a(TempFolder(), pg.Uri("cluster_streams"), "a"), b(TempFolder(), pg.Uri("cluster_streams"), "b");
  ASSERT_GT(a.http(), 0) << a.Log();
  ASSERT_GT(b.http(), 0) << b.Log();
  const std::string channel = Sj("雑談");
  Listener other(b.http(), b.stream(), channel);  // a member on node b
  ASSERT_TRUE(other.joined());
  // The user's stream is on node a; every request of the user goes to node b.
  std::string luid = Value(Bottle2(b.http(), {"Command: getNewId", "Agent: t"}), "NewID");
  auto stream = std::make_unique<StreamClient>(a.stream(), luid);
  ASSERT_EQ(stream->NextBlock(), "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n");
  std::vector<std::string> set{"Command: setChannels", "Agent: t", "LUID: " + luid, "Num: 1", "Ch1: " + channel};
  // The stream is known to the cluster once node a has written it: bounded retries.
  std::string reply;
  auto deadline = Clock::now() + std::chrono::seconds(5);
  do {
    reply = Bottle2(b.http(), set);
    if (Value(reply, "Result") == "OK") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (Clock::now() < deadline);
  ASSERT_EQ(Value(reply, "Result"), "OK") << reply;
  std::string list = stream->NextNamed("channelList");
  EXPECT_NE(list.find("Entry: " + channel + " "), std::string::npos) << "node a's stream never got its channel list: " << list;
  std::string sent = Bottle2(b.http(), {"Command: sendBroadcast", "Agent: t", "LUID: " + luid, "Channel: " + channel,
                                        "Talk: " + Sj("\\h\\s[0]別のノードから\\e")});
  ASSERT_EQ(Value(sent, "Result"), "OK") << sent;
  std::string mid = Value(sent, "MID");
  EXPECT_NE(stream->NextNamed("broadcastMessage").find("MID: " + mid + "\r\n"), std::string::npos);
  deadline = Clock::now() + std::chrono::seconds(5);
  while (other.Bottles().empty() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(other.Bottles(), std::vector<std::string>{mid});
  // Without a stream anywhere, setChannels is refused; after the stream closed, so is a bottle.
  std::string nobody = Value(Bottle2(b.http(), {"Command: getNewId", "Agent: t"}), "NewID");
  EXPECT_EQ(Value(Bottle2(b.http(), {"Command: setChannels", "Agent: t", "LUID: " + nobody, "Num: 1", "Ch1: " + channel}),
                  "ExtraMessage"),
            Sj("ストリームに接続していません。接続し直してください。"));
  stream.reset();
  deadline = Clock::now() + std::chrono::seconds(5);
  do {
    reply = Bottle2(b.http(), {"Command: sendBroadcast", "Agent: t", "LUID: " + luid, "Channel: " + channel, "Talk: x"});
    if (Value(reply, "Result") == "NG") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (Clock::now() < deadline);
  EXPECT_EQ(Value(reply, "ExtraMessage"), Sj("このチャンネルに参加していません。"));
}

}  // namespace
