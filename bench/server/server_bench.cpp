// The bottle server under the load it is built for: 1,000 streams joined to one channel, 100
// bottles a second sent over HTTP, every stream receiving every bottle. Reports the delivery
// latency from the start of the sending request to the block's arrival at each stream, and
// the rate at which one client can have bottles stored and acknowledged.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/epoll.h>

#include <algorithm>
#include <atomic>

#include "server/moderation_rules.h"
#include "server/secret_id.h"
#include "server/timed_storage.h"
#include "tests/server/server_harness.h"

using namespace bsvtest;
using Clock = std::chrono::steady_clock;

namespace {

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Reads every stream with epoll and notes, for each "bench SEQ T" bottle, its latency.
class Listeners {
 public:
  Listeners(int port, const std::vector<std::string>& luids) {
    epoll_ = epoll_create1(0);
    for (const std::string& luid : luids) {
      int fd = Connect(port);
      SendAll(fd, "POST /\r\n\r\n" + luid + "\r\n");
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u32 = static_cast<std::uint32_t>(fds_.size());
      epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
      fds_.push_back(fd);
    }
    buffers_.resize(fds_.size());
    thread_ = std::thread([this] { Loop(); });
  }
  ~Listeners() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) close(fd);
    close(epoll_);
  }
  std::vector<double> TakeLatenciesMs() {
    stop_ = true;
    thread_.join();
    thread_ = std::thread([] {});
    return latencies_ms_;
  }
  std::size_t statuses() const { return statuses_; }

 private:
  void Loop() {
    epoll_event events[256];
    char buf[65536];
    while (!stop_) {
      int n = epoll_wait(epoll_, events, 256, 50);
      for (int i = 0; i < n; ++i) {
        std::uint32_t id = events[i].data.u32;
        for (;;) {
          ssize_t got = recv(fds_[id], buf, sizeof buf, 0);
          if (got <= 0) break;
          std::int64_t now = NowNs();
          std::string& b = buffers_[id];
          b.append(buf, static_cast<std::size_t>(got));
          std::size_t start = 0, end;
          while ((end = b.find("\r\n\r\n", start)) != std::string::npos) {
            std::string_view block(b.data() + start, end - start);
            if (block.compare(0, 16, "broadcastMessage") == 0) {
              std::size_t p = block.find("Script: bench ");
              if (p != std::string_view::npos) {
                std::size_t sp = block.find(' ', p + 14);
                long long sent = std::atoll(std::string(block.substr(sp + 1, 20)).c_str());
                latencies_ms_.push_back((now - sent) / 1e6);
              }
            } else if (block.compare(0, 15, "HTTP/1.0 200 OK") == 0) {
              ++statuses_;
            }
            start = end + 4;
          }
          b.erase(0, start);
        }
      }
    }
  }

  int epoll_ = -1;
  std::vector<int> fds_;
  std::vector<std::string> buffers_;
  std::vector<double> latencies_ms_;
  std::atomic<std::size_t> statuses_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The 1,000 streams and their requests all come from 127.0.0.1: the per-address caps are raised
// above that, as an operator does for many users behind one address.
bsv::ServerOptions BenchOptions() {
  bsv::ServerOptions o = TestServer::Defaults();
  o.http_timeout_ms = 10000;
  o.greeting_timeout_ms = 10000;
  o.max_streams_per_address = 5000;
  o.max_http_per_address = 5000;
  return o;
}

