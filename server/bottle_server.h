// The network side of the bottle server: the HTTP port (bottle2.cgi, fetchlog.cgi), the push
// stream port, the keep-alive datagram port, and a loopback-only admin port for tests and
// operators (post a bottle, queue faults, status). The caller's io_context is the main loop:
// it accepts every connection, serves HTTP, admin and keep-alive, and owns the service, the
// store and the hub. Streams are spread over the event loops (EventLoops); what a stream
// learns from the service reaches it as a task queued on its own loop.
#pragma once
#include <asio.hpp>  // standalone, without deprecated parts: set for bottle_server_core in CMake

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/bottle_service.h"
#include "server/event_log.h"
#include "server/event_loops.h"
#include "server/fault_plan.h"
#include "server/limits.h"
#include "server/server_metrics.h"
#include "server/source_limits.h"
#include "server/unique_fd.h"
#include "server/web_pages.h"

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
  std::size_t threads = 1;  // event loops; streams are spread over them
  std::size_t max_http_connections = kMaxHttpConnections;
  std::size_t max_stream_connections = kMaxStreamConnections;
  std::size_t max_http_per_address = kMaxHttpPerAddress;
  std::size_t max_streams_per_address = kMaxStreamsPerAddress;
  std::size_t max_http_output = kMaxHttpOutputTotal;
  std::size_t max_stream_output = kMaxStreamOutputTotal;
  int ipv6_prefix = kIpv6CountedPrefix;  // per-address limits count IPv6 sources by this prefix
  ServiceLimits service;                 // getNewId bucket, streams per user id, channelUsers interval
  std::string logs_dir;                  // saved logs served read-only under /logs/ (empty: none)
  std::string dist_zip;                  // the program's zip offered at /drifmar/Drifmar.zip (empty: none)
  // The address users reach this server by (empty: none given): the client's page names it,
  // and the zip then carries it in Drifmar_server.txt. The public ports, when a proxy or a
  // forwarded port puts them elsewhere than the bound ones (0: the bound port).
  std::string public_host;
  int public_http_port = 0;
  int public_stream_port = 0;
  // HTTP and stream connections start with a PROXY v2 header (a proxy in front of the
  // nodes), which names the client's address for the per-address limits.
  bool proxy_protocol = false;
};

struct BoundPorts {
  int http = 0, stream = 0, keep = 0, admin = 0;
};

class HttpConnection;
class StreamConnection;
class AdminConnection;

// The streams of one loop marked for its next flush (touched by that loop only).
struct alignas(64) StreamFlusher {
  std::vector<std::shared_ptr<StreamConnection>> marked, spare;
  bool queued = false;
  // Queue entries of the loop's streams (written by the loop, read by any).
  std::atomic<std::size_t> entries{0};
};

// Logs the first time a cap is reached, then stays quiet until the count has fallen well
// below it again.
class CapNotice {
 public:
  bool Reached(std::size_t open, std::size_t cap);  // true: log it now
 private:
  bool noted_ = false;
};

class BottleServer {
 public:
  BottleServer(asio::io_context& io, BottleService& service, EventLog& log, ServerOptions options);
  ~BottleServer();

  bool Start(std::string& error);  // binds every port and starts accepting
  void Stop();                     // closes every socket; io.run() then returns
  const BoundPorts& ports() const { return ports_; }
  const ServerOptions& options() const { return options_; }  // the caps as fitted by Start
  FaultPlan& faults() { return faults_; }
  // A handler of event loop N threw (main loop): the first time, one line is logged and
  // on_failure runs (SetOnFailure; without one, Stop). failed() then stays true: the
  // program ends with 1.
  void LoopFailed(std::size_t loop, const std::string& what);
  void SetOnFailure(std::function<void()> stop) { on_failure_ = std::move(stop); }
  bool failed() const { return failed_; }
  std::string Status() const;  // one line
  // What the metrics page shows of the server and its service (main loop).
  void FillMetrics(MetricsSnapshot& s) const;
  RequestCounters& requests() { return requests_; }

  // Internal, for the connection classes.
  asio::io_context& io() { return io_; }
  BottleService& service() { return service_; }
  EventLog& log() { return log_; }
  EventLoops& loops() { return *loops_; }
  WebSite& site() { return *site_; }
  // Runs one admin command; done gets the answer once. who names the admin connection
  // ("127.0.0.1:PORT") in what the moderation commands record.
  void Admin(const std::string& line, std::function<void(std::string)> done);
  void Admin(const std::string& line, const std::string& who, std::function<void(std::string)> done);

  // HTTP, main loop.
  void Forget(HttpConnection* c);
  void Forget(AdminConnection* c);
  // Output held by HTTP replies: a log reply starts only while the total is under the cap.
  bool HttpOutputRoom() const { return http_output_ < options_.max_http_output; }
  void HoldHttpOutput(std::size_t bytes) { http_output_ += bytes; }
  void ReleaseHttpOutput(std::size_t bytes);
  void WaitForHttpOutput(const std::shared_ptr<HttpConnection>& c);

