// The bottle-server program as the nodes of a cluster on one PostgreSQL of the benchmark's
// own, beside one program on SQLite, measured end to end over loopback:
//
//   BM_PostToPush/N/S/R   N nodes (1: one program on SQLite) with S streams each, R bottles a
//                         second for 3 s sent round the nodes: every block timed from the
//                         start of its request to its arrival at each stream of every node,
//                         and each request to its OK
//   BM_ClusterSaturated/N N nodes (1: SQLite) with 1,000 streams each, paced rates rising by
//                         half each step (2 s each): the highest rate at which every stream of
//                         every node got every bottle with a p99 of 200 ms or less (the
//                         streams keep up), as deliveries per second per node (the rate
//                         times the node's streams)
//   BM_HangToClose        three nodes behind HAProxy with server/haproxy/bottle-cluster.cfg,
//                         30 streams through the proxy; a node frozen with SIGSTOP, five times
//                         (a different node each time, thawed and back in the proxy before the
//                         next): the time from the freeze until the proxy had closed every
//                         stream that node held
//
// BENCH_NODE_THREADS sets the nodes' --threads (4); BENCH_LISTENER_THREADS the reading threads
// per node (2); BENCH_SERVER_EXE another build of the program for BM_PostToPush and
// BM_ClusterSaturated (an older one, to compare). With BENCH_PROBE_DIR set, BM_PostToPush writes node 0's ports to
// DIR/ports and waits (at most 30 s) for DIR/ready before it sends, so that a client of another process
// (bench/server/stream_probe.py) can read a stream of its own through the run; the number of
// bottles acknowledged goes to DIR/acked.
#include <poll.h>

#include <sstream>

#include "bench/server/server_programs.h"

namespace {

using namespace benchsv;

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// N programs on loopback (N > 1: nodes on a fresh database of the shared PostgreSQL), each
// with its streams joined to 雑談 and read by threads of the benchmark.
struct Cluster {
  std::vector<std::unique_ptr<Program>> programs;
  std::vector<std::vector<std::string>> luids;
  std::vector<std::unique_ptr<Listeners>> listeners;

