// The network side of the bottle server on one Asio io_context, one thread: the HTTP port
// (bottle2.cgi, fetchlog.cgi), the push stream port, the keep-alive datagram port, and a
// loopback-only admin port for tests and operators (post a bottle, queue faults, status).
#pragma once
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#ifndef ASIO_NO_DEPRECATED
#define ASIO_NO_DEPRECATED
#endif
#include <asio.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "server/bottle_service.h"
#include "server/event_log.h"
#include "server/fault_plan.h"
#include "server/limits.h"

namespace bsv {

struct ServerOptions {
  std::string bind = "127.0.0.1";
  int http_port = 80;
  int stream_port = 9871;
  int keep_port = 8390;
  int admin_port = -1;  // -1: no admin port (it has no login: only for tests and a trusted machine)
  bool demo = false;
  int demo_interval_ms = 5000;
  int status_interval_ms = 60000;
  int http_timeout_ms = kHttpTimeoutMs;
  int greeting_timeout_ms = kGreetingTimeoutMs;
  int fault_hold_ms = kFaultHoldMs;
  std::size_t max_http_connections = kMaxHttpConnections;
  std::size_t max_stream_connections = kMaxStreamConnections;
};

struct BoundPorts {
  int http = 0, stream = 0, keep = 0, admin = 0;
};

class HttpConnection;
class StreamConnection;
class AdminConnection;

class BottleServer {
 public:
  BottleServer(asio::io_context& io, BottleService& service, EventLog& log, ServerOptions options);
  ~BottleServer();

  bool Start(std::string& error);  // binds every port and starts accepting
  void Stop();                     // closes every socket; io.run() then returns
  const BoundPorts& ports() const { return ports_; }
  const ServerOptions& options() const { return options_; }
  FaultPlan& faults() { return faults_; }
  std::string Status() const;      // one line

  // Internal, for the connection classes.
  asio::io_context& io() { return io_; }
  BottleService& service() { return service_; }
  EventLog& log() { return log_; }
  void Forget(HttpConnection* c);
  void Forget(StreamConnection* c);
  void Forget(AdminConnection* c);
  std::string Admin(const std::string& line);  // runs one admin command, returns the answer

 private:
  void AcceptHttp();
  void AcceptStream();
  void AcceptAdmin();
  template <typename Connection>
  void AcceptInto(asio::ip::tcp::acceptor& acceptor, std::map<Connection*, std::shared_ptr<Connection>>& open,
                  std::size_t limit, const char* what, void (BottleServer::*again)());
  void ReceiveKeepAlive();
  // After a failed accept (out of descriptors, say), wait a little instead of spinning.
  void RetryLater(void (BottleServer::*accept)());
  bool OverLimit(std::size_t open, std::size_t limit, const char* what, asio::ip::tcp::socket& s);
  void DemoTick();
  void StatusTick();

  asio::io_context& io_;
  BottleService& service_;
  EventLog& log_;
  ServerOptions options_;
  BoundPorts ports_;
  FaultPlan faults_;
  asio::ip::tcp::acceptor http_acceptor_, stream_acceptor_, admin_acceptor_;
  asio::ip::udp::socket keep_socket_;
  asio::ip::udp::endpoint keep_sender_;
  std::array<char, 512> keep_buffer_{};
  std::map<std::string, std::uint64_t> keep_counts_;
  std::uint64_t keep_total_ = 0, keep_uncounted_ = 0;
  asio::steady_timer demo_timer_, status_timer_;
  std::size_t demo_step_ = 0;
  std::string last_status_;
  std::map<HttpConnection*, std::shared_ptr<HttpConnection>> http_;
  std::map<StreamConnection*, std::shared_ptr<StreamConnection>> streams_;
  std::map<AdminConnection*, std::shared_ptr<AdminConnection>> admins_;
  std::uint64_t http_requests_ = 0, streams_accepted_ = 0, streams_dropped_ = 0, turned_away_ = 0;
  bool stopped_ = false;
  friend class HttpConnection;
  friend class StreamConnection;
};

// Writes "http=P stream=P keep=P admin=P\n" to the file (through a temporary and a rename,
// so a reader never sees half a line).
bool WritePortsFile(const std::string& path, const BoundPorts& ports, std::string& error);

}  // namespace bsv