// Waits until done() holds, at most `limit`; false when it never did.
template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit) {
  auto give_up = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

double Percentile(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

void BM_Fanout1000Streams100PerSecond(benchmark::State& state) {
  const int kStreams = 1000, kRate = 100, kSeconds = 3;
  RaiseOwnDescriptorLimit();  // 1,000 streams on each side of loopback
  TestServer server(TempFolder(), BenchOptions(), state.range(0) == 1);
  int http = server.ports().http;
  std::vector<std::string> luids;
  for (int i = 0; i < kStreams; ++i) luids.push_back(server.NewLuid());
  Listeners listeners(server.ports().stream, luids);
  if (!WaitUntil([&] { return listeners.statuses() >= static_cast<std::size_t>(kStreams); },
                 std::chrono::seconds(30))) {
    state.SkipWithError(("only " + std::to_string(listeners.statuses()) + " of " + std::to_string(kStreams) +
                         " streams were accepted (status line) within 30 s")
                            .c_str());
    return;
  }
  const std::string chat = Sj("雑談");
  for (const std::string& luid : luids)
    Bottle2(http, {"Command: setChannels", "Agent: bench", "LUID: " + luid, "Num: 1", "Ch1: " + chat});
  std::size_t sent = 0, acked = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < kRate * kSeconds; ++i) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(1000000 / kRate) * i);
      std::string r =
          Bottle2(http, {"Command: sendBroadcast", "Agent: bench", "LUID: " + luids[i % kStreams], "Channel: " + chat,
                         "Talk: bench " + std::to_string(i) + " " + std::to_string(NowNs())});
      ++sent;
      acked += Value(r, "Result") == "OK";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the last deliveries land
  }
  std::vector<double> lat = listeners.TakeLatenciesMs();
  state.counters["bottles_sent"] = static_cast<double>(sent);
  state.counters["bottles_acked"] = static_cast<double>(acked);
  state.counters["delivered_fraction"] =
      sent ? static_cast<double>(lat.size()) / (static_cast<double>(sent) * kStreams) : 0;
  state.counters["p50_ms"] = Percentile(lat, 0.50);
  state.counters["p99_ms"] = Percentile(lat, 0.99);
  state.counters["max_ms"] = lat.empty() ? 0 : *std::max_element(lat.begin(), lat.end());
}
// Argument 1: every commit synced to disk (the default); 0: WAL's normal level.
BENCHMARK(BM_Fanout1000Streams100PerSecond)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One client sending bottles back to back: each is stored (committed) before it is
// acknowledged. Argument as above.
void BM_AcknowledgedWrites(benchmark::State& state) {
  std::string folder = TempFolder();
  bool full = state.range(0) == 1;
  bsv::SqliteStorage store;
  std::string error;
  store.Open(folder + "/bottles.db", full, error);
  std::vector<bsv::Channel> channels;
  bsv::ParseChannelConfig(bsv::DefaultChannelConfig(), channels, error);
  bsv::EventLog log(nullptr);
  bsv::StreamHub hub;
  // As the program runs it: every storage call timed for the metrics.
  bsv::TimedStorage timed(store, std::make_shared<bsv::StatementTimes>());
  bsv::BottleService service(timed, channels, hub, log);
  asio::io_context io;
  bsv::BottleServer server(io, service, log, BenchOptions());
  server.Start(error);
  std::thread runner([&] { io.run(); });
  int http = server.ports().http;
  std::string luid = Value(Bottle2(http, {"Command: getNewId", "Agent: bench"}), "NewID");
  StreamClient stream(server.ports().stream, luid);
  stream.NextBlock();
  Bottle2(http, {"Command: setChannels", "Agent: bench", "LUID: " + luid, "Num: 1", "Ch1: " + Sj("雑談")});
  std::size_t ok = 0;
  std::thread drain([&] {
    while (!stream.NextBlock(2000).empty()) {
    }
  });
  for (auto _ : state) {
    std::string r = Bottle2(http, {"Command: sendBroadcast", "Agent: bench", "LUID: " + luid, "Channel: " + Sj("雑談"),
                                   "Talk: \\h\\s[0]write throughput\\e"});
    ok += Value(r, "Result") == "OK";
  }
  state.counters["bottles_per_s"] = benchmark::Counter(static_cast<double>(ok), benchmark::Counter::kIsRate);
  asio::post(io, [&] { server.Stop(); });
  runner.join();
  shutdown(stream.fd(), SHUT_RDWR);
  drain.join();
}
BENCHMARK(BM_AcknowledgedWrites)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The same with moderation rules in force: state.range(1) NG words, as many address bans (none
// of them the sender's) and as many banned users (not the sender), so that every bottle is
// checked against all of them and passes.
void BM_AcknowledgedWritesModerated(benchmark::State& state) {
  bsv::ServerOptions options = BenchOptions();
  TestServer server(TempFolder(), options, state.range(0) == 1);
  int http = server.ports().http;
  for (int i = 0; i < state.range(1); ++i) {
    server.Admin("ngword add 禁止語" + std::to_string(i));
    server.Admin("ban address 10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".0/24 0 bench");
    server.Admin("ban user " + server.NewLuid() + " 0 bench");
  }
  std::string luid = server.NewLuid();
  StreamClient stream(server.ports().stream, luid);
  stream.NextBlock();
  Bottle2(http, {"Command: setChannels", "Agent: bench", "LUID: " + luid, "Num: 1", "Ch1: " + Sj("雑談")});
  // The rules are in force: the server lists them, and a bottle with the last word is refused.
  std::string n = std::to_string(state.range(1));
  bool in_force =
      server.Admin("ngwords").rfind("OK " + n + " NG word", 0) == 0 &&
      server.Admin("bans").rfind("OK " + std::to_string(2 * state.range(1)) + " ban", 0) == 0 &&
      (state.range(1) == 0 ||
       Value(Bottle2(http, {"Command: sendBroadcast", "Agent: bench", "LUID: " + luid, "Channel: " + Sj("雑談"),
                            "Talk: " + Sj("禁止語" + std::to_string(state.range(1) - 1))}),
             "Result") == "NG");
  std::thread drain([&] {
    while (!stream.NextBlock(2000).empty()) {
    }
  });
  std::size_t ok = 0;
  for (auto _ : state) {
    std::string r = Bottle2(http, {"Command: sendBroadcast", "Agent: bench", "LUID: " + luid, "Channel: " + Sj("雑談"),
                                   "Talk: \\h\\s[0]write throughput\\e"});
    ok += Value(r, "Result") == "OK";
  }
  if (!in_force) state.SkipWithError("the moderation rules were not in force");
  if (ok != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a bottle was refused");
  state.counters["bottles_per_s"] = benchmark::Counter(static_cast<double>(ok), benchmark::Counter::kIsRate);
  server.Stop();
  shutdown(stream.fd(), SHUT_RDWR);
  drain.join();
}
BENCHMARK(BM_AcknowledgedWritesModerated)
    ->Args({0, 100})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// What the checks of one bottle cost by themselves: the sender's address against 100 address
// bans, its LUID's hash among 100 banned users, and its script (a typical 60-byte bottle)
// against 100 NG words, folded.
void BM_ModerationChecksPerBottle(benchmark::State& state) {
  bsv::ModerationRows rows;
  for (int i = 0; i < state.range(0); ++i) {
    rows.words.push_back(Sj("禁止語" + std::to_string(i)));
    rows.bans.push_back({bsv::BanKind::kAddress, "10." + std::to_string(i) + ".0.0/16", 0, "x", "bench", 0});
    rows.bans.push_back({bsv::BanKind::kUser, bsv::LuidHash(bsv::NewLuid()), 0, "x", "bench", 0});
  }
  bsv::ModerationRules rules;
  rules.Replace(rows);
  const std::string script = Sj("\\h\\s[0]こんにちは、今日はいい天気ですね。\\w9\\u\\s[10]ＯＫ、ｶﾀｶﾅも。\\e");
  const std::string luid = bsv::NewLuid();
  std::size_t refused = 0;
  for (auto _ : state) {
    auto address = bsv::PeerAddress("192.0.2.7:50000");
    refused += rules.AddressBan(*address, 0) != nullptr;
    refused += rules.UserBan(bsv::LuidHash(luid), 0) != nullptr;
    refused += rules.HasNgWord(script);
  }
  benchmark::DoNotOptimize(refused);
  if (refused) state.SkipWithError("a check refused the clean bottle");
}
BENCHMARK(BM_ModerationChecksPerBottle)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
