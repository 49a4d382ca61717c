// What the server benchmarks share: the bottle-server program started on loopback with a
// database of its own, streams read by a few epoll threads that time every "bench SEQ T"
// block, and paced senders.
#pragma once
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>

#include "tests/server/cluster_processes.h"
#include "tests/server/server_harness.h"

namespace benchsv {

using namespace bsvtest;
using Clock = std::chrono::steady_clock;

// Send writes this reading into the bottle and Loop subtracts it on arrival, so both ends must use
// this one clock. A steady clock cannot jump when the system time is set.
inline std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The program on loopback with free ports, a database of its own, and its output in a file.
class Program {
 public:
  Program(const std::string& exe, const std::vector<std::string>& extra) : folder_(TempFolder()) {
    std::string ports = folder_ + "/ports";
    // Each port given as 0 is picked at start, so the real numbers are known only once the ports
    // file has been read below.
    std::vector<std::string> args{exe,
                                  "--bind",
                                  "127.0.0.1",
                                  "--http-port",
                                  "0",
                                  "--stream-port",
                                  "0",
                                  "--keep-port",
                                  "0",
                                  "--ports-file",
                                  ports,
                                  "--db",
                                  folder_ + "/bottles.db",
                                  "--sync",
                                  "normal",
                                  "--status-interval",
                                  "86400000",
                                  "--admin-port",
                                  "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = StartChild(std::move(args), folder_ + "/server.log");
    ProgramPorts p = WaitForPortsFile(ports);
    http_ = p.http;
    stream_ = p.stream;
    admin_ = p.admin;
  }
  ~Program() {
    // After a successful Terminate pid_ is -1, and kill(-1) would signal every process this one
    // may signal. The waitpid reaps the killed child, so that no zombie stays behind.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (std::getenv("BENCH_KEEP")) std::fprintf(stderr, "server folder kept: %s\n", folder_.c_str());
  }
  int http() const { return http_; }
  int stream() const { return stream_; }
  int admin() const { return admin_; }
  pid_t pid() const { return pid_; }
  // Sends SIGTERM; the seconds until the process ended, or -1 when it had not ended 60 s
  // later (it is killed then).
  double Terminate() {
    auto start = Clock::now();
    kill(pid_, SIGTERM);
    // WNOHANG gives 0 while the child still runs, so the time measured is coarse by about the 1 ms
    // sleep.
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (Clock::now() - start > std::chrono::seconds(60)) return -1;  // the destructor kills it
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    // The child is reaped and the system may reuse its number, so the destructor must not signal
    // it.
    pid_ = -1;
    return s;
  }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int http_ = 0, stream_ = 0, admin_ = 0;
};

// Reads every stream with a few epoll threads and notes the latency of each "bench SEQ T" block.
class Listeners {
 public:
  // Deals the streams out in turn: with 3 threads, streams 0, 3 and 6 go to the first part.
  // `threads` must be at least 1, since the index is taken modulo the number of parts.
  Listeners(int port, const std::vector<std::string>& luids, int threads) : parts_(threads) {
    for (std::size_t i = 0; i < luids.size(); ++i) {
      int fd = Connect(port, 256 * 1024);
      SendAll(fd, "POST /\r\n\r\n" + luids[i] + "\r\n");
      // Set only after the request went out on a blocking socket. Loop needs it, because it reads
      // until recv would block.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      parts_[i % parts_.size()].fds.push_back(fd);
    }
    // Started once every part has its streams, so fds needs no lock. Each thread keeps a reference
    // to its part, so parts_ must not be resized from here on.
    for (Part& p : parts_) p.thread = std::thread([this, &p] { Loop(p); });
  }
  ~Listeners() {
    // The threads must have ended before the descriptors are closed, or one could read from a
    // number already reused.
    Stop();
    for (Part& p : parts_)
      for (int fd : p.fds) close(fd);
  }
  // May be called again, as the destructor does: joined threads are skipped. A thread notices
  // stop_ within about one 20 ms epoll wait.
  void Stop() {
    stop_ = true;
    for (Part& p : parts_)
      if (p.thread.joinable()) p.thread.join();
  }
  std::size_t statuses() const {
    std::size_t n = 0;
    for (const Part& p : parts_) n += p.statuses;
    return n;
  }
  std::size_t closed() const {
    std::size_t n = 0;
    for (const Part& p : parts_) n += p.closed;
    return n;
  }
  std::size_t received() const {
    std::size_t n = 0;
    for (const Part& p : parts_) n += p.received;
    return n;
  }
  // The latest arrival over all threads on NowNs's clock, or 0 when nothing came since Clear.
  std::int64_t last_arrival() const {
    std::int64_t t = 0;
    for (const Part& p : parts_) t = std::max<std::int64_t>(t, p.last);
    return t;
  }
  std::vector<double> Latencies() {
    std::vector<double> all;
    for (Part& p : parts_) {
      std::lock_guard<std::mutex> lock(p.mutex);
      all.insert(all.end(), p.latencies_ms.begin(), p.latencies_ms.end());
    }
    return all;
  }
  // Starts a new measurement on the same streams; statuses and closed keep their counts. A bottle
  // still under way counts towards the new one, so await the deliveries first.
  void Clear() {
    for (Part& p : parts_) {
      std::lock_guard<std::mutex> lock(p.mutex);
      p.latencies_ms.clear();
      p.received = 0;
      p.last = 0;
    }
  }

