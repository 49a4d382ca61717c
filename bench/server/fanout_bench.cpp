// The bottle-server program under fan-out load, measured end to end: 1,000 streams joined to
// one channel, bottles sent over HTTP as the client sends them, every block timed from the
// start of its request to its arrival at each stream.
//
//   BM_Fanout400/T      400 bottles a second with T event loops: latency and completeness
//   BM_Saturated/T      T event loops, paced rates rising by half each step (2 s each): the
//                       highest rate at which every stream got every bottle with a p99 delivery
//                       of 50 ms or less
//   BM_CloseMany        8,000 streams of one channel close at once: how long until the server
//                       has let them all go, the longest a getNewId waited meanwhile, and how
//                       long SIGTERM takes with 8,000 streams open
//   BM_Memory           the resident memory of the program idle, with 1,000 idle streams
//                       joined to a channel, and with 1,000 clients that asked for a 4 MB log
//                       and read none of it
//   ..Baseline          the same against another build of the program named by the
//                       environment variable BOTTLE_SERVER_BASELINE (skipped without it), e.g.
//                       an older version, for a comparison in one run
#include "bench/server/server_programs.h"

namespace {

using namespace benchsv;

constexpr int kStreams = 1000;

struct Setup {
  std::unique_ptr<Program> program;
  std::vector<std::string> luids;
  std::unique_ptr<Listeners> listeners;
};

bool Prepare(Setup& s, const std::string& exe, bool current, int threads, benchmark::State& state) {
  RaiseOwnDescriptorLimit();
  s.program = std::make_unique<Program>(exe, LoadOptions(current, threads));
  if (!s.program->http()) {
    state.SkipWithError("the program did not start: no ports file within 4 s");
    return false;
  }
  for (int i = 0; i < kStreams; ++i)
    s.luids.push_back(Value(Bottle2(s.program->http(), {"Command: getNewId", "Agent: bench"}), "NewID"));
  s.listeners = std::make_unique<Listeners>(s.program->stream(), s.luids, 4);
  for (int i = 0; i < 500 && s.listeners->statuses() < static_cast<std::size_t>(kStreams); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (s.listeners->statuses() < static_cast<std::size_t>(kStreams)) {
    state.SkipWithError(("only " + std::to_string(s.listeners->statuses()) + " of " + std::to_string(kStreams) +
                         " streams were accepted (status line) within 5 s")
                            .c_str());
    return false;
  }
  const std::string chat = Sj("雑談");
  for (const std::string& luid : s.luids)
    Bottle2(s.program->http(), {"Command: setChannels", "Agent: bench", "LUID: " + luid, "Num: 1", "Ch1: " + chat});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // member counts settle
  return true;
}

void Report(benchmark::State& state, Listeners& l, std::size_t acked, double send_seconds, std::int64_t first_ns) {
  std::vector<double> lat = l.Latencies();
  double expected = static_cast<double>(acked) * kStreams;
  state.counters["acked"] = static_cast<double>(acked);
  state.counters["acked_per_s"] = static_cast<double>(acked) / send_seconds;
  state.counters["delivered_fraction"] = expected ? static_cast<double>(lat.size()) / expected : 0;
  double span = (l.last_arrival() - first_ns) / 1e9;
  state.counters["delivered_per_s"] = span > 0 ? static_cast<double>(lat.size()) / kStreams / span : 0;
  state.counters["p50_ms"] = Percentile(lat, 0.50);
  state.counters["p99_ms"] = Percentile(lat, 0.99);
  state.counters["max_ms"] = lat.empty() ? 0 : *std::max_element(lat.begin(), lat.end());
}

void Fanout400(benchmark::State& state, const std::string& exe, bool current) {
  const int kRate = 400, kSeconds = 3;
  Setup s;
  if (!Prepare(s, exe, current, static_cast<int>(state.range(0)), state)) return;
  std::size_t acked = 0;
  std::int64_t first = 0;
  double seconds = 0;
  for (auto _ : state) {
    // Two paced senders, each half the rate, so that one slow exchange does not delay the next.
    std::atomic<std::size_t> ok{0};
    auto start = Clock::now();
    first = NowNs();
    auto sender = [&](int which) {
      for (int i = which; i < kRate * kSeconds; i += 2) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000000 / kRate) * i);
        ok += Send(s.program->http(), s.luids[static_cast<std::size_t>(i) % s.luids.size()], i);
      }
    };
    std::thread a(sender, 0), b(sender, 1);
    a.join();
    b.join();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    acked = ok;
    AwaitDeliveries(*s.listeners, acked * kStreams, 1000);
  }
  s.listeners->Stop();
  Report(state, *s.listeners, acked, seconds, first);
}

struct Trial {
  double rate = 0, p99_ms = 0, fraction = 0;
  bool passed = false;
};