  std::size_t received() const {
    std::size_t n = 0;
    for (const auto& l : listeners) n += l->received();
    return n;
  }
  void Clear() {
    for (auto& l : listeners) l->Clear();
  }
  std::vector<double> Latencies() {
    std::vector<double> all;
    for (auto& l : listeners) {
      std::vector<double> part = l->Latencies();
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }
};

// The CPU seconds (user and system) the process has used so far; 0 when it cannot be read.
double CpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::size_t end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::atof(field.c_str());  // utime, stime
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double NodesCpu(const Cluster& c) {
  double s = 0;
  for (const auto& p : c.programs) s += CpuSeconds(p->pid());
  return s;
}

// The database option for nodes of a cluster, or "" with the reason in error.
std::vector<std::string> ClusterDatabase(std::string& error) {
  PrivatePostgres& pg = SharedPostgres();
  if (!pg.ok()) {
    error = pg.error();
    return {};
  }
  std::string db = "bench_" + std::to_string(NowNs());
  if (!pg.CreateDatabase(db)) {
    error = pg.error();
    return {};
  }
  return {"--db", pg.Uri(db)};
}

bool StartCluster(Cluster& c, int nodes, int per_node, benchmark::State& state) {
  RaiseOwnDescriptorLimit();
  std::vector<std::string> extra = LoadOptions(true, EnvInt("BENCH_NODE_THREADS", 4));
  if (nodes > 1) {
    std::string error;
    std::vector<std::string> db = ClusterDatabase(error);
    if (db.empty()) {
      state.SkipWithError(("no PostgreSQL for the nodes: " + error).c_str());
      return false;
    }
    extra.insert(extra.end(), db.begin(), db.end());
  }
  c.luids.resize(static_cast<std::size_t>(nodes));
  for (int n = 0; n < nodes; ++n) {
    std::vector<std::string> args = extra;
    if (nodes > 1) args.insert(args.end(), {"--node", "bench" + std::to_string(n)});
    const char* exe = std::getenv("BENCH_SERVER_EXE");  // another build, for a comparison
    c.programs.push_back(std::make_unique<Program>(exe ? exe : NewExe(), args));
    if (!c.programs.back()->http()) {
      state.SkipWithError("a node did not start: no ports file within 4 s");
      return false;
    }
    for (int i = 0; i < per_node; ++i)
      c.luids[n].push_back(Value(Bottle2(c.programs[n]->http(), {"Command: getNewId", "Agent: bench"}), "NewID"));
    c.listeners.push_back(
        std::make_unique<Listeners>(c.programs[n]->stream(), c.luids[n], EnvInt("BENCH_LISTENER_THREADS", 2)));
  }
  for (int n = 0; n < nodes; ++n) {
    for (int i = 0; i < 500 && c.listeners[n]->statuses() < static_cast<std::size_t>(per_node); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (c.listeners[n]->statuses() < static_cast<std::size_t>(per_node)) {
      state.SkipWithError(("node " + std::to_string(n) + " accepted only " +
                           std::to_string(c.listeners[n]->statuses()) + " of its streams (status line) within 5 s")
                              .c_str());
      return false;
    }
    for (const std::string& luid : c.luids[n])
      Bottle2(c.programs[n]->http(),
              {"Command: setChannels", "Agent: bench", "LUID: " + luid, "Num: 1", "Ch1: " + Sj("雑談")});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // member counts settle
  c.Clear();
  return true;
}

// Sends `total` bottles at `rate` a second from eight paced senders, round the nodes; the
// number answered OK. The OK times (ms) go to oks when given. A sender far behind gives up.
std::size_t SendPaced(Cluster& c, double rate, std::int64_t total, long long base, std::vector<double>* oks) {
  const int kSenders = 8;
  const int nodes = static_cast<int>(c.programs.size());
  std::atomic<std::size_t> ok{0};
  std::mutex oks_mutex;
  auto start = Clock::now();
  auto limit = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / rate * static_cast<double>(total))) +
               std::chrono::seconds(1);
  std::vector<std::thread> senders;
  for (int k = 0; k < kSenders; ++k)
    senders.emplace_back([&, k] {
      for (std::int64_t i = k; i < total; i += kSenders) {
        std::this_thread::sleep_until(
            start + std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / rate * static_cast<double>(i))));
        if (Clock::now() - start > limit) break;
        long long seq = base + i;
        int n = static_cast<int>(seq % nodes);
        const auto& luids = c.luids[static_cast<std::size_t>(n)];
        std::int64_t sent = NowNs();
        bool stored = Send(c.programs[n]->http(), luids[static_cast<std::size_t>(seq / nodes) % luids.size()], seq);
        if (!stored) continue;
        ++ok;
        if (oks) {
          std::lock_guard<std::mutex> lock(oks_mutex);
          oks->push_back((NowNs() - sent) / 1e6);
        }
      }
    });
  for (std::thread& t : senders) t.join();
  return ok;
}

void AwaitEveryNode(Cluster& c, std::size_t acked, int per_node) {
  for (auto& l : c.listeners) AwaitDeliveries(*l, acked * static_cast<std::size_t>(per_node), 2000);
}

// What another process's client needs to read a stream of node 0 through the run; false when
// it never said it was ready.
bool OfferToProbe(const Cluster& c, const std::string& dir) {
  {
    std::ofstream f(dir + "/ports.tmp");
    f << c.programs[0]->http() << " " << c.programs[0]->stream() << "\n";
  }
  std::filesystem::rename(dir + "/ports.tmp", dir + "/ports");
  for (int i = 0; i < 300; ++i) {
    if (std::filesystem::exists(dir + "/ready")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

void BM_PostToPush(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0)), per_node = static_cast<int>(state.range(1));
  const int rate = static_cast<int>(state.range(2)), kSeconds = 3;
  Cluster c;
  if (!StartCluster(c, nodes, per_node, state)) return;
  const char* probe = std::getenv("BENCH_PROBE_DIR");
  if (probe && !OfferToProbe(c, probe))
    return state.SkipWithError("BENCH_PROBE_DIR is set but no probe wrote its ready file within 30 s");
  std::size_t acked = 0;
  double seconds = 0;
  std::vector<double> oks;
  double cpu = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    double cpu_before = NodesCpu(c);
    acked = SendPaced(c, rate, static_cast<std::int64_t>(rate) * kSeconds, 0, &oks);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    AwaitEveryNode(c, acked, per_node);
    cpu = NodesCpu(c) - cpu_before;
  }
  if (probe) std::ofstream(std::string(probe) + "/acked") << acked << "\n";
  for (auto& l : c.listeners) l->Stop();
  std::vector<double> lat = c.Latencies();
  double expected = static_cast<double>(acked) * per_node * nodes;
  state.counters["acked_per_s"] = static_cast<double>(acked) / seconds;
  state.counters["delivered_fraction"] = expected ? static_cast<double>(lat.size()) / expected : 0;
  state.counters["p50_ms"] = Percentile(lat, 0.50);
  state.counters["p99_ms"] = Percentile(lat, 0.99);
  state.counters["max_ms"] = lat.empty() ? 0 : *std::max_element(lat.begin(), lat.end());
  state.counters["ok_p50_ms"] = Percentile(oks, 0.50);
  state.counters["ok_p99_ms"] = Percentile(oks, 0.99);
  // The programs' CPU time per thousand deliveries (every node together, the database not).
  state.counters["cpu_ms_per_1k"] = lat.empty() ? 0 : cpu * 1e6 / static_cast<double>(lat.size());
}