 private:
  struct Part {
    std::vector<int> fds;
    // Parallel to fds: the unfinished tail of each stream's data, touched only by the part's
    // thread.
    std::vector<std::string> buffers;
    std::vector<double> latencies_ms;
    std::mutex mutex;  // guards latencies_ms
    std::atomic<std::size_t> statuses{0}, received{0}, closed{0};
    std::atomic<std::int64_t> last{0};
    std::thread thread;
  };
  void Loop(Part& p) {
    int ep = epoll_create1(0);
    p.buffers.resize(p.fds.size());
    for (std::size_t i = 0; i < p.fds.size(); ++i) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      // The index rather than the descriptor, as it finds both the stream and its buffer.
      ev.data.u32 = static_cast<std::uint32_t>(i);
      epoll_ctl(ep, EPOLL_CTL_ADD, p.fds[i], &ev);
    }
    epoll_event events[256];
    std::vector<char> buf(256 * 1024);
    while (!stop_) {
      int n = epoll_wait(ep, events, 256, 20);
      for (int i = 0; i < n; ++i) {
        std::uint32_t id = events[i].data.u32;
        for (;;) {
          ssize_t got = recv(p.fds[id], buf.data(), buf.size(), 0);
          if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            epoll_ctl(ep, EPOLL_CTL_DEL, p.fds[id], nullptr);  // closed: no more level-triggered wake-ups
            ++p.closed;
            break;
          }
          if (got < 0) break;
          // Taken once per read and before parsing, so that later blocks are not charged for the
          // parsing of earlier ones.
          std::int64_t now = NowNs();
          std::string& b = p.buffers[id];
          b.append(buf.data(), static_cast<std::size_t>(got));
          std::size_t start = 0, end;
          // A read may end inside a block or hold several. From "A\r\n\r\nB" this handles A, start
          // becomes 5, and the erase below leaves B for the next read.
          while ((end = b.find("\r\n\r\n", start)) != std::string::npos) {
            std::string_view block(b.data() + start, end - start);
            if (block.compare(0, 16, "broadcastMessage") == 0) {
              std::size_t at = block.find("Script: bench ");
              if (at != std::string_view::npos) {
                // "Script: bench " has 14 characters. In "Script: bench 7 5000" SEQ is at 14, the
                // space found at 15, and T starts at 16; atoll stops at the first character that
                // is no digit.
                std::size_t sp = block.find(' ', at + 14);
                long long sent = std::atoll(std::string(block.substr(sp + 1, 20)).c_str());
                std::lock_guard<std::mutex> lock(p.mutex);
                p.latencies_ms.push_back((now - sent) / 1e6);
                ++p.received;
                p.last = now;
              }
            } else if (block.compare(0, 15, "HTTP/1.0 200 OK") == 0) {
              ++p.statuses;
            }
            start = end + 4;
          }
          b.erase(0, start);
        }
      }
    }
    close(ep);
  }
  std::vector<Part> parts_;
  std::atomic<bool> stop_{false};
};

// Takes a copy because nth_element reorders it. Of 5 values, q = 0.50 gives k = 2, the third
// smallest; q = 1 would give 5 and is held to 4, the last.
inline double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::size_t k = std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

inline std::string NewExe() { return BOTTLE_SERVER_EXE; }
// Null when the variable is not set, so check before making a string of it.
inline const char* BaselineExe() { return std::getenv("BOTTLE_SERVER_BASELINE"); }

// Options this program needs for 1,000 streams, ids from one address and bottles as fast as
// they go; an older build without them takes none.
inline std::vector<std::string> LoadOptions(bool current, int threads) {
  if (!current) return {};
  return {"--threads",
          std::to_string(threads),
          "--new-id-interval",
          "0",
          "--max-streams-per-address",
          "5000",
          "--max-http-per-address",
          "5000",
          "--post-limit",
          "off",
          "--post-limit-per-address",
          "off"};
}

inline bool Send(int http, const std::string& luid, long long seq) {
  // The time is read before the request begins, so the latency includes the sending and the
  // server's storing.
  std::string r = Bottle2(http, {"Command: sendBroadcast", "Agent: bench", "LUID: " + luid, "Channel: " + Sj("雑談"),
                                 "Talk: bench " + std::to_string(seq) + " " + std::to_string(NowNs())});
  return Value(r, "Result") == "OK";
}

// Waits until every stream has every acknowledged bottle, or until `ms` pass without news.
inline void AwaitDeliveries(const Listeners& l, std::size_t expected, int ms) {
  // `expected` counts deliveries, not bottles: 300 acknowledged bottles to 1,000 streams make
  // 300,000. Nothing tells the caller which way the wait ended; compare received() afterwards.
  std::size_t seen = l.received();
  auto quiet_since = Clock::now();
  while (l.received() < expected && Clock::now() - quiet_since < std::chrono::milliseconds(ms)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (l.received() != seen) {
      seen = l.received();
      quiet_since = Clock::now();
    }
  }
}

// The number after "NAME=" in the admin port's status line; -1 without one.
inline long long StatusCount(int admin, const std::string& name) {
  std::string status = AdminLine(admin, "status");
  // The leading space keeps a name from matching the end of a longer one. For " posts=12" the
  // number starts 5 + 2 characters after the match, past the space and the equals sign.
  std::size_t at = status.find(" " + name + "=");
  return at == std::string::npos ? -1 : std::atoll(status.c_str() + at + name.size() + 2);
}

}  // namespace benchsv