// Sends at `rate` bottles a second for two seconds from eight paced senders, then checks that
// every stream got every acknowledged bottle with a p99 of at most 50 ms.
Trial RunAt(Setup& s, double rate, long long& seq) {
  const int kSenders = 8;
  const auto kSending = std::chrono::seconds(2);
  s.listeners->Clear();
  std::atomic<std::size_t> ok{0};
  auto start = Clock::now();
  std::int64_t total = static_cast<std::int64_t>(rate * 2);
  long long base = seq;
  std::vector<std::thread> senders;
  for (int k = 0; k < kSenders; ++k)
    senders.emplace_back([&, k] {
      for (std::int64_t i = k; i < total; i += kSenders) {
        std::this_thread::sleep_until(start + std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / rate * i)));
        if (Clock::now() - start > kSending + std::chrono::seconds(1)) break;  // far behind: give up
        ok += Send(s.program->http(), s.luids[static_cast<std::size_t>(base + i) % s.luids.size()], base + i);
      }
    });
  for (std::thread& t : senders) t.join();
  seq += total;
  AwaitDeliveries(*s.listeners, ok * kStreams, 1000);
  std::vector<double> lat = s.listeners->Latencies();
  Trial t;
  t.rate = rate;
  t.p99_ms = Percentile(lat, 0.99);
  t.fraction = ok ? static_cast<double>(lat.size()) / (static_cast<double>(ok) * kStreams) : 0;
  t.passed = static_cast<std::int64_t>(ok) == total && lat.size() == ok * kStreams && t.p99_ms <= 50;
  return t;
}

void Saturated(benchmark::State& state, const std::string& exe, bool current) {
  Setup s;
  if (!Prepare(s, exe, current, static_cast<int>(state.range(0)), state)) return;
  Trial best, failed;
  for (auto _ : state) {
    long long seq = 0;
    for (double rate = 50; rate < 40000; rate *= 1.5) {
      Trial t = RunAt(s, rate, seq);
      if (!t.passed) {
        failed = t;
        break;
      }
      best = t;
    }
  }
  s.listeners->Stop();
  state.counters["sustained_per_s"] = best.rate;
  state.counters["sustained_p99_ms"] = best.p99_ms;
  state.counters["next_rate_per_s"] = failed.rate;
  state.counters["next_p99_ms"] = failed.p99_ms;
  state.counters["next_delivered_fraction"] = failed.fraction;
}