void BM_ClusterSaturated(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0)), kPerNode = 1000;
  const double kKeepingUpMs = 200;
  Cluster c;
  if (!StartCluster(c, nodes, kPerNode, state)) return;
  struct Step {
    double rate = 0, p99_ms = 0, fraction = 0, delivered_per_s = 0, acked_fraction = 0;
  } best, failed;
  for (auto _ : state) {
    // A second at a low rate first, so that the first step does not pay for cold caches
    // and connections.
    long long seq = 200;
    AwaitEveryNode(c, SendPaced(c, 200, seq, 0, nullptr), kPerNode);
    for (double rate = 250; rate < 40000; rate *= 1.5) {
      c.Clear();
      std::int64_t total = static_cast<std::int64_t>(rate * 2);
      std::int64_t first = NowNs();
      std::size_t acked = SendPaced(c, rate, total, seq, nullptr);
      seq += total;
      AwaitEveryNode(c, acked, kPerNode);
      std::vector<double> lat = c.Latencies();
      std::int64_t last = 0;
      for (auto& l : c.listeners) last = std::max(last, l->last_arrival());
      Step s;
      s.rate = rate;
      s.p99_ms = Percentile(lat, 0.99);
      s.acked_fraction = static_cast<double>(acked) / static_cast<double>(total);
      s.fraction = acked ? static_cast<double>(lat.size()) / (static_cast<double>(acked) * kPerNode * nodes) : 0;
      // What each node's streams took in per second, from the first send to the last arrival.
      s.delivered_per_s = last > first ? static_cast<double>(lat.size()) / nodes / ((last - first) / 1e9) : 0;
      // Keeping up: everything delivered, and no queue growing through the step (a p99 far
      // below the step's 2 s; the latency itself is BM_PostToPush's business).
      bool passed = static_cast<std::int64_t>(acked) == total && s.fraction == 1.0 && s.p99_ms <= kKeepingUpMs;
      if (!passed) {
        failed = s;
        break;
      }
      best = s;
    }
  }
  for (auto& l : c.listeners) l->Stop();
  state.counters["sustained_bottles_per_s"] = best.rate;
  state.counters["deliveries_per_s_per_node"] = best.rate * kPerNode;
  state.counters["measured_deliveries_per_s_per_node"] = best.delivered_per_s;
  state.counters["sustained_p99_ms"] = best.p99_ms;
  state.counters["next_rate_per_s"] = failed.rate;
  state.counters["next_p99_ms"] = failed.p99_ms;
  state.counters["next_delivered_fraction"] = failed.fraction;
  state.counters["next_acked_fraction"] = failed.acked_fraction;  // below 1: the senders' limit, or refusals
}

// Streams through the proxy, each greeted; the descriptors, or fewer when some were not
// accepted within 5 s.
std::vector<int> OpenThrough(const Proxy& proxy, int count) {
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    std::string luid = Value(Bottle2(proxy.http(), {"Command: getNewId", "Agent: bench"}), "NewID");
    int fd = Connect(proxy.stream());
    if (fd < 0 || luid.empty()) continue;
    SendAll(fd, "POST /\r\n\r\n" + luid + "\r\n");
    SetReceiveTimeout(fd, 5000);
    char buf[512];
    if (recv(fd, buf, sizeof buf, 0) <= 0) {  // the status line
      close(fd);
      continue;
    }
    fds.push_back(fd);
  }
  return fds;
}

