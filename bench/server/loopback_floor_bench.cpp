// What this machine's loopback can do for a fan-out on its own, with no server, database or
// HTTP: the floor under BM_PostToPush's figures.
//
//   BM_LoopbackFanout/G/L/S  G groups (as many as the nodes of a cluster) of L writing threads
//                            (a node's stream loops), each with S TCP streams over loopback;
//                            1,000 messages a second for 3 s, each handed to every writing
//                            thread, which sends what it holds to each of its streams in one
//                            call (as a stream loop's flush does); two reading threads per group
//                            with epoll (as BM_PostToPush reads). Every message timed from its
//                            hand-over to its arrival at each stream.
//
// Each message carries its number: the benchmark fails unless every stream got every message
// once and in order, so that the figures count what arrived.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <cstring>
#include <deque>

#include "bench/server/server_programs.h"

namespace {

using namespace benchsv;

constexpr int kRate = 1000, kSeconds = 3, kReadersPerGroup = 2;
constexpr std::size_t kMessageBytes = 150;  // about a short bottle's block

struct Message {
  std::int64_t sent;
  std::int64_t number;
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A writing thread: takes the messages handed to it since its last turn and sends them to each
// of its streams in one call.
class Writer {
 public:
  Writer() : wake_(eventfd(0, 0)) {}
  ~Writer() { Stop(); }
  void Add(Fd stream) { streams_.push_back(std::move(stream)); }
  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Hand(const Message& m) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.push_back(m);
    }
    Wake();
  }
  void Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    Wake();
    thread_.join();
  }

 private:
  void Wake() {
    std::uint64_t one = 1;
    if (write(wake_.get(), &one, sizeof one) < 0) return;
  }
  void Run() {
    std::vector<Message> batch;
    std::string bytes;
    while (!stop_) {
      std::uint64_t n;
      if (read(wake_.get(), &n, sizeof n) != sizeof n) return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.swap(pending_);
      }
      if (batch.empty()) continue;
      bytes.assign(batch.size() * kMessageBytes, 'x');
      for (std::size_t i = 0; i < batch.size(); ++i) std::memcpy(&bytes[i * kMessageBytes], &batch[i], sizeof(Message));
      for (const Fd& s : streams_) SendAll(s.get(), bytes);
      batch.clear();
    }
  }
  Fd wake_;
  std::vector<Fd> streams_;
  std::mutex mutex_;
  std::vector<Message> pending_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A reading thread over its streams: the latencies, and whether every stream got every message
// in order.
class Reader {
 public:
  void Add(Fd stream) {
    fcntl(stream.get(), F_SETFL, fcntl(stream.get(), F_GETFL) | O_NONBLOCK);
    streams_.push_back(std::move(stream));
  }
  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const std::vector<double>& latencies() const { return latencies_; }
  bool in_order() const { return in_order_; }
  bool got_all(std::int64_t count) const {
    for (std::int64_t next : next_)
      if (next != count) return false;
    return true;
  }

 private:
  void Run() {
    Fd ep(epoll_create1(0));
    std::vector<std::string> partial(streams_.size());
    next_.assign(streams_.size(), 0);
    for (std::size_t i = 0; i < streams_.size(); ++i) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u32 = static_cast<std::uint32_t>(i);
      epoll_ctl(ep.get(), EPOLL_CTL_ADD, streams_[i].get(), &ev);
    }
    epoll_event events[256];
    std::vector<char> buf(256 * 1024);
    while (!stop_) {
      int n = epoll_wait(ep.get(), events, 256, 20);
      for (int k = 0; k < n; ++k) {
        std::uint32_t id = events[k].data.u32;
        for (;;) {
          ssize_t got = recv(streams_[id].get(), buf.data(), buf.size(), 0);
          if (got <= 0) break;
          std::int64_t now = NowNs();
          std::string& b = partial[id];
          b.append(buf.data(), static_cast<std::size_t>(got));
          std::size_t at = 0;
          for (; b.size() - at >= kMessageBytes; at += kMessageBytes) {
            Message m;
            std::memcpy(&m, b.data() + at, sizeof m);
            if (m.number != next_[id]) in_order_ = false;
            next_[id] = m.number + 1;
            latencies_.push_back((now - m.sent) / 1e6);
          }
          b.erase(0, at);
        }
      }
    }
  }
  std::vector<Fd> streams_;
  std::vector<std::int64_t> next_;
  std::vector<double> latencies_;
  bool in_order_ = true;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A connected pair over loopback: the writing end (no Nagle, as the server's streams) and the
// reading end.
bool Pair(int listener, const sockaddr_in& at, Fd& writing, Fd& reading) {
  reading = Fd(socket(AF_INET, SOCK_STREAM, 0));
  if (connect(reading.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) return false;
  writing = Fd(accept(listener, nullptr, nullptr));
  if (writing.get() < 0) return false;
  int one = 1;
  setsockopt(writing.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

void BM_LoopbackFanout(benchmark::State& state) {
  const int groups = static_cast<int>(state.range(0)), loops = static_cast<int>(state.range(1));
  const int per_loop = static_cast<int>(state.range(2));
  RaiseOwnDescriptorLimit();
  Fd listener(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  if (bind(listener.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener.get(), 4096) != 0 ||
      getsockname(listener.get(), reinterpret_cast<sockaddr*>(&at), &len) != 0)
    return state.SkipWithError("no listening socket on loopback");
  std::deque<Writer> writers(static_cast<std::size_t>(groups * loops));
  std::deque<Reader> readers(static_cast<std::size_t>(groups * kReadersPerGroup));
  for (int g = 0; g < groups; ++g)
    for (int i = 0; i < loops * per_loop; ++i) {
      Fd writing, reading;
      if (!Pair(listener.get(), at, writing, reading))
        return state.SkipWithError("could not open the streams (descriptor limit?)");
      writers[static_cast<std::size_t>(g * loops + i % loops)].Add(std::move(writing));
      readers[static_cast<std::size_t>(g * kReadersPerGroup + i % kReadersPerGroup)].Add(std::move(reading));
    }
  for (Reader& r : readers) r.Start();
  for (Writer& w : writers) w.Start();
  const std::int64_t total = static_cast<std::int64_t>(kRate) * kSeconds;
  for (auto _ : state) {
    auto start = Clock::now();
    for (std::int64_t i = 0; i < total; ++i) {
      std::this_thread::sleep_until(start + std::chrono::nanoseconds(1'000'000'000LL / kRate * i));
      Message m{NowNs(), i};
      for (Writer& w : writers) w.Hand(m);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the last messages arrive
  }
  for (Writer& w : writers) w.Stop();
  for (Reader& r : readers) r.Stop();
  std::vector<double> all;
  bool complete = true;
  for (const Reader& r : readers) {
    all.insert(all.end(), r.latencies().begin(), r.latencies().end());
    complete = complete && r.in_order() && r.got_all(total);
  }
  if (!complete) return state.SkipWithError("a stream missed a message or got one out of order");
  state.counters["deliveries_per_s"] = static_cast<double>(total) * groups * loops * per_loop / kSeconds;
  state.counters["p50_ms"] = Percentile(all, 0.50);
  state.counters["p99_ms"] = Percentile(all, 0.99);
  state.counters["max_ms"] = all.empty() ? 0 : *std::max_element(all.begin(), all.end());
}

}  // namespace

BENCHMARK(BM_LoopbackFanout)
    ->Args({3, 3, 333})  // as BM_PostToPush/3/1000/1000 with the nodes' default of three stream loops
    ->Args({1, 3, 333})  // as one node
    ->Args({3, 3, 33})   // as BM_PostToPush/3/100/1000
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