void CloseMany(benchmark::State& state, const std::string& exe, bool current) {
  const int kMany = 8000;
  RaiseOwnDescriptorLimit();
  std::vector<std::string> extra = current ? std::vector<std::string>{"--threads",
                                                                      "4",
                                                                      "--new-id-interval",
                                                                      "0",
                                                                      "--max-streams-per-address",
                                                                      "20000",
                                                                      "--max-streams",
                                                                      "16000"}
                                           : std::vector<std::string>{};
  auto open_all = [&](Program& p, std::vector<int>& fds) {
    std::vector<std::string> luids;
    for (int i = 0; i < kMany; ++i)
      luids.push_back(Value(Bottle2(p.http(), {"Command: getNewId", "Agent: bench"}), "NewID"));
    for (const std::string& luid : luids) {
      int fd = Connect(p.stream());
      SendAll(fd, "POST /\r\n\r\n" + luid + "\r\n");
      fds.push_back(fd);
    }
    for (const std::string& luid : luids)
      Bottle2(p.http(), {"Command: setChannels", "Agent: bench", "LUID: " + luid, "Num: 1", "Ch1: " + Sj("雑談")});
  };
  double release_s = 0, worst_ms = 0, term_s = 0;
  bool released = false;
  for (auto _ : state) {
    {
      Program p(exe, extra);
      std::vector<int> fds;
      open_all(p, fds);
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      // The clients go; meanwhile one more client asks for ids again and again.
      std::atomic<bool> done{false};
      std::thread probe([&] {
        while (!done) {
          auto t = Clock::now();
          Bottle2(p.http(), {"Command: getNewId", "Agent: bench"});
          worst_ms = std::max(worst_ms, std::chrono::duration<double, std::milli>(Clock::now() - t).count());
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      });
      auto start = Clock::now();
      for (int fd : fds) close(fd);
      while (!(released = AdminLine(p.admin(), "status").find("OK streams=0 ") == 0) &&
             Clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      release_s = std::chrono::duration<double>(Clock::now() - start).count();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      done = true;
      probe.join();
    }
    {
      Program p(exe, extra);
      std::vector<int> fds;
      open_all(p, fds);
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      term_s = p.Terminate();
      for (int fd : fds) close(fd);
    }
  }
  if (!released) return state.SkipWithError("the server still counted streams 30 s after all 8,000 had closed");
  if (term_s < 0) return state.SkipWithError("the server had not ended 60 s after SIGTERM with 8,000 streams open");
  state.counters["all_gone_s"] = release_s;
  state.counters["worst_getNewId_ms"] = worst_ms;
  state.counters["sigterm_s"] = term_s;
}

// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"); -1 when there is none.
long StatusKiB(pid_t pid, const char* field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line, prefix = std::string(field) + ":";
  while (std::getline(f, line))
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

void BM_Memory(benchmark::State& state) {
  const int kBottles = 1000, kClients = 1000;
  RaiseOwnDescriptorLimit();
  double idle_mb = 0, streams_mb = 0, unread_mb = 0, peak_mb = 0;
  for (auto _ : state) {
    Program p(NewExe(), {"--threads", "4", "--new-id-interval", "0", "--max-streams-per-address", "5000",
                         "--max-http-per-address", "5000", "--max-http", "2000"});
    if (!p.http()) return state.SkipWithError("the program did not start: no ports file within 4 s");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    idle_mb = StatusKiB(p.pid(), "VmRSS") / 1024.0;

    // 1,000 idle streams joined to one channel.
    std::vector<std::string> luids;
    for (int i = 0; i < kClients; ++i)
      luids.push_back(Value(Bottle2(p.http(), {"Command: getNewId", "Agent: bench"}), "NewID"));
    long before_streams = StatusKiB(p.pid(), "VmRSS");
    {
      Listeners listeners(p.stream(), luids, 4);
      for (int i = 0; i < 500 && listeners.statuses() < static_cast<std::size_t>(kClients); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (listeners.statuses() < static_cast<std::size_t>(kClients))
        return state.SkipWithError(
            ("only " + std::to_string(listeners.statuses()) + " of 1000 streams were accepted (status line) within 5 s")
                .c_str());
      for (const std::string& luid : luids)
        Bottle2(p.http(), {"Command: setChannels", "Agent: bench", "LUID: " + luid, "Num: 1", "Ch1: " + Sj("雑談")});
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      streams_mb = (StatusKiB(p.pid(), "VmRSS") - before_streams) / 1024.0;
    }

    // A 4 MB log: 1,000 bottles of 4,000 bytes. One whole reply first, so that the database
    // pages and the allocator are warm when we measure.
    const std::string script = "\\h\\s[0]" + std::string(3990, 'z') + "\\e";
    for (int i = 0; i < kBottles; ++i)
      if (AdminLine(p.admin(), "post 雑談\t" + script).rfind("OK", 0) != 0)
        return state.SkipWithError("the admin port did not take a bottle of the 4 MB log");
    std::string query = "sort=time&channel=" + Sj("雑談");
    if (FetchLog(p.http(), query).size() < 4000u * kBottles)
      return state.SkipWithError("the log of 1,000 bottles is shorter than 4 MB");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long before_unread = StatusKiB(p.pid(), "VmRSS");
    long long requests = StatusCount(p.admin(), "http_requests");
    std::vector<int> readers;
    for (int i = 0; i < kClients; ++i) {
      int fd = Connect(p.http(), 4096);
      if (fd < 0) break;
      SendAll(fd, Request("fetchlog.cgi", query));  // and never read
      readers.push_back(fd);
    }
    bool all_in = false;
    for (int i = 0; i < 200 && !(all_in = StatusCount(p.admin(), "http_requests") >= requests + kClients); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    unread_mb = (StatusKiB(p.pid(), "VmRSS") - before_unread) / 1024.0;
    peak_mb = StatusKiB(p.pid(), "VmHWM") / 1024.0;
    for (int fd : readers) close(fd);
    if (!all_in)
      return state.SkipWithError(
          ("the server had not taken all " + std::to_string(readers.size()) + " unread log requests within 10 s")
              .c_str());
  }
  state.counters["idle_MB"] = idle_mb;
  state.counters["streams1000_MB"] = streams_mb;
  state.counters["unread_logs1000_MB"] = unread_mb;
  state.counters["peak_MB"] = peak_mb;
}
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_CloseMany(benchmark::State& state) { CloseMany(state, NewExe(), true); }
void BM_CloseManyBaseline(benchmark::State& state) {
  if (!BaselineExe()) return state.SkipWithError("BOTTLE_SERVER_BASELINE is not set");
  CloseMany(state, BaselineExe(), false);
}

void BM_Fanout400(benchmark::State& state) { Fanout400(state, NewExe(), true); }
void BM_Saturated(benchmark::State& state) { Saturated(state, NewExe(), true); }
void BM_Fanout400Baseline(benchmark::State& state) {
  if (!BaselineExe()) return state.SkipWithError("BOTTLE_SERVER_BASELINE is not set");
  Fanout400(state, BaselineExe(), false);
}
void BM_SaturatedBaseline(benchmark::State& state) {
  if (!BaselineExe()) return state.SkipWithError("BOTTLE_SERVER_BASELINE is not set");
  Saturated(state, BaselineExe(), false);
}

BENCHMARK(BM_Fanout400Baseline)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Fanout400)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SaturatedBaseline)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Saturated)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_CloseManyBaseline)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_CloseMany)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
