// Several bottle-server programs as the nodes of one cluster on the tests' own PostgreSQL:
// every bottle answered OK reaches every surviving stream exactly once, in the same order
// on every node, whatever happens to a node or to a listening connection meanwhile; votes
// through every node end at the same count everywhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "server/secret_id.h"
#include "tests/server/cluster_processes.h"
#include "tests/server/server_harness.h"

using namespace bsvtest;

namespace {

// Each test makes its own database on the shared PostgreSQL, starts nodes on it and joins streams
// whose pushed blocks are gathered in the background while the test sends requests over HTTP. What
// the replies acknowledged, MIDs or votes, is then compared with what the streams received.
// Delivery is asynchronous, so the checks poll up to a deadline before they assert. Nodes are
// declared before the streams that use them, so the streams are torn down first when a test ends.
struct UsePostgres {
  // Runs during static initialisation, before a test body can call SharedPostgres(). The last
  // argument replaces a value already in the environment.
  UsePostgres() { setenv("BSV_TEST_STORAGE", "postgresql", 1); }
} use_postgres;

using Clock = std::chrono::steady_clock;

// A stream joined to one channel, its blocks gathered by a thread of its own.
class Listener {
 public:
  // Behind a proxy the stream and the requests may reach different nodes: setChannels is
  // tried again (bounded) until the cluster knows the stream.
  Listener(int http, int stream, const std::string& channel, std::string luid = {}) : luid_(std::move(luid)) {
    // A given id is kept, so that a client can connect again as the same user; only an empty one
    // asks the node for a new id.
    if (luid_.empty()) luid_ = Value(Bottle2(http, {"Command: getNewId", "Agent: test"}), "NewID");
    client_ = std::make_unique<StreamClient>(stream, luid_);
    client_->NextBlock();  // the status block
    auto deadline = Clock::now() + std::chrono::seconds(5);
    // The request sits in the condition, so it is sent at least once. Running out of time is not
    // reported here: it shows as joined() being false when no channel list comes.
    while (Value(Bottle2(http, {"Command: setChannels", "Agent: test", "LUID: " + luid_, "Num: 1", "Ch1: " + channel}),
                 "Result") != "OK" &&
           Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Being joined is judged by the block arriving on the stream, not by the reply to setChannels,
    // so it also covers the way from the answering node to the one holding the stream.
    joined_ = !client_->NextNamed("channelList").empty();
    // Started last: the constructor has done its own reads by now, and from here on only this
    // thread touches client_, which no lock guards.
    thread_ = std::thread([this] {
      while (!stop_) {
        // The wait is bounded so that a silent stream still lets the loop look at stop_; otherwise
        // the destructor's join could hang.
        std::string b = client_->NextBlock(200);
        // The end counts only once no block is left to return: a block read from a stream that has
        // already closed is still stored.
        if (b.empty() && client_->closed()) {
          std::lock_guard<std::mutex> lock(mutex_);
          ended_ = true;
          break;
        }
        if (b.empty()) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        blocks_.push_back(b);
      }
    });
  }
  // The flag must be set before the join, or the loop would run on. The join must come before the
  // members go, since the thread uses them and destroying a joinable std::thread terminates the
  // program.
  ~Listener() {
    stop_ = true;
    thread_.join();
  }
  bool joined() const { return joined_; }
  // Reads the flag the reader thread left rather than asking client_, which belongs to that
  // thread. Once true it stays true.
  bool closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
  }
  const std::string& luid() const { return luid_; }
  // The MIDs of the bottles pushed so far, in their order.
  std::vector<std::string> Bottles() {
    std::vector<std::string> mids;
    std::lock_guard<std::mutex> lock(mutex_);
    // A block's name is its first line, so the match must be at position 0, and the line end keeps
    // a longer name from matching. Repeated MIDs are kept, which is how the tests notice a
    // duplicate.
    for (const std::string& b : blocks_)
      if (b.rfind("broadcastMessage\r\n", 0) == 0) mids.push_back(Field(b, "MID"));
    return mids;
  }
  // The count of the last channelUsers pushed, or -1.
  int LastUsers() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Searched from the newest block back, so the first hit is the latest count. The -1 for no
    // such block stays distinct from a pushed count of 0.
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
  // The leading line break in the pattern keeps a key from matching the tail of a longer one. For
  // "broadcastMessage\r\nMID: 7\r\n" the pattern is found at 16; adding 3 for the key and 4 for
  // the line break, colon and space gives 23, where "7" starts. An absent key gives an empty
  // string, and a value without a line end runs to the end of the block.
  static std::string Field(const std::string& block, const std::string& key) {
    std::size_t p = block.find("\r\n" + key + ": ");
    if (p == std::string::npos) return {};
    p += key.size() + 4;
    return block.substr(p, block.find("\r\n", p) - p);
  }
  std::string luid_;
  std::unique_ptr<StreamClient> client_;
  bool joined_ = false;
  // Atomic because the destroying thread writes it while the reader thread polls it without the
  // mutex.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards blocks_ and ended_, which the reader thread writes and the test thread reads.
  std::mutex mutex_;
  std::vector<std::string> blocks_;
  bool ended_ = false;
};

// What is done to the cluster one third of the way through the posts; kNone is the undisturbed
// run.
enum class Trouble { kNone, kNodeKilled, kListenConnectionTerminated, kDatabaseRestarted };

struct Case {
  const char* name;
  Trouble trouble;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Cluster : public ::testing::TestWithParam<Case> {};

// This makes 12 streams and 40 posts for each node, with the trouble striking before post 40.
constexpr int kNodes = 3, kStreamsPerNode = 4, kPosts = 120;

// kNodes nodes behind the proxy (the PROXY protocol on) on a fresh database of the tests'
// PostgreSQL, named PREFIX0...; empty, or what went wrong.
std::string StartNodesForProxy(const std::string& database, const std::string& prefix, std::vector<std::string> options,
                               std::vector<std::unique_ptr<Node>>& nodes) {
  PrivatePostgres& pg = SharedPostgres();
  if (!pg.ok()) return pg.error();
  if (!pg.CreateDatabase(database)) return pg.error();
  options.insert(options.begin(), "--proxy-protocol");
  for (int n = 0; n < kNodes; ++n) {
    nodes.push_back(std::make_unique<Node>(TempFolder(), pg.Uri(database), prefix + std::to_string(n), options));
    if (nodes.back()->http() <= 0) return "a node did not start: " + nodes.back()->Log();
  }
  return {};
}

// Waits until the proxy answers `command` (every node passed its checks), then a moment more
// for every node to be up in both backends; empty, or what went wrong.
std::string WaitForTheProxy(Proxy& proxy, const std::string& command = "getNewId") {
  std::string probe;
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Value(probe = Bottle2(proxy.http(), {"Command: " + command, "Agent: t"}), "Result") != "OK" &&
         Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (Value(probe, "Result") != "OK") return "the proxy never answered: " + proxy.Log();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  return {};
}

TEST_P(Cluster, EveryAcknowledgedBottleReachesEveryStreamOnceInOneOrder) {
  PrivatePostgres& pg = SharedPostgres();
  ASSERT_TRUE(pg.ok()) << pg.error();
  // The case name makes the database name, so no case sees the bottles of another.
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
      // All streams must have joined before the first post: one that joined later could lack early
      // bottles and fail the comparison for the wrong reason.
      ASSERT_TRUE(streams[n].back()->joined()) << "a stream of node " << n << " never got its channel list";
    }
  std::vector<std::string> posters;  // a bottle is sent by a member of the channel
  for (int n = 0; n < kNodes; ++n) posters.push_back(streams[n].front()->luid());