// Waits until `expected` of the streams have been closed, reading and dropping what else
// comes; the seconds from `from`, or -1 when they were not all closed within `limit_ms`.
double AwaitClosed(std::vector<int>& fds, std::size_t expected, Clock::time_point from, int limit_ms) {
  std::vector<bool> closed(fds.size(), false);
  std::size_t n = 0;
  char buf[4096];
  while (n < expected) {
    if (Clock::now() - from > std::chrono::milliseconds(limit_ms)) return -1;
    std::vector<pollfd> p;
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (!closed[i]) p.push_back({fds[i], POLLIN, 0});
    if (poll(p.data(), p.size(), 10) <= 0) continue;
    for (const pollfd& q : p) {
      if (!q.revents) continue;
      ssize_t got = recv(q.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
      std::size_t i = static_cast<std::size_t>(std::find(fds.begin(), fds.end(), q.fd) - fds.begin());
      closed[i] = true;
      ++n;
    }
  }
  return std::chrono::duration<double>(Clock::now() - from).count();
}

void BM_HangToClose(benchmark::State& state) {
  const int kNodes = 3, kStreamsThrough = 30, kRuns = 5;
  RaiseOwnDescriptorLimit();
  std::string error;
  std::vector<std::string> extra = ClusterDatabase(error);
  if (extra.empty()) return state.SkipWithError(("no PostgreSQL for the nodes: " + error).c_str());
  extra.insert(extra.end(), {"--proxy-protocol", "--threads", "2", "--new-id-interval", "0"});
  std::vector<double> closes;
  for (auto _ : state) {
    std::vector<std::unique_ptr<Program>> nodes;
    for (int n = 0; n < kNodes; ++n) {
      std::vector<std::string> args = extra;
      args.insert(args.end(), {"--node", "hang" + std::to_string(n)});
      nodes.push_back(std::make_unique<Program>(NewExe(), args));
      if (!nodes.back()->http()) return state.SkipWithError("a node did not start: no ports file within 4 s");
    }
    Proxy proxy(nodes, TempFolder());
    // Every node in both backends: each has passed its checks once getNewId answers through
    // the proxy and two more check intervals have passed.
    auto up = [&] {
      auto deadline = Clock::now() + std::chrono::seconds(10);
      while (Value(Bottle2(proxy.http(), {"Command: getNewId", "Agent: bench"}), "Result") != "OK") {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return true;
    };
    if (!up()) return state.SkipWithError("the proxy never answered a getNewId within 10 s");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (int run = 0; run < kRuns; ++run) {
      Program& frozen = *nodes[static_cast<std::size_t>(run % kNodes)];
      std::vector<int> fds = OpenThrough(proxy, kStreamsThrough);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      long long held = StatusCount(frozen.admin(), "streams");
      if (fds.size() != static_cast<std::size_t>(kStreamsThrough) || held <= 0) {
        for (int fd : fds) close(fd);
        kill(frozen.pid(), SIGCONT);
        return state.SkipWithError(("only " + std::to_string(fds.size()) + " streams through the proxy, " +
                                    std::to_string(held) + " of them on the node to freeze")
                                       .c_str());
      }
      kill(frozen.pid(), SIGSTOP);
      double s = AwaitClosed(fds, static_cast<std::size_t>(held), Clock::now(), 6000);
      kill(frozen.pid(), SIGCONT);
      for (int fd : fds) close(fd);
      if (s < 0) return state.SkipWithError("the frozen node's streams were not all closed by the proxy within 6 s");
      closes.push_back(s);
      // Thawed, the node passes two checks (rise 2, 500 ms apart) before the proxy sends it
      // clients again; its old streams were closed, so it holds none.
      for (int i = 0; i < 100 && StatusCount(frozen.admin(), "streams") != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    }
  }
  std::vector<double> sorted = closes;
  std::sort(sorted.begin(), sorted.end());
  state.counters["runs"] = static_cast<double>(closes.size());
  state.counters["closed_median_s"] = sorted.empty() ? 0 : sorted[sorted.size() / 2];
  state.counters["closed_max_s"] = sorted.empty() ? 0 : sorted.back();
  state.counters["closed_min_s"] = sorted.empty() ? 0 : sorted.front();
  std::string each;
  for (double s : closes) each += (each.empty() ? "" : ", ") + std::to_string(s).substr(0, 4);
  state.SetLabel("closed after " + each + " s");
}

BENCHMARK(BM_PostToPush)
    ->Args({1, 1000, 1000})
    ->Args({3, 1000, 1000})
    ->Args({3, 100, 1000})
    ->Args({3, 10, 1000})
    ->Args({3, 300, 200})
    ->Args({1, 900, 200})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_ClusterSaturated)->Arg(3)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_HangToClose)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
