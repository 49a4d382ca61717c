// bottle-server: the bottle service on one machine. See README.md for the command line.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "build_version.h"
#include "server/bottle_server.h"
#include "server/bottle_service.h"
#include "server/bottle_store.h"
#include "server/pg_storage.h"
#include "server/cluster_feed.h"
#include "server/channel_config.h"
#include "server/event_log.h"
#include "server/fault_plan.h"
#include "server/request_parsers.h"

namespace {

void Usage() {
  std::fputs(
      "usage: bottle-server [options]\n"
      "  --bind ADDR          address to listen on (default 127.0.0.1)\n"
      "  --http-port N        bottle2.cgi and fetchlog.cgi (default 80; 0 picks a free port)\n"
      "  --stream-port N      push stream (default 9871; 0 picks a free port)\n"
      "  --keep-port N        keep-alive datagrams (default 8390; 0 picks a free port)\n"
      "  --admin-port N       loopback admin port, no login (default -1: none; 0 picks a free port)\n"
      "  --ports-file FILE    write the chosen ports there: http=N stream=N keep=N admin=N\n"
      "  --db FILE            SQLite database (default bottles.db)\n"
      "  --db postgresql://USER@HOST:PORT/DBNAME  PostgreSQL instead (a libpq connection URI):\n"
      "                       this server is one node of a cluster on that database\n"
      "  --node NAME          the node's name (default: host name and stream port)\n"
      "  --proxy-protocol     HTTP and stream connections start with a PROXY v2 header (behind a proxy)\n"
      "  --channels FILE      channel set (default channels.conf beside the program)\n"
      "  --sync full|normal   fsync every commit (full, default) or survive only process kills\n"
      "  --demo               post sample bottles every few seconds\n"
      "  --demo-interval MS   time between sample bottles (default 5000)\n"
      "  --status-interval MS time between status lines (default 60000)\n"
      "  --fault SPEC         queue a fault for the client's tests (see README.md); repeatable\n"
      "  --threads N          event loops serving streams (default: cores, at most 4)\n"
      "  --max-http N         HTTP connections open at once (default 1024)\n"
      "  --max-streams N      streams open at once (default 8192)\n"
      "  --max-http-per-address N     HTTP connections of one source address (default 64)\n"
      "  --max-streams-per-address N  streams of one source address (default 512)\n"
      "  --max-streams-per-id N       streams of one user id; a newer one replaces the oldest (default 4)\n"
      "  --new-id-burst N     getNewId per source address at once (default 20)\n"
      "  --new-id-interval S  and one more every S seconds (default 60; 0: no limit)\n"
      "  --channel-users-interval MS  at most one member count per channel in MS (default 1000)\n"
      "  --http-output-mb N   unsent HTTP reply bytes of all connections (default 32)\n"
      "  --stream-output-mb N unsent stream bytes of all streams (default 256)\n"
      "  --http-timeout MS    a request must arrive in MS; a reply may stall no longer (default 10000)\n"
      "  --logs-dir DIR       serve the saved logs (*.xml) of DIR read-only under /logs/\n"
      "  --post-limit B/S     bottles of one user id: B at once, then one every S seconds (default 5/3; off: none)\n"
      "  --post-limit-per-address B/S  bottles of one source address (default 20/1)\n"
      "  --vote-limit B/S     votes and agreements of one user id (default 10/2)\n"
      "  --vote-limit-per-address B/S  votes and agreements of one source address (default 30/1)\n"
      "  --ipv6-prefix N      per-address limits count IPv6 sources by their first N bits (default 64)\n"
      "  --dist-zip FILE      offer FILE (the program's zip) at /drifmar/Drifmar.zip\n"
      "usage: bottle-server --version\n"
      "usage: bottle-server post (--ports-file FILE | --admin-port N) --channel C --script S [--ghost G]\n"
      "usage: bottle-server admin (--ports-file FILE | --admin-port N) COMMAND...\n",
      stderr);
}

std::string ProgramFolder() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string s(path);
  std::size_t slash = s.rfind('/');
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

bool ParsePort(const char* text, int& port, bool allow_none) {
  if (allow_none && std::strcmp(text, "-1") == 0) {
    port = -1;
    return true;
  }
  auto n = bsv::ParseDecimal(text);
  if (!n || *n > 65535) return false;
  port = static_cast<int>(*n);
  return true;
}

// "B/S" (B at once, then one every S seconds) or "off".
bool ParseRateLimit(const char* text, bsv::RateLimit& out) {
  std::string t = text;
  if (t == "off" || t == "0") {
    out = bsv::RateLimit{1, 0};
    return true;
  }
  std::size_t slash = t.find('/');
  if (slash == std::string::npos) return false;
  auto burst = bsv::ParseDecimal(t.substr(0, slash));
  auto seconds = bsv::ParseDecimal(t.substr(slash + 1));
  if (!burst || !seconds || *burst < 1 || *burst > 1000000 || *seconds < 1 || *seconds > 86400) return false;
  out = bsv::RateLimit{static_cast<int>(*burst), static_cast<int>(*seconds)};
  return true;
}

int AdminPortFromFile(const std::string& path) {
  std::ifstream f(path);
  std::string word;
  while (f >> word)
    if (word.rfind("admin=", 0) == 0) {
      auto n = bsv::ParseDecimal(word.substr(6));
      if (n && *n > 0 && *n <= 65535) return static_cast<int>(*n);
    }
  return 0;
}

// Sends one admin command line and prints the answer; 0 when it starts with OK.
int RunAdmin(int argc, char** argv, bool post) {
  int port = 0;
  std::string channel, script, ghost, command;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--ports-file" && (v = next())) port = AdminPortFromFile(v);
    else if (a == "--admin-port" && (v = next())) ParsePort(v, port, false);
    else if (post && a == "--channel" && (v = next())) channel = v;
    else if (post && a == "--script" && (v = next())) script = v;
    else if (post && a == "--ghost" && (v = next())) ghost = v;
    else if (!post) command += (command.empty() ? "" : " ") + a;
    else {
      Usage();
      return 2;
    }
  }
  if (post) {
    if (channel.empty() || script.empty()) {
      Usage();
      return 2;
    }
    command = "post " + channel + "\t" + script + (ghost.empty() ? "" : "\t" + ghost);
  }
  if (port <= 0 || command.empty()) {
    std::fputs("bottle-server: no admin port (give --ports-file or --admin-port) or no command\n", stderr);
    return 2;
  }
  try {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
    std::string line = command + "\n";
    asio::write(s, asio::buffer(line));
    asio::streambuf answer;
    asio::read_until(s, answer, '\n');
    std::string text(asio::buffers_begin(answer.data()), asio::buffers_end(answer.data()));
    text = text.substr(0, text.find('\n'));
    std::printf("%s\n", text.c_str());
    return text.rfind("OK", 0) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bottle-server: cannot reach the admin port %d: %s\n", port, e.what());
    return 1;
  }
}

}  // namespace