  const int victim = 1;
  std::vector<std::string> acknowledged;
  for (int i = 0; i < kPosts; ++i) {
    if (i == kPosts / 3) {
      if (GetParam().trouble == Trouble::kNodeKilled) nodes[victim]->Kill(SIGKILL);
      if (GetParam().trouble == Trouble::kListenConnectionTerminated) {
        // Cuts the connection by its application name, which ends in the name given to node 0
        // above. The block raises an error when nothing matched, so the case cannot pass without a
        // connection having been cut.
        ASSERT_TRUE(
            pg.Execute("DO $$ BEGIN IF (SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity"
                       " WHERE application_name = 'bottle-listen n0') = 0 THEN RAISE 'no listening"
                       " connection'; END IF; END $$",
                       db))
            << pg.error();
      }
      if (GetParam().trouble == Trouble::kDatabaseRestarted) {
        ASSERT_TRUE(pg.Restart()) << pg.error();
        // Requests answer busy until a node has connected again: wait (bounded) for each.
        for (auto& node : nodes) {
          auto back = Clock::now() + std::chrono::seconds(10);
          while (Value(Bottle2(node->http(), {"Command: getNewId", "Agent: t"}), "Result") != "OK" &&
                 Clock::now() < back)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
    }
    // Posts go round the nodes in turn. With node 1 killed before post 40, the 27 posts 40, 43 up
    // to 118 are skipped, which leaves 93 that are sent.
    int n = i % kNodes;
    if (!nodes[n]->alive()) continue;
    std::string reply = Bottle2(nodes[n]->http(), {"Command: sendBroadcast", "Agent: t", "LUID: " + posters[n],
                                                   "Channel: " + channel, "Talk: b" + std::to_string(i)});
    // Only an OK counts as a promise. A bottle whose request got another answer may still turn up
    // in the streams, so the checks below allow extra MIDs.
    if (Value(reply, "Result") == "OK") acknowledged.push_back(Value(reply, "MID"));
  }
  // The floor is 72 of 120. Without it, a cluster that refused everything would leave an empty
  // list and the delivery checks would pass with nothing to check.
  ASSERT_GE(acknowledged.size(), static_cast<std::size_t>(kPosts * 3 / 5));

  // Every surviving stream: all acknowledged bottles, none twice, and the same order as the others.
  std::vector<Listener*> surviving;
  // Streams of a killed node ended with it and cannot receive the later bottles, so they are left
  // out.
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
  // One deadline is shared by all streams, so the whole wait is 10 s at most. Running out is not a
  // failure by itself: the checks below name the stream and the missing bottle.
  auto deadline = Clock::now() + std::chrono::seconds(10);
  for (Listener* s : surviving)
    while (!has_all(s) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // room for a duplicate to show
  std::vector<std::string> first = surviving.front()->Bottles();
  for (std::size_t k = 0; k < surviving.size(); ++k) {
    std::vector<std::string> got = surviving[k]->Bottles();
    std::set<std::string> seen(got.begin(), got.end());
    // A set drops repeats, so MIDs a, b, a give 2 against 3 and the test fails.
    EXPECT_EQ(seen.size(), got.size()) << "stream " << k << " got a bottle twice";
    for (const std::string& mid : acknowledged)
      EXPECT_TRUE(seen.count(mid)) << "stream " << k << " never got acknowledged bottle " << mid;
    EXPECT_EQ(got, first) << "stream " << k << " got the bottles in another order";
  }
}

// The last argument names each test after its case. GoogleTest allows only letters, digits and
// underscores there, and the same name becomes part of the database name.
INSTANTIATE_TEST_SUITE_P(Troubles, Cluster,
                         ::testing::Values(Case{"quiet", Trouble::kNone}, Case{"node_killed", Trouble::kNodeKilled},
                                           Case{"listen_terminated", Trouble::kListenConnectionTerminated},
                                           Case{"database_restarted", Trouble::kDatabaseRestarted}),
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
  for (int n = 0; n < kNodes; ++n)
    streams.push_back(std::make_unique<Listener>(nodes[n]->http(), nodes[n]->stream(), channel));
  // Posted before the voter threads start, since every vote needs its MID.
  std::string mid =
      Value(Bottle2(nodes[0]->http(), {"Command: sendBroadcast", "Agent: t", "LUID: " + streams[0]->luid(),
                                       "Channel: " + channel, "Talk: vote for me"}),
            "MID");
  // Voters through all three nodes at once, each voting once (and once more, refused).
  std::atomic<int> counted{0};
  std::vector<std::thread> voters;
  // The node number is captured by value because the loop changes it while the threads run; the
  // rest is shared by reference and outlives them thanks to the joins below.
  for (int n = 0; n < kNodes; ++n)
    voters.emplace_back([&, n] {
      for (int v = 0; v < 8; ++v) {
        std::string luid = Value(Bottle2(nodes[n]->http(), {"Command: getNewId", "Agent: t"}), "NewID");
        // The second vote goes to the next node, from node 2 to node 0, so refusing it requires
        // that the nodes share who has voted.
        for (int twice = 0; twice < 2; ++twice) {
          std::string reply =
              Bottle2(nodes[(n + twice) % kNodes]->http(),
                      {"Command: voteMessage", "Agent: t", "LUID: " + luid, "MID: " + mid, "VoteType: Vote"});
          if (Value(reply, "Result") == "OK") ++counted;
        }
      }
    });
  for (std::thread& t : voters) t.join();
  // 3 nodes with 8 voters each send 48 votes, of which exactly 24 must be counted.
  EXPECT_EQ(counted.load(), kNodes * 8) << "a second vote of one id was counted, or a vote was lost";
  auto deadline = Clock::now() + std::chrono::seconds(10);
  for (auto& s : streams) {
    // The test for empty must come first, since back() on an empty vector is undefined.
    while ((s->Votes(mid).empty() || s->Votes(mid).back() != counted.load()) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<int> counts = s->Votes(mid);
    ASSERT_FALSE(counts.empty()) << "a stream got no count at all";
    EXPECT_EQ(counts.back(), counted.load()) << "a stream's last count is not the number of votes";
    // Counts must rise strictly but may skip values: 1, 3, 24 passes, while 1, 3, 3 fails.
    for (std::size_t i = 1; i < counts.size(); ++i)
      EXPECT_GT(counts[i], counts[i - 1]) << "a count went down or repeated";
  }
}

// The member count of a channel in a getChannels reply.
int MembersOf(int http, int index) {
  std::string r = Bottle2(http, {"Command: getChannels", "Agent: t"});
  std::string v = Value(r, "CH" + std::to_string(index) + "_count");
  // A reply without the field gives -1, which matches no expected count, so the caller goes on
  // polling.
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
    for (int i = 0; i <= n; ++i)
      streams.push_back(std::make_unique<Listener>(nodes[n]->http(), nodes[n]->stream(), Sj("雑談")));
  // Passes only when all living nodes give the expected count in the same round. With no node
  // alive the list would be empty and all_of true, so at least one must be left running.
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
  // Node 2 held 3 of the 6 members, so the two nodes left must come down to 1 + 2.
  EXPECT_TRUE(wait_for(3)) << "the dead node's 3 members never dropped out";
  // Stricter than the 10 s wait above: agreement after 9 s would pass there and fail here.
  EXPECT_LT(Clock::now() - killed, std::chrono::seconds(8));
  // The streams were told: the last channelUsers of a stream on node 0 says 3.
  auto deadline = Clock::now() + std::chrono::seconds(5);
  // The push to a stream is separate from the answer to getChannels, so it gets a wait of its own.
  while (streams[0]->LastUsers() != 3 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
  // A bare StreamClient rather than a Listener, so that the test reads the blocks itself, one
  // after another, and can close the stream while the id is still in use.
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
  // The space after the channel name keeps a longer name that starts the same way from matching.
  EXPECT_NE(list.find("Entry: " + channel + " "), std::string::npos)
      << "node a's stream never got its channel list: " << list;
  std::string sent = Bottle2(b.http(), {"Command: sendBroadcast", "Agent: t", "LUID: " + luid, "Channel: " + channel,
                                        "Talk: " + Sj("\\h\\s[0]別のノードから\\e")});
  ASSERT_EQ(Value(sent, "Result"), "OK") << sent;
  std::string mid = Value(sent, "MID");
  // The sender receives its own bottle too, on node a, although it was sent through node b.
  EXPECT_NE(stream->NextNamed("broadcastMessage").find("MID: " + mid + "\r\n"), std::string::npos);
  deadline = Clock::now() + std::chrono::seconds(5);
  while (other.Bottles().empty() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(other.Bottles(), std::vector<std::string>{mid});
  // Without a stream anywhere, setChannels is refused; after the stream closed, so is a bottle.
  std::string nobody = Value(Bottle2(b.http(), {"Command: getNewId", "Agent: t"}), "NewID");
  // An id alone is not enough: this one was handed out by getNewId but never opened a stream. The
  // message is compared in full, so the refusal must be for that reason.
  EXPECT_EQ(
      Value(Bottle2(b.http(), {"Command: setChannels", "Agent: t", "LUID: " + nobody, "Num: 1", "Ch1: " + channel}),
            "ExtraMessage"),
      Sj("ストリームに接続していません。接続し直してください。"));
  // Closes the stream. The cluster may need a moment to notice, so the bottle is sent again until
  // it is refused. Those accepted meanwhile cannot disturb the check of the other member's
  // bottles, which is already done.
  stream.reset();
  deadline = Clock::now() + std::chrono::seconds(5);
  do {
    reply =
        Bottle2(b.http(), {"Command: sendBroadcast", "Agent: t", "LUID: " + luid, "Channel: " + channel, "Talk: x"});
    if (Value(reply, "Result") == "NG") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (Clock::now() < deadline);
  EXPECT_EQ(Value(reply, "ExtraMessage"), Sj("このチャンネルに参加していません。"));
}

TEST(ClusterBehindProxy, AFrozenNodesStreamsAreClosedAndTheOthersGetEveryBottle) {
  std::vector<std::unique_ptr<Node>> nodes;
  ASSERT_EQ(StartNodesForProxy("cluster_proxy", "p", {}, nodes), "");
  Proxy proxy(nodes, TempFolder());
  ASSERT_EQ(WaitForTheProxy(proxy), "");
  const std::string channel = Sj("雑談");
  std::vector<std::unique_ptr<Listener>> streams;
  for (int i = 0; i < 6; ++i) {
    streams.push_back(std::make_unique<Listener>(proxy.http(), proxy.stream(), channel));
    ASSERT_TRUE(streams.back()->joined()) << "a stream through the proxy never got its channel list";
  }
  // Which streams node 1 holds: its log names their users.
  const int frozen = 1;
  std::vector<bool> on_frozen;
  std::string log = nodes[frozen]->Log();
  for (auto& s : streams) on_frozen.push_back(log.find(bsv::LuidTag(s->luid()) + " accepted") != std::string::npos);
  ASSERT_GT(std::count(on_frozen.begin(), on_frozen.end(), true), 0) << "the proxy gave node 1 no stream";
  ASSERT_LT(std::count(on_frozen.begin(), on_frozen.end(), true), 6);

  std::vector<std::string> acknowledged;
  auto post = [&](int i) {
    for (std::size_t k = 0; k < streams.size(); ++k) {
      if (on_frozen[k]) continue;  // a member on a node that works sends
      std::string r = Bottle2(proxy.http(), {"Command: sendBroadcast", "Agent: t", "LUID: " + streams[k]->luid(),
                                             "Channel: " + channel, "Talk: p" + std::to_string(i)});
      if (Value(r, "Result") == "OK") acknowledged.push_back(Value(r, "MID"));
      return;
    }
  };
  for (int i = 0; i < 20; ++i) post(i);
  kill(nodes[frozen]->pid(), SIGSTOP);
  auto frozen_at = Clock::now();
  bool all_closed = false;
  while (!all_closed && Clock::now() - frozen_at < std::chrono::seconds(6)) {
    all_closed = true;
    for (std::size_t k = 0; k < streams.size(); ++k)
      if (on_frozen[k] && !streams[k]->closed()) all_closed = false;
    if (!all_closed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  double closed_after = std::chrono::duration<double>(Clock::now() - frozen_at).count();
  ASSERT_TRUE(all_closed) << "the frozen node's streams were still open after 6 s: " << proxy.Log();
  std::printf("frozen node's streams closed by the proxy after %.2f s\n", closed_after);
  for (int i = 20; i < 40; ++i) post(i);  // requests go to the nodes that answer their checks
  EXPECT_GE(acknowledged.size(), 35u) << "requests through the proxy failed after a node froze";
  // The streams on the other nodes: every acknowledged bottle, once each, in one order.
  std::vector<Listener*> surviving;
  for (std::size_t k = 0; k < streams.size(); ++k)
    if (!on_frozen[k]) surviving.push_back(streams[k].get());
  auto deadline = Clock::now() + std::chrono::seconds(10);
  for (Listener* s : surviving)
    while (s->Bottles().size() < acknowledged.size() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (Listener* s : surviving) {
    std::vector<std::string> got = s->Bottles();
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size()) << "a bottle came twice";
    EXPECT_EQ(got, surviving.front()->Bottles()) << "two streams got the bottles in different orders";
    for (const std::string& mid : acknowledged)
      EXPECT_NE(std::find(got.begin(), got.end(), mid), got.end()) << "an acknowledged bottle never came: " << mid;
  }
  // A client of the frozen node connects again through the proxy and is served.
  std::size_t k = static_cast<std::size_t>(std::find(on_frozen.begin(), on_frozen.end(), true) - on_frozen.begin());
  Listener again(proxy.http(), proxy.stream(), channel, streams[k]->luid());
  EXPECT_TRUE(again.joined()) << "the client of the frozen node could not join again";
}

// A node killed but not yet marked down by its checks: a request the proxy gives it is tried
// again on another node at once, so every request is answered, none waits out the retries.
TEST(ClusterBehindProxy, RequestsMeantForAKilledNodeAreAnsweredByAnother) {
  std::vector<std::unique_ptr<Node>> nodes;
  ASSERT_EQ(StartNodesForProxy("cluster_redispatch", "r", {}, nodes), "");
  Proxy proxy(nodes, TempFolder());
  ASSERT_EQ(WaitForTheProxy(proxy, "getChannels"), "");
  nodes[1]->Kill(SIGKILL);
  // 40 requests 10 ms apart: the first half second or so is before the checks mark the node
  // down, so that a third of those go to it first.
  int answered = 0;
  double slowest = 0;
  for (int i = 0; i < 40; ++i) {
    auto start = Clock::now();
    std::string r = Bottle2(proxy.http(), {"Command: getChannels", "Agent: t"});
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    slowest = std::max(slowest, took);
    if (Value(r, "Result") == "OK" && took < 1.0) ++answered;
    else
      ADD_FAILURE() << "request " << i << " after the kill: " << (r.empty() ? "closed unanswered" : r.substr(0, 40))
                    << " after " << took << " s";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(answered, 40);
  std::printf("40 requests after a node was killed: slowest answered in %.3f s\n", slowest);
}

// The copy of a cluster's database that server/README.md gives (pg_dump of the custom format,
// pg_restore into a new database), taken while 1,000 posts go in: it restores, a node opens
// it, and it holds every bottle answered OK before the dump began.
TEST(ClusterBackup, ADumpTakenWhilePostsGoInHoldsEveryBottleAcknowledgedBeforeIt) {
  PrivatePostgres& pg = SharedPostgres();
  ASSERT_TRUE(pg.ok()) << pg.error();
  ASSERT_TRUE(pg.CreateDatabase("cluster_dumped")) << pg.error();
  ASSERT_TRUE(pg.CreateDatabase("cluster_restored")) << pg.error();
  std::string folder = TempFolder();
  std::vector<std::string> before;
  {
    Node node(TempFolder(), pg.Uri("cluster_dumped"), "d0");
    ASSERT_GT(node.http(), 0) << node.Log();
    Listener member(node.http(), node.stream(), Sj("雑談"));  // a sender is a member of the channel
    ASSERT_TRUE(member.joined());
    const std::string& luid = member.luid();
    std::mutex mutex;
    std::vector<std::string> mids;
    int failed = 0;
    std::thread sender([&] {
      for (int i = 0; i < 1000; ++i) {
        std::string r = Bottle2(node.http(), {"Command: sendBroadcast", "Agent: t", "LUID: " + luid,
                                              "Channel: " + Sj("雑談"), "Talk: post " + std::to_string(i)});
        std::lock_guard<std::mutex> lock(mutex);
        if (Value(r, "Result") == "OK") mids.push_back(Value(r, "MID"));
        else ++failed;
      }
    });
    auto count = [&] {
      std::lock_guard<std::mutex> lock(mutex);
      return mids.size();
    };
    for (int i = 0; i < 4000 && count() < 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
      std::lock_guard<std::mutex> lock(mutex);
      before = mids;
    }
    const std::string bin = FindBinDir();
    std::string dump = bin + "/pg_dump --format=custom --file=" + folder + "/bottles.dump " + pg.Uri("cluster_dumped") +
                       " > " + folder + "/dump.out 2>&1";
    int dumped = std::system(dump.c_str());
    std::size_t after = count();
    sender.join();
    ASSERT_EQ(dumped, 0) << dump;
    EXPECT_GE(before.size(), 200u) << "the posts were too slow to start";
    EXPECT_LT(before.size(), 1000u) << "the posts were over before the dump began";
    EXPECT_EQ(failed, 0) << "posts failed while the dump was taken";
    std::printf("dump after %zu acknowledged posts; %zu when it was done, of 1000\n", before.size(), after);
    std::fflush(stdout);
    std::string restore = bin + "/pg_restore --no-owner --exit-on-error --dbname=" + pg.Uri("cluster_restored") + " " +
                          folder + "/bottles.dump > " + folder + "/restore.out 2>&1";
    ASSERT_EQ(std::system(restore.c_str()), 0) << restore;
  }
  Node restored(TempFolder(), pg.Uri("cluster_restored"), "d1");
  ASSERT_GT(restored.http(), 0) << restored.Log();
  std::string log = FetchLog(restored.http(), "sort=time&channel=" + Sj("雑談"));
  std::size_t missing = 0;
  for (const std::string& mid : before) missing += log.find("\t" + mid + "\t") == std::string::npos;
  EXPECT_EQ(missing, 0u) << "of " << before.size() << " acknowledged before the dump";
}

// Sends through the proxy while a node freezes: the proxy cuts the HTTP sessions whose requests
// the frozen node holds, and their senders, like Drifmar, send once more with the same SendID
// after a moment. When the node wakes it still stores what it held; named sends keep that from
// doubling a bottle: every sender gets its OK, and every surviving stream gets each bottle once.
TEST(ClusterBehindProxy, NamedSendsThroughAFreezeArriveOnceAndAreAllAnswered) {
  std::vector<std::unique_ptr<Node>> nodes;
  ASSERT_EQ(
      StartNodesForProxy("cluster_named_sends", "s", {"--post-limit", "off", "--post-limit-per-address", "off"}, nodes),
      "");
  Proxy proxy(nodes, TempFolder());
  ASSERT_EQ(WaitForTheProxy(proxy), "");
  const std::string channel = Sj("雑談");
  std::vector<std::unique_ptr<Listener>> streams;
  for (int i = 0; i < 6; ++i) {
    streams.push_back(std::make_unique<Listener>(proxy.http(), proxy.stream(), channel));
    ASSERT_TRUE(streams.back()->joined()) << "a stream through the proxy never got its channel list";
  }
  const int frozen = 1;
  std::string log = nodes[frozen]->Log();
  std::vector<Listener*> surviving;
  for (auto& s : streams)
    if (log.find(bsv::LuidTag(s->luid()) + " accepted") == std::string::npos) surviving.push_back(s.get());
  ASSERT_GE(surviving.size(), 2u) << "the proxy gave node 1 nearly every stream";
  ASSERT_LT(surviving.size(), streams.size()) << "the proxy gave node 1 no stream";

  // Each surviving member sends kSends bottles; a send whose connection closed with no answer
  // is sent once more, with the same id, after the proxy has had time to mark the node down.
  constexpr int kSends = 12;
  struct Outcome {
    std::string script, mid, answer;
    int tries = 0;
  };
  std::vector<std::vector<Outcome>> outcomes(surviving.size());
  std::atomic<int> sent{0};
  std::vector<std::thread> senders;
  for (std::size_t k = 0; k < surviving.size(); ++k)
    senders.emplace_back([&, k] {
      for (int i = 0; i < kSends; ++i) {
        Outcome o;
        o.script = "m" + std::to_string(k) + "-" + std::to_string(i);
        const std::string id = bsv::NewLuid();  // 32 random hex digits, as the client makes them
        for (o.tries = 1; o.tries <= 2; ++o.tries) {
          std::string r = Bottle2(proxy.http(), {"Command: sendBroadcast", "Agent: t", "LUID: " + surviving[k]->luid(),
                                                 "Channel: " + channel, "Talk: " + o.script, "SendID: " + id});
          if (Value(r, "Result") != "<none>") {
            if (Value(r, "Result") == "OK") o.mid = Value(r, "MID");
            o.answer = r;
            break;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        }
        outcomes[k].push_back(o);
        ++sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
      }
    });
  while (sent < static_cast<int>(surviving.size()) * 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(nodes[frozen]->pid(), SIGSTOP);
  for (std::thread& t : senders) t.join();
  kill(nodes[frozen]->pid(), SIGCONT);  // it stores what it held, as a node that hung does
  std::this_thread::sleep_for(std::chrono::seconds(2));

  int retried = 0;
  std::vector<std::string> acknowledged;
  for (auto& per_sender : outcomes)
    for (const Outcome& o : per_sender) {
      EXPECT_FALSE(o.mid.empty()) << o.script << " was never answered OK (" << o.tries << " tries): " << o.answer;
      if (o.tries > 1) ++retried;
      acknowledged.push_back(o.mid);
    }
  std::printf("%d of %zu sends were sent again after a lost answer\n", retried, acknowledged.size());
  EXPECT_GT(retried, 0) << "no send reached the frozen node: the case shows nothing";
  auto deadline = Clock::now() + std::chrono::seconds(10);
  for (Listener* s : surviving)
    while (s->Bottles().size() < acknowledged.size() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // anything doubled would come now
  for (Listener* s : surviving) {
    std::vector<std::string> got = s->Bottles();
    EXPECT_EQ(got.size(), acknowledged.size()) << "a stream got a bottle twice, or missed one";
    for (const std::string& mid : acknowledged)
      EXPECT_EQ(std::count(got.begin(), got.end(), mid), 1) << "bottle " << mid;
  }
  // The saved log holds each script once.
  std::string fetched = FetchLog(proxy.http(), "sort=time&recent=15");
  for (auto& per_sender : outcomes)
    for (const Outcome& o : per_sender) {
      std::size_t at = fetched.find("\t" + o.script + "\r\n");
      EXPECT_NE(at, std::string::npos) << o.script << " is not in the log";
      EXPECT_EQ(fetched.find("\t" + o.script + "\r\n", at + 1), std::string::npos)
          << o.script << " is in the log twice";
    }
}

}  // namespace