  // Streams: called on the main loop (posted there by the stream's loop).
  void StreamGreeted(const std::shared_ptr<StreamConnection>& c, const std::string& luid);
  void StreamGone(StreamConnection* c);
  void CountDroppedStream() { ++streams_dropped_; }
  // On the loop's own thread: queue the stream for that loop's next flush.
  void MarkForFlush(std::size_t loop, std::shared_ptr<StreamConnection> c);
  // Stream queue entries come and go (on the loop's own thread).
  void CountEntries(std::size_t loop, std::ptrdiff_t change) {
    std::atomic<std::size_t>& n = flushers_[loop].entries;
    n.store(n.load(std::memory_order_relaxed) + static_cast<std::size_t>(change), std::memory_order_relaxed);
  }
  // What all streams' queues hold: the blocks (once each) and the entries that point at them.
  std::size_t StreamOutput() const;

 private:
  void AcceptHttp();
  void AcceptStream();
  void AcceptAdmin();
  // After the accept (and the PROXY header, with proxy_protocol): the caps, then the connection.
  void AdmitHttp(asio::ip::tcp::socket s, const std::string& address, const std::string& peer);
  void AdmitStream(std::size_t loop, asio::ip::tcp::socket s, const std::string& address, const std::string& peer);
  struct ProxyIntake;
  using Admit = std::function<void(asio::ip::tcp::socket, const std::string& address, const std::string& peer)>;
  // Reads the PROXY header of a new connection (bounded in size and time), then admits it.
  void ReadProxy(asio::ip::tcp::socket s, Admit admit);
  // A greeted stream whose user is known: accepted and registered.
  void StreamUser(const std::shared_ptr<StreamConnection>& c, std::int64_t user);
  // After a failed accept: out of descriptors is answered by accepting and closing at once
  // (with a descriptor kept spare for that); anything else waits a little instead of spinning.
  void AcceptFailed(const std::error_code& ec, asio::ip::tcp::acceptor& acceptor, void (BottleServer::*again)());
  void TurnAway(asio::ip::tcp::socket& s);
  void ReceiveKeepAlive();
  void DemoTick();
  void StatusTick();
  void Later(int ms, std::function<void()> run);
  void FlushStreams(std::size_t loop);

  asio::io_context& io_;
  BottleService& service_;
  EventLog& log_;
  ServerOptions options_;
  BoundPorts ports_;
  FaultPlan faults_;
  std::unique_ptr<EventLoops> loops_;
  std::unique_ptr<WebSite> site_;
  std::vector<StreamFlusher> flushers_;
  asio::ip::tcp::acceptor http_acceptor_, stream_acceptor_, admin_acceptor_;
  asio::ip::udp::socket keep_socket_;
  asio::ip::udp::endpoint keep_sender_;
  std::array<char, 512> keep_buffer_{};
  std::map<std::string, std::uint64_t> keep_counts_;
  std::uint64_t keep_total_ = 0, keep_uncounted_ = 0;
  asio::steady_timer demo_timer_, status_timer_;
  std::set<std::shared_ptr<asio::steady_timer>> timers_;  // Later's, cancelled by Stop
  std::size_t demo_step_ = 0;
  std::string last_status_;
  UniqueFd spare_fd_;  // taken back for a moment when the descriptors run out
  // HTTP connections in the order they came (the oldest unanswered one goes first at the cap).
  std::list<std::shared_ptr<HttpConnection>> http_;
  std::unordered_map<StreamConnection*, std::shared_ptr<StreamConnection>> streams_;
  std::map<AdminConnection*, std::shared_ptr<AdminConnection>> admins_;
  std::set<std::shared_ptr<ProxyIntake>> intakes_;  // connections whose PROXY header is awaited
  std::uint64_t proxy_refused_ = 0;
  AddressCounts http_per_address_, streams_per_address_;
  std::size_t http_output_ = 0;
  std::list<std::weak_ptr<HttpConnection>> http_waiting_;
  std::atomic<std::uint64_t> streams_dropped_{0};
  std::uint64_t http_requests_ = 0, streams_accepted_ = 0, streams_replaced_ = 0, turned_away_ = 0, http_evicted_ = 0,
                out_of_descriptors_ = 0;
  RequestCounters requests_;
  CapNotice http_cap_, stream_cap_, descriptors_cap_;
  std::set<std::string> http_address_noted_, stream_address_noted_;  // at their per-address cap, logged
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> stopping_guard_;
  bool started_ = false, stopped_ = false, failed_ = false;
  std::function<void()> on_failure_;
  friend class HttpConnection;
  friend class StreamConnection;
};

// Writes "http=P stream=P keep=P admin=P\n" to the file (through a temporary and a rename,
// so a reader never sees half a line).
bool WritePortsFile(const std::string& path, const BoundPorts& ports, std::string& error);

// The source address of a connection as the limits count it, e.g. "127.0.0.2": an IPv6
// address by its first `ipv6_prefix` bits ("2001:db8:1:2::/64"), since one subscriber
// commonly holds a whole /64; an IPv4 address mapped into IPv6 as the IPv4 address. And the
// address with its port as the event log names a connection.
std::string CountedAddress(const asio::ip::address& a, int ipv6_prefix);
std::string SourceAddress(const asio::ip::tcp::socket& s, int ipv6_prefix = kIpv6CountedPrefix);
std::string PeerName(const asio::ip::tcp::socket& s);

}  // namespace bsv
