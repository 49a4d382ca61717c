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
#include <vector>

#include "build_version.h"
#include "server/bottle_server.h"
#include "server/bottle_service.h"
#include "server/channel_config.h"
#include "server/database_backup.h"
#include "server/event_log.h"
#include "server/fault_plan.h"
#include "server/metrics_listener.h"
#include "server/request_parsers.h"
#include "server/server_options.h"
#include "server/storage_backend.h"
#include "server/timed_storage.h"

namespace {

// Help goes to stderr even when it was asked for, so stdout carries only answers and the version
// line.
void Usage() { std::fputs(bsv::HelpText().c_str(), stderr); }

// Takes the folder of the running binary from the kernel's link, whatever the working directory
// is. readlink writes no end mark, so one byte of the buffer is kept for it. A failed read or a
// path without a slash gives "."; /opt/bottle/bottle-server gives /opt/bottle.
std::string ProgramFolder() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string s(path);
  std::size_t slash = s.rfind('/');
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

// Scans the file word by word for admin=PORT and returns the first port within 1 to 65535;
// "http=8080 admin=9801" gives 9801. A word with a bad number is passed over. 0 means no port was
// found, which is also the result for a file that cannot be opened, and RunAdmin refuses it.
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

// Sends the admin command lines, one at a time on one connection, and prints each answer;
// 0 when every answer starts with OK.
int RunAdmin(int argc, char** argv, bool post) {
  // Exit codes: 2 when the command line is unusable and nothing was sent, 1 when the connection
  // failed or an answer did not start with OK, 0 otherwise.
  bsv::AdminCommandLine line;
  if (!bsv::ParseAdminCommandLine(post, argc, argv, line)) {
    Usage();
    return 2;
  }
  int port = line.port_from_file ? AdminPortFromFile(line.ports_file) : line.admin_port;
  std::vector<std::string>& commands = line.commands;
  // The post form is turned into one ordinary admin command with tabs between its fields, so it
  // shares the sending loop below. The ghost field is left out together with its tab when none was
  // given.
  if (post) {
    if (line.channel.empty() || line.script.empty()) {
      Usage();
      return 2;
    }
    commands.push_back("post " + line.channel + "\t" + line.script + (line.ghost.empty() ? "" : "\t" + line.ghost));
  }
  // The loop below expects exactly one answer per command. A line break inside a command would
  // make it two lines for the server, and each later answer would be printed for the wrong
  // command.
  bool lines_ok = !commands.empty();
  for (const std::string& c : commands)
    if (c.empty() || c.find_first_of("\r\n") != std::string::npos) lines_ok = false;
  if (port <= 0 || !lines_ok) {
    std::fputs("bottle-server: no admin port (give --ports-file or --admin-port), or no command (one a line)\n",
               stderr);
    return 2;
  }
  try {
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    s.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
    asio::streambuf answer;
    bool all_ok = true;
    for (const std::string& command : commands) {
      std::string line = command + "\n";
      asio::write(s, asio::buffer(line));
      // read_until may take in more than one line; n counts up to and including the first line
      // feed. "OK 2 bans" arrives with n = 10, and the text is the 9 characters before the line
      // feed. Consuming just n leaves what follows for the next round.
      std::size_t n = asio::read_until(s, answer, '\n');
      std::string text(asio::buffers_begin(answer.data()),
                       asio::buffers_begin(answer.data()) + static_cast<std::ptrdiff_t>(n) - 1);
      answer.consume(n);
      std::printf("%s\n", text.c_str());
      // A refused command does not end the run: the remaining ones are still sent, and only the
      // exit code remembers it.
      if (text.rfind("OK", 0) != 0) all_ok = false;
    }
    std::fflush(stdout);
    return all_ok ? 0 : 1;
  } catch (const std::exception& e) {
    // Answers already printed are flushed first, so they come before the error when both streams
    // go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "bottle-server: cannot reach the admin port %d: %s\n", port, e.what());
    return 1;
  }
}

}  // namespace

