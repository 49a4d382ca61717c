// An in-process bottle server on loopback with its own temporary folder, and small blocking
// clients that speak exactly what Drifmar sends.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/bottle_server.h"
#include "server/bottle_service.h"
#include "server/channel_config.h"
#include "server/cluster_feed.h"
#include "server/event_log.h"
#include "server/pg_storage.h"
#include "server/sjis_text.h"
#include "server/sqlite_storage.h"
#include "tests/server/deferred_storage.h"
#include "tests/server/private_postgres.h"

namespace bsvtest {

// The folders TempFolder made, removed with what they hold when the test program ends (by the
// process that made them, never by a child forked from it).
class TempFolders {
 public:
  ~TempFolders() {
    // BENCH_KEEP keeps them, to look at a benchmark's servers afterwards.
    if (getpid() != owner_ || std::getenv("BENCH_KEEP")) return;
    for (const std::string& folder : made_) {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  }
  void Add(std::string folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    made_.push_back(std::move(folder));
  }

 private:
  pid_t owner_ = getpid();
  std::mutex mutex_;
  std::vector<std::string> made_;
};

inline std::string TempFolder() {
  static TempFolders folders;
  std::string templ = (std::filesystem::temp_directory_path() / "bottle-server-test-XXXXXX").string();
  char* made = mkdtemp(templ.data());
  if (!made) return std::string();
  folders.Add(made);
  return made;
}

// The client's form encoding: letters and digits kept, space '+', every other byte %xx.
inline std::string FormEncode(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out.push_back(static_cast<char>(c));
    else if (c == ' ') out.push_back('+');
    else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// A connection to the port on 127.0.0.1 from the local address `from` (127.0.0.2, 127.0.0.3
// ... are all this machine), so that tests can play several clients.
inline int ConnectFrom(const char* from, int port, int rcvbuf = 0) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (rcvbuf) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (from) {
    sockaddr_in me{};
    me.sin_family = AF_INET;
    inet_pton(AF_INET, from, &me.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<unsigned short>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline int Connect(int port, int rcvbuf = 0) { return ConnectFrom(nullptr, port, rcvbuf); }

inline void SetReceiveTimeout(int fd, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

inline bool SendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the peer closes (or the receive timeout); closed tells which.
inline std::string ReadAll(int fd, bool* closed = nullptr, std::size_t max = 1 << 24) {
  std::string out;
  char buf[8192];
  if (closed) *closed = false;
  while (out.size() < max) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0) {
      if (closed) *closed = true;
      break;
    }
    if (n < 0) {
      if (errno == EINTR) continue;  // a signal, not the end of the reply
      if (closed && errno == ECONNRESET) *closed = true;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// One HTTP exchange of raw bytes; the whole reply up to the server's close.
inline std::string Exchange(int port, const std::string& request, bool* closed = nullptr, const char* from = nullptr) {
  int fd = ConnectFrom(from, port);
  if (fd < 0) return "connect failed";
  SendAll(fd, request);
  std::string reply = ReadAll(fd, closed);
  close(fd);
  return reply;
}

// The request exactly as Drifmar builds it.
inline std::string Request(const std::string& path, const std::string& body) {
  return "POST /" + path + " HTTP/1.0\r\nHost:localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Shift-JIS lines, each ended by CR LF, form-encoded and posted to bottle2.cgi.
inline std::string Bottle2(int port, const std::vector<std::string>& lines, const char* from = nullptr) {
  std::string block;
  for (const std::string& l : lines) block += l + "\r\n";
  return Exchange(port, Request("bottle2.cgi", FormEncode(block)), nullptr, from);
}

// Raises this process's soft descriptor limit to the hard one (tests that open 1,000 sockets).
inline void RaiseOwnDescriptorLimit() {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
  }
}

inline std::string FetchLog(int port, const std::string& query) {
  return Exchange(port, Request("fetchlog.cgi", query));
}

// The body after the empty line of an HTTP reply.
inline std::string Body(const std::string& reply) {
  std::size_t p = reply.find("\r\n\r\n");
  return p == std::string::npos ? std::string() : reply.substr(p + 4);
}

// The value of "Key: " in an LF-ended key/value body.
inline std::string Value(const std::string& reply, const std::string& key) {
  std::string body = Body(reply);
  std::size_t p = body.find(key + ": ");
  while (p != std::string::npos && p != 0 && body[p - 1] != '\n') p = body.find(key + ": ", p + 1);
  if (p == std::string::npos) return "<none>";
  std::size_t start = p + key.size() + 2;
  return body.substr(start, body.find('\n', start) - start);
}

inline std::string Sj(const std::string& utf8) { return bsv::Sj(utf8); }

// A push stream client.
class StreamClient {
 public:
  StreamClient(int port, const std::string& luid, int rcvbuf = 0, const char* from = nullptr) {
    fd_ = ConnectFrom(from, port, rcvbuf);
    if (fd_ >= 0) SendAll(fd_, "POST /\r\n\r\n" + luid + "\r\n");
  }
  explicit StreamClient(int port) { fd_ = Connect(port); }
  ~StreamClient() {
    if (fd_ >= 0) close(fd_);
  }
  StreamClient(const StreamClient&) = delete;
  StreamClient& operator=(const StreamClient&) = delete;
  int fd() const { return fd_; }

  // The next block including its empty line, or "" when the stream closed or timed out.
  std::string NextBlock(int timeout_ms = 5000) {
    SetReceiveTimeout(fd_, timeout_ms);
    for (;;) {
      std::size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::string block = buffer_.substr(0, end + 4);
        buffer_.erase(0, end + 4);
        return block;
      }
      char buf[8192];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = n == 0 || errno == ECONNRESET;
        return {};
      }
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Waits for a block of that name, skipping others (e.g. channelUsers).
  std::string NextNamed(const std::string& name, int timeout_ms = 5000) {
    for (;;) {
      std::string b = NextBlock(timeout_ms);
      if (b.empty() || b.compare(0, name.size() + 2, name + "\r\n") == 0) return b;
    }
  }
  bool closed() const { return closed_; }
  std::string& buffer() { return buffer_; }

 private:
  int fd_ = -1;
  std::string buffer_;
  bool closed_ = false;
};

// Which storage the test servers use: the embedded store answering at once (the default),
// the same store answering later ("deferred"), or PostgreSQL ("postgresql"), chosen by
// BSV_TEST_STORAGE so that one suite of cases runs against each.
inline std::string TestStorage() {
  const char* v = std::getenv("BSV_TEST_STORAGE");
  return v && *v ? v : "sqlite";
}

// The test program's own PostgreSQL, started by the first server that needs it and stopped
// when the program ends.
inline PrivatePostgres& SharedPostgres() {
  static PrivatePostgres pg;
  return pg;
}

// The database of a server's folder (a server started again on the same folder finds what
// the first one stored).
inline std::string DatabaseOf(const std::string& folder) {
  return "t" + std::to_string(std::hash<std::string>()(folder));
}

// One command on the admin port at `port`; its answer, or "" when none came within 5 s.
inline std::string AdminLine(int port, const std::string& line) {
  int fd = Connect(port);
  SetReceiveTimeout(fd, 5000);
  SendAll(fd, line + "\n");
  std::string answer;
  char c;
  while (recv(fd, &c, 1, 0) == 1 && c != '\n') answer.push_back(c);
  close(fd);
  return answer;
}

// A server on a thread of its own; everything else talks to it over loopback.
class TestServer {
 public:
  explicit TestServer(std::string folder = TempFolder(), const bsv::ServerOptions& options = Defaults(),
                      bool full_sync = false)
      : folder_(std::move(folder)) {
    std::string error;
    if (!bsv::ParseChannelConfig(bsv::DefaultChannelConfig(), channels_, error)) std::abort();
    if (!store_.Open(folder_ + "/bottles.db", full_sync, error)) std::abort();
    log_.SetSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
    storage_ = &store_;
    if (TestStorage() == "deferred") {
      deferred_ = std::make_unique<DeferredStorage>(store_, io_);
      storage_ = deferred_.get();
    } else if (TestStorage() == "postgresql") {
      PrivatePostgres& pg = SharedPostgres();
      if (!pg.ok()) Fail("no PostgreSQL for the tests: " + pg.error());
      std::string db = DatabaseOf(folder_);
      if (!std::filesystem::exists(folder_ + "/pg-database")) {
        if (!pg.CreateDatabase(db)) Fail("cannot make a database: " + pg.error());
        std::ofstream(folder_ + "/pg-database") << db;
      }
      pg_ = std::make_unique<bsv::PgStorage>(io_, pg.Uri(db));
      if (!pg_->Open(error)) Fail("cannot open the database: " + error);
      storage_ = pg_.get();
    } else if (TestStorage() != "sqlite") {
      Fail("a storage these tests do not know: " + TestStorage());
    }
    service_ = std::make_unique<bsv::BottleService>(*storage_, channels_, hub_, log_);
    if (pg_) {  // one node of a cluster: what it pushes it reads back from the database
      service_->SetFanOutThroughStorage(true);
      feed_ = std::make_unique<bsv::ClusterFeed>(io_, *pg_, SharedPostgres().Uri(DatabaseOf(folder_)), *service_, log_,
                                                 bsv::ClusterFeedOptions{"test"});
      if (!feed_->Start(error)) Fail("cannot listen on the database: " + error);
      service_->SetDirectory(feed_.get());
    }
    service_->SetClock([this] { return now_.load(); });
    server_ = std::make_unique<bsv::BottleServer>(io_, *service_, log_, options);
    if (!server_->Start(error)) std::abort();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TestServer() { Stop(); }

  static bsv::ServerOptions Defaults() {
    bsv::ServerOptions o;
    o.http_port = o.stream_port = o.keep_port = o.admin_port = 0;
    o.http_timeout_ms = 1000;
    o.greeting_timeout_ms = 1000;
    o.fault_hold_ms = 1500;
    o.threads = 3;                        // streams on loops of their own, as on a real server
    o.service.new_id_refill_seconds = 0;  // tests make many ids from one address
    // ... and post and vote as fast as they can; the flood tests set the limits they test.
    o.service.posts_per_user = o.service.posts_per_address = bsv::RateLimit{1, 0};
    o.service.votes_per_user = o.service.votes_per_address = bsv::RateLimit{1, 0};
    o.service.channel_users_interval_ms = 100;
    return o;
  }

  void Stop() {
    if (!thread_.joinable()) return;
    asio::post(io_, [this] {
      server_->Stop();
      if (feed_) feed_->Stop();
      if (pg_) pg_->Shutdown();
    });
    thread_.join();
    store_.Close();
  }

  static void Fail(const std::string& why) {
    std::fprintf(stderr, "test server: %s\n", why.c_str());
    std::abort();
  }

  // Takes the storage away under the running server: every call fails from now on.
  void LoseStorage() {
    Run([this] {
      if (pg_) pg_->Shutdown();
      else store_.Close();
      return 0;
    });
  }

  // Stores a bottle through the storage the server uses, as a post would (no push); false
  // when it failed or took more than 10 s.
  bool StoreBottle(std::int64_t posted, const std::string& channel, const std::string& ghost,
                   const std::string& script) {
    auto stored = std::make_shared<std::promise<bool>>();
    auto result = stored->get_future();
    asio::post(io_, [=] {
      storage_->StoreBottle(0, posted, channel, ghost, script,
                            [stored](const std::string& mid) { stored->set_value(!mid.empty()); });
    });
    return result.wait_for(std::chrono::seconds(10)) == std::future_status::ready && result.get();
  }

  // Runs fn on the server's thread and waits for it.
  template <class Fn>
  auto Run(Fn fn) -> decltype(fn()) {
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    asio::post(io_, [&task] { task(); });
    return result.get();
  }

  std::string Admin(const std::string& line) { return AdminLine(ports().admin, line); }

  std::string NewLuid() { return Value(Bottle2(ports().http, {"Command: getNewId", "Agent: test"}), "NewID"); }

  // A user with an accepted stream joined to the channels.
  std::string JoinedUser(std::unique_ptr<StreamClient>& stream, const std::vector<std::string>& channels,
                         int rcvbuf = 0) {
    std::string luid = NewLuid();
    stream = std::make_unique<StreamClient>(ports().stream, luid, rcvbuf);
    stream->NextBlock();  // the status block
    std::vector<std::string> lines{"Command: setChannels", "Agent: test", "LUID: " + luid,
                                   "Num: " + std::to_string(channels.size())};
    for (std::size_t i = 0; i < channels.size(); ++i)
      lines.push_back("Ch" + std::to_string(i + 1) + ": " + channels[i]);
    Bottle2(ports().http, lines);
    stream->NextNamed("channelList");
    return luid;
  }

  std::vector<std::string> LogLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

  bsv::SqliteStorage& store() { return store_; }    // touch only through Run()
  bsv::BottleServer& server() { return *server_; }  // likewise
  const bsv::BoundPorts& ports() const { return server_->ports(); }
  const std::string& folder() const { return folder_; }
  std::atomic<std::int64_t> now_{1767225600};  // 2026-01-01 00:00:00 UTC

 private:
  std::string folder_;
  std::vector<bsv::Channel> channels_;
  bsv::SqliteStorage store_;
  bsv::EventLog log_;
  bsv::StreamHub hub_;
  asio::io_context io_;
  std::unique_ptr<DeferredStorage> deferred_;
  std::unique_ptr<bsv::PgStorage> pg_;
  bsv::BottleStorage* storage_ = nullptr;
  std::unique_ptr<bsv::BottleService> service_;
  std::unique_ptr<bsv::ClusterFeed> feed_;
  std::unique_ptr<bsv::BottleServer> server_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace bsvtest