static int RunServer(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "post") == 0) return RunAdmin(argc, argv, true);
  if (argc > 1 && std::strcmp(argv[1], "admin") == 0) return RunAdmin(argc, argv, false);
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("bottle-server %s (commit %s)\n", DM_BUILD_VERSION, DM_BUILD_COMMIT);
    return 0;
  }

  bsv::ServerOptions options;
  options.threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  std::string db_path = "bottles.db", channels_path, ports_file, node;
  bool full_sync = true;
  std::vector<bsv::Fault> faults;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    auto number = [&](int& out) {
      auto n = v ? bsv::ParseDecimal(v) : std::nullopt;
      ok = n && *n > 0 && *n <= 86400000;
      if (ok) out = static_cast<int>(*n);
      ++i;
    };
    auto count = [&](std::size_t& out, long long least, long long scale = 1) {
      auto n = v ? bsv::ParseDecimal(v) : std::nullopt;
      ok = n && *n >= least && *n <= 100000000;
      if (ok) out = static_cast<std::size_t>(*n * scale);
      ++i;
    };
    auto small = [&](int& out, long long least) {
      auto n = v ? bsv::ParseDecimal(v) : std::nullopt;
      ok = n && *n >= least && *n <= 86400000;
      if (ok) out = static_cast<int>(*n);
      ++i;
    };
    if (a == "--demo") {
      options.demo = true;
      continue;
    }
    if (a == "--proxy-protocol") {
      options.proxy_protocol = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    }
    if (!v) ok = false;
    else if (a == "--bind") options.bind = v, ++i;
    else if (a == "--http-port") ok = ParsePort(v, options.http_port, false), ++i;
    else if (a == "--stream-port") ok = ParsePort(v, options.stream_port, false), ++i;
    else if (a == "--keep-port") ok = ParsePort(v, options.keep_port, false), ++i;
    else if (a == "--admin-port") ok = ParsePort(v, options.admin_port, true), ++i;
    else if (a == "--ports-file") ports_file = v, ++i;
    else if (a == "--db") db_path = v, ++i;
    else if (a == "--node") node = v, ok = !node.empty() && node.size() <= 48, ++i;
    else if (a == "--channels") channels_path = v, ++i;
    else if (a == "--sync") ok = (full_sync = std::strcmp(v, "full") == 0) || std::strcmp(v, "normal") == 0, ++i;
    else if (a == "--demo-interval") number(options.demo_interval_ms);
    else if (a == "--status-interval") number(options.status_interval_ms);
    else if (a == "--threads") count(options.threads, 1), ok = ok && options.threads <= 256;
    else if (a == "--max-http") count(options.max_http_connections, 1);
    else if (a == "--max-streams") count(options.max_stream_connections, 1);
    else if (a == "--max-http-per-address") count(options.max_http_per_address, 1);
    else if (a == "--max-streams-per-address") count(options.max_streams_per_address, 1);
    else if (a == "--max-streams-per-id") count(options.service.streams_per_user, 1);
    else if (a == "--new-id-burst") small(options.service.new_id_burst, 1);
    else if (a == "--new-id-interval") small(options.service.new_id_refill_seconds, 0);
    else if (a == "--channel-users-interval") small(options.service.channel_users_interval_ms, 0);
    else if (a == "--http-output-mb") count(options.max_http_output, 1, 1 << 20);
    else if (a == "--stream-output-mb") count(options.max_stream_output, 1, 1 << 20);
    else if (a == "--http-timeout") number(options.http_timeout_ms);
    else if (a == "--logs-dir") options.logs_dir = v, ++i;
    else if (a == "--post-limit") ok = ParseRateLimit(v, options.service.posts_per_user), ++i;
    else if (a == "--post-limit-per-address") ok = ParseRateLimit(v, options.service.posts_per_address), ++i;
    else if (a == "--vote-limit") ok = ParseRateLimit(v, options.service.votes_per_user), ++i;
    else if (a == "--vote-limit-per-address") ok = ParseRateLimit(v, options.service.votes_per_address), ++i;
    else if (a == "--ipv6-prefix") small(options.ipv6_prefix, 1), ok = ok && options.ipv6_prefix <= 128;
    else if (a == "--dist-zip") options.dist_zip = v, ++i;
    else if (a == "--fault") {
      std::string error;
      auto f = bsv::ParseFault(v, error);
      if (!f) {
        std::fprintf(stderr, "bottle-server: %s\n", error.c_str());
        return 2;
      }
      faults.push_back(*f);
      ++i;
    } else ok = false;
    if (!ok) {
      std::fprintf(stderr, "bottle-server: bad option %s\n", a.c_str());
      Usage();
      return 2;
    }
  }

  std::signal(SIGPIPE, SIG_IGN);
  bsv::EventLog log;
  std::vector<bsv::Channel> channels;
  std::string error;
  if (channels_path.empty()) {
    std::string beside = ProgramFolder() + "/channels.conf";
    if (access(beside.c_str(), R_OK) == 0) channels_path = beside;
  }
  if (channels_path.empty()) {
    if (!bsv::ParseChannelConfig(bsv::DefaultChannelConfig(), channels, error)) return 1;
    log.Line("channels: built-in default set (" + std::to_string(channels.size()) + " channels)");
  } else {
    if (!bsv::LoadChannelConfig(channels_path, channels, error)) {
      std::fprintf(stderr, "bottle-server: %s\n", error.c_str());
      return 1;
    }
    log.Line("channels: " + std::to_string(channels.size()) + " from " + channels_path);
  }

  asio::io_context io;
  bsv::BottleStore store;
  std::unique_ptr<bsv::PgStorage> pg;
  bsv::BottleStorage* storage = &store;
  bool cluster = db_path.rfind("postgresql://", 0) == 0 || db_path.rfind("postgres://", 0) == 0;
  if (cluster && node.empty()) {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    node = std::string(host) + ":" + std::to_string(options.stream_port ? options.stream_port : getpid());
  }
  if (cluster) {
    bsv::PgOptions pg_options;
    pg_options.application_name = "bottle-server " + node;
    pg = std::make_unique<bsv::PgStorage>(io, db_path, pg_options);
    std::int64_t bottles = 0;
    if (!pg->Open(error, &bottles)) {
      std::fprintf(stderr, "bottle-server: cannot open the database: %s\n", error.c_str());
      return 1;
    }
    storage = pg.get();
    pg->SetLog([&log](const std::string& line) { log.Line(line); });
    // The URI is not logged: it may carry a password.
    log.Line("database: PostgreSQL (" + std::to_string(bottles) + " bottles), node " + node);
  } else {
    if (!store.Open(db_path, full_sync, error)) {
      std::fprintf(stderr, "bottle-server: cannot open the database %s: %s\n", db_path.c_str(), error.c_str());
      return 1;
    }
    log.Line("database: " + db_path + " (" + std::to_string(store.BottleCount()) + " bottles, sync " +
             (full_sync ? "full" : "normal") + ")");
  }

  bsv::StreamHub hub;
  bsv::BottleService service(*storage, channels, hub, log, options.service);
  std::unique_ptr<bsv::ClusterFeed> feed;
  if (pg) {
    service.SetFanOutThroughStorage(true);
    feed = std::make_unique<bsv::ClusterFeed>(io, *pg, db_path, service, log, bsv::ClusterFeedOptions{node});
    if (!feed->Start(error)) {
      std::fprintf(stderr, "bottle-server: cannot listen on the database: %s\n", error.c_str());
      return 1;
    }
    service.SetDirectory(feed.get());
  }
  bsv::BottleServer server(io, service, log, options);
  for (const bsv::Fault& f : faults) server.faults().Add(f);
  if (!server.Start(error)) {
    std::fprintf(stderr, "bottle-server: %s\n", error.c_str());
    return 1;
  }
  const bsv::BoundPorts& p = server.ports();
  log.Line("listening: " + options.bind + " http=" + std::to_string(p.http) + " stream=" + std::to_string(p.stream) +
           " keep=" + std::to_string(p.keep) + " admin=" + std::to_string(p.admin) + " threads=" +
           std::to_string(server.options().threads) + (options.demo ? " (demo bot on)" : ""));
  if (!ports_file.empty() && !bsv::WritePortsFile(ports_file, p, error)) {
    std::fprintf(stderr, "bottle-server: %s\n", error.c_str());
    return 1;
  }

  asio::signal_set signals(io, SIGTERM, SIGINT);
  signals.async_wait([&](std::error_code ec, int sig) {
    if (ec) return;
    log.Line(std::string("stopping on ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT"));
    server.Stop();
    if (feed) feed->Stop();
    if (pg) pg->Shutdown();  // no reconnecting keeps the loop running
  });
  io.run();
  if (pg) pg->Shutdown();
  store.Close();
  log.Line("stopped");
  return 0;
}

// What escapes the program (an allocation that failed at start, a system error thrown by the
// event library) is said in one line and ends the process with 1, not with an abort.
int main(int argc, char** argv) {
  try {
    return RunServer(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bottle-server: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "bottle-server: unexpected error\n");
  }
  return 1;
}