// The subcommands are tried before the options are parsed, since they have command lines of their
// own. Otherwise the server is built from the bottom up: channels, storage, service, listeners,
// then the loop. A step that fails returns before the next one starts. The locals are destroyed in
// reverse order, so what is declared later may hold references to what stands above it, above all
// to io and log.
static int RunServer(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "post") == 0) return RunAdmin(argc, argv, true);
  if (argc > 1 && std::strcmp(argv[1], "admin") == 0) return RunAdmin(argc, argv, false);
  if (argc > 1 && std::strcmp(argv[1], "backup") == 0) return bsv::RunBackupCommand(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("bottle-server %s (commit %s)\n", DM_BUILD_VERSION, DM_BUILD_COMMIT);
    return 0;
  }

  bsv::ServerCommandLine command_line = bsv::DefaultCommandLine();
  std::string error;
  switch (bsv::ParseCommandLine(argc, argv, command_line, error)) {
    case bsv::CommandLineResult::kRun:
      break;
    case bsv::CommandLineResult::kHelp:
      Usage();
      return 0;
    case bsv::CommandLineResult::kBadFault:
      std::fprintf(stderr, "bottle-server: %s\n", error.c_str());
      return 2;
    case bsv::CommandLineResult::kBadOption:
      std::fprintf(stderr, "bottle-server: %s\n", error.c_str());
      Usage();
      return 2;
  }
  bsv::ServerOptions& options = command_line.options;
  const std::string& db_path = command_line.db;
  std::string& channels_path = command_line.channels;
  const std::string& ports_file = command_line.ports_file;
  const bool full_sync = command_line.full_sync;

  // Writing to a connection the peer has closed would otherwise end the process by signal;
  // ignored, it is an ordinary write error of that connection.
  std::signal(SIGPIPE, SIG_IGN);
  bsv::EventLog log;
  std::vector<bsv::Channel> channels;
  if (channels_path.empty()) {
    // The first readable place wins. If that file then fails to load, the start fails; the search
    // does not go on to the next place or to the built-in set.
    for (const std::string& place : bsv::ChannelConfigPlaces(ProgramFolder())) {
      if (access(place.c_str(), R_OK) == 0) {
        channels_path = place;
        break;
      }
    }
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
  auto backend = bsv::StorageBackend::Open(
      io, bsv::StorageChoice{db_path, full_sync, command_line.node, options.stream_port}, log, error);
  if (!backend) {
    std::fprintf(stderr, "bottle-server: %s\n", error.c_str());
    return 1;
  }

  // Every call of the service to the storage is timed for the metrics.
  auto statement_times = std::make_shared<bsv::StatementTimes>();
  // The service gets the timed wrapper, not the backend's storage. The times are shared with the
  // metrics page below, which reads them at each scrape.
  bsv::TimedStorage timed_storage(backend->storage(), statement_times);
  bsv::StreamHub hub;
  bsv::BottleService service(timed_storage, channels, hub, log, options.service);
  if (!backend->Serve(service, error)) {
    std::fprintf(stderr, "bottle-server: %s\n", error.c_str());
    return 1;
  }
  bsv::BottleServer server(io, service, log, options);
  // Faults are in place before Start opens the ports, so they apply from the first connection.
  for (const bsv::Fault& f : command_line.faults) server.faults().Add(f);
  if (!server.Start(error)) {
    std::fprintf(stderr, "bottle-server: %s\n", error.c_str());
    return 1;
  }
  const bsv::BoundPorts& p = server.ports();
  log.Line("listening: " + options.bind + " http=" + std::to_string(p.http) + " stream=" + std::to_string(p.stream) +
           " keep=" + std::to_string(p.keep) + " admin=" + std::to_string(p.admin) +
           " threads=" + std::to_string(server.options().threads) + (options.demo ? " (demo bot on)" : ""));
  // This runs on io at each scrape and captures by reference, so backend, statement_times and
  // server must be declared before metrics and outlive it.
  bsv::MetricsListener metrics(io, [&] {
    bsv::MetricsSnapshot m;
    m.node = backend->node();  // each node of a cluster is scraped on its own
    m.statements = statement_times.get();
    server.FillMetrics(m);
    m.process = bsv::ReadProcessFigures();
    return bsv::MetricsText(m);
  });
  // A negative port means no metrics listener. With 0 the system picks a free port, which is why
  // the log line asks metrics for its port.
  if (command_line.metrics_port >= 0) {
    if (!metrics.Start(command_line.metrics_bind, command_line.metrics_port, error)) {
      std::fprintf(stderr, "bottle-server: %s\n", error.c_str());
      return 1;
    }
    log.Line("metrics: http://" + command_line.metrics_bind + ":" + std::to_string(metrics.port()) + "/metrics");
  }
  // Written only after the listeners have started, so the ports named in the file are already
  // bound when a waiting script finds it.
  if (!ports_file.empty() && !bsv::WritePortsFile(ports_file, p, error)) {
    std::fprintf(stderr, "bottle-server: %s\n", error.c_str());
    return 1;
  }

  // Shared by the signal and the failure path. The loop returns only when no work is left on io,
  // so everything that keeps an operation pending there has to be stopped here.
  auto stop = [&] {
    server.Stop();
    metrics.Stop();
    backend->Stop();  // no reconnecting keeps the loop running
  };
  asio::signal_set signals(io, SIGTERM, SIGINT);
  signals.async_wait([&](std::error_code ec, int sig) {
    // An error here means the wait was cancelled by the failure handler, which does the stopping
    // itself.
    if (ec) return;
    log.Line(std::string("stopping on ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT"));
    stop();
  });
  // A handler that throws, on this loop or another, stops the server in order; it then ends with 1.
  server.SetOnFailure([&] {
    // The pending signal wait counts as work on io and would keep the loop from ending.
    signals.cancel();
    stop();
  });
  bsv::RunLoop(io, [&](const std::string& what) { server.LoopFailed(0, what); });
  // Closed only after the loop has returned, so no handler of this loop still needs the storage.
  backend->Close();
  log.Line("stopped");
  return server.failed() ? 1 : 0;
}

// What escapes the program before or after the loops run (an allocation that failed at start,
// a system error thrown by the event library) is said in one line and ends the process with
// 1, not with an abort.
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
