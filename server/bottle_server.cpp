/*
 * Runs the server around one main loop that accepts HTTP, stream and admin connections, receives
 * keep-alive datagrams and drives the timers. A new connection passes through accept, the optional
 * proxy header and an admit step that applies the caps. The connection lists and counts belong to
 * the main loop, while each stream's socket work is posted to the event loop chosen for it, and
 * its end comes back through StreamGone. Start binds the ports before it creates the loops and
 * begins accepting; Stop closes everything but releases the loops only when no stream is left.
 */
#include "server/bottle_server.h"

#include "server/proxy_header.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <sstream>

#include "server/admin_connection.h"
#include "server/descriptor_limits.h"
#include "server/http_connection.h"
#include "server/limits.h"
#include "server/proxy_header.h"
#include "server/secret_id.h"
#include "server/sjis_text.h"
#include "server/stream_connection.h"

namespace bsv {

using asio::ip::tcp;
using asio::ip::udp;
using std::chrono::milliseconds;

// Gives the key under which connections are counted for the per-address caps. A mapped IPv4
// address becomes its plain IPv4 text, so a host has one count whichever way it connects. IPv6 is
// cut to the prefix, as one network can use many addresses: with 64, 2001:db8:1:2::5 counts as
// 2001:db8:1:2::/64. With 128 the address stands alone, without a suffix.
std::string CountedAddress(const asio::ip::address& a, int ipv6_prefix) {
  if (a.is_v4()) return a.to_string();
  asio::ip::address_v6 v6 = a.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
  int prefix = std::clamp(ipv6_prefix, 0, 128);
  if (prefix == 128) return v6.to_string();
  asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
  for (int i = 0; i < 16; ++i) {
    int keep = std::clamp(prefix - 8 * i, 0, 8);
    bytes[static_cast<std::size_t>(i)] &= static_cast<unsigned char>(0xFF00 >> keep);
  }
  return asio::ip::address_v6(bytes).to_string() + "/" + std::to_string(prefix);
}

std::string SourceAddress(const tcp::socket& s, int ipv6_prefix) {
  std::error_code ec;
  auto ep = s.remote_endpoint(ec);
  // A peer that has already gone has no endpoint; all such sockets share the count of "?".
  return ec ? std::string("?") : CountedAddress(ep.address(), ipv6_prefix);
}

std::string PeerName(const tcp::socket& s) {
  std::error_code ec;
  auto ep = s.remote_endpoint(ec);
  return ec ? std::string("?") : ep.address().to_string() + ":" + std::to_string(ep.port());
}

// Returns true once for each time the cap is reached, so the log gets one line rather than one for
// each refusal. The notice is armed again only when the count falls more than a tenth below the
// cap, which keeps a count hovering at the cap quiet: with cap 100, 90 open changes nothing and 89
// arms it.
bool CapNotice::Reached(std::size_t open, std::size_t cap) {
  if (open < cap) {
    if (open + cap / 10 < cap) noted_ = false;
    return false;
  }
  if (noted_) return false;
  noted_ = true;
  return true;
}

// A connection whose proxy header is still being read. Its presence in intakes_ tells the handlers
// that it is still wanted, and admit receives the socket once the header is complete. The timer is
// built from the socket's executor, so socket must stay declared before timer.
struct BottleServer::ProxyIntake {
  explicit ProxyIntake(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
  tcp::socket socket;
  asio::steady_timer timer;
  std::array<char, kProxyHeaderStart + kMaxProxyHeaderRest> bytes{};
  std::size_t rest = 0;
  Admit admit;
};

BottleServer::BottleServer(asio::io_context& io, BottleService& service, EventLog& log, ServerOptions options)
    : io_(io), service_(service), log_(log), options_(std::move(options)), http_acceptor_(io), stream_acceptor_(io),
      admin_acceptor_(io), keep_socket_(io), demo_timer_(io), status_timer_(io) {}

BottleServer::~BottleServer() {
  // A destructor that throws ends the process: what Stop() throws (the event library's
  // cancel() on a failed system call, an allocation) is said, and the loops are still joined.
  try {
    Stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bottle-server: stopping: %s\n", e.what());
  }
  loops_.reset();  // joins the other loops' threads
}

// Stops at the first failure with its reason in error. The order matters: the caps are fitted
// before anything uses them, the ports are bound before the zip that names them is planned, and
// accepting begins only when the service has its limits, timers and delivery.
bool BottleServer::Start(std::string& error) {
  std::error_code ec;
  auto address = asio::ip::make_address(options_.bind, ec);
  if (ec) {
    error = "bad bind address " + options_.bind;
    return false;
  }
  // Each step runs only if the one before it succeeded, so ec keeps the first failure. Port 0 lets
  // the system choose, which is why the bound port is read back from the socket. reuse_address
  // lets a restarted server bind while connections of the previous run are still winding down.
  auto listen = [&](tcp::acceptor& a, const asio::ip::address& addr, int port, const char* what, int& bound) {
    tcp::endpoint ep(addr, static_cast<unsigned short>(port));
    a.open(ep.protocol(), ec);
    if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) a.bind(ep, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      error = std::string("cannot listen for ") + what + " on " + addr.to_string() + ":" + std::to_string(port) + ": " +
              ec.message();
      return false;
    }
    bound = a.local_endpoint().port();
    return true;
  };
  auto valid = [](int p) { return p >= 0 && p <= 65535; };
  if (!valid(options_.http_port) || !valid(options_.stream_port) || !valid(options_.keep_port)) {
    error = "port out of range";
    return false;
  }

  // Descriptors: every connection needs one, and running out must never stop the server.
  DescriptorLimit fds = RaiseDescriptorLimit();
  options_.threads = std::max<std::size_t>(1, options_.threads);
  ConnectionCaps caps = FitCaps(fds.now, options_.threads, options_.max_http_connections,
                                options_.max_stream_connections, options_.admin_port >= 0 ? kMaxAdminConnections : 0);
  // The fitted caps replace the configured ones, so the later checks against options_ stay within
  // the descriptor limit.
  options_.max_http_connections = caps.http;
  options_.max_stream_connections = caps.streams;
  log_.Line("descriptors: limit " + std::to_string(fds.now) +
            (fds.now != fds.before ? " (raised from " + std::to_string(fds.before) + ")" : std::string()) +
            "; at most " + std::to_string(caps.http) + " HTTP connections and " + std::to_string(caps.streams) +
            " streams" + (caps.lowered ? " (lowered to fit)" : ""));
  // Kept in reserve for AcceptFailed, which gives it up when no other descriptor is left.
  spare_fd_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));

  UniqueFd logs_folder;
  if (!options_.logs_dir.empty()) {
    logs_folder.reset(::open(options_.logs_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!logs_folder.valid()) {
      error = "cannot open the folder of saved logs " + options_.logs_dir;
      return false;
    }
    log_.Line("web: saved logs of " + options_.logs_dir + " under /logs/");
  }
  if (!options_.dist_zip.empty()) {
    struct stat st {};
    // A missing, irregular or oversized zip ends the start here, before any port is opened. With a
    // public host set, the log line waits until the zip has been planned below.
    if (::stat(options_.dist_zip.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxDistZipBytes) {
      error = "cannot offer " + options_.dist_zip + " (not a file, or larger than " +
              std::to_string(kMaxDistZipBytes >> 20) + " MiB)";
      return false;
    }
    if (options_.public_host.empty())
      log_.Line("web: the program's zip " + options_.dist_zip + " at /drifmar/Drifmar.zip");
  }
  if (!options_.public_host.empty() && !AcceptablePublicHost(options_.public_host)) {
    error = "bad --public-host " + options_.public_host +
            " (a host name or IPv4 address: letters, digits, dots and hyphens)";
    return false;
  }
  WebSiteOptions site;
  site.logs_folder = std::move(logs_folder);
  site.dist_zip = options_.dist_zip;
  site.public_host = options_.public_host;
  site.public_http_port = options_.public_http_port;
  site.public_stream_port = options_.public_stream_port;
  site_ = std::make_unique<WebSite>(service_, std::move(site));

  if (!listen(http_acceptor_, address, options_.http_port, "http", ports_.http)) return false;
  if (!listen(stream_acceptor_, address, options_.stream_port, "stream", ports_.stream)) return false;
  if (options_.admin_port >= 0) {
    if (!valid(options_.admin_port)) {
      error = "port out of range";
      return false;
    }
    // The admin port listens on loopback whatever options_.bind says. A negative port skips this
    // and leaves the acceptor closed, which the is_open() test below relies on.
    if (!listen(admin_acceptor_, asio::ip::address_v4::loopback(), options_.admin_port, "admin", ports_.admin))
      return false;
  }
  udp::endpoint kep(address, static_cast<unsigned short>(options_.keep_port));
  keep_socket_.open(kep.protocol(), ec);
  if (!ec) keep_socket_.bind(kep, ec);
  if (ec) {
    error = "cannot receive keep-alive datagrams on " + options_.bind + ":" + std::to_string(options_.keep_port) +
            ": " + ec.message();
    return false;
  }
  ports_.keep = keep_socket_.local_endpoint().port();

  // The zip that knows this server, planned once now that the ports are known.
  if (!options_.dist_zip.empty() && !options_.public_host.empty()) {
    // A public port of 0 falls back to the port really bound, which the system may have chosen;
    // hence this has to come after the binds.
    int http = options_.public_http_port ? options_.public_http_port : ports_.http;
    int stream = options_.public_stream_port ? options_.public_stream_port : ports_.stream;
    std::string why;
    auto zip =
        OfferedZip::Open(options_.dist_zip, kMaxDistZipBytes, ServerFileText(options_.public_host, http, stream), why);
    if (!zip) {
      error = "cannot add " + std::string(kServerFileName) + " to " + options_.dist_zip + ": " + why;
      return false;
    }
    log_.Line("web: the program's zip " + options_.dist_zip + " at /drifmar/Drifmar.zip, with " +
              zip->plan().entry_name + " for " + options_.public_host + " (http " + std::to_string(http) + ", stream " +
              std::to_string(stream) + ")");
    site_->OfferZip(std::move(zip));
  }

  loops_ = std::make_unique<EventLoops>(io_, options_.threads, [this](std::size_t loop, const std::string& what) {
    // The report may come from the failing loop's own thread, so it is posted to the main loop,
    // where LoopFailed may touch the server's state. what is captured by value because the task
    // runs after the reference has ended.
    asio::post(io_, [this, loop, what] { LoopFailed(loop, what); });
  });
  flushers_ = std::vector<StreamFlusher>(loops_->size());
  service_.SetLimits(options_.service);
  service_.SetTimers(
      [this](int ms, std::function<void()> run) { Later(ms, std::move(run)); },
      [] {
        // The steady clock keeps the service's intervals right when the system's time is set.
        return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
      });
  // A block for the streams of one loop is one task queued on that loop.
  service_.hub().SetDelivery([this](std::size_t loop, std::shared_ptr<const PeerList> peers, SharedBytes block) {
    // The task shares ownership of the list and the block, so both last until the pushes are done.
    // The peers are raw pointers; they stay valid because StreamGone lets go of a stream only
    // through a later task on this same loop.
    asio::post(loops_->at(loop), [peers = std::move(peers), block = std::move(block)] {
      for (IStreamPeer* p : *peers) p->Push(block);
    });
  });
  started_ = true;
  service_.moderation().Refresh();  // the bans and NG words the database holds

  AcceptHttp();
  AcceptStream();
  if (admin_acceptor_.is_open()) AcceptAdmin();
  ReceiveKeepAlive();
  if (options_.demo) {
    // The first sample comes after a second at most, even when the interval is long; DemoTick then
    // keeps to the interval.
    demo_timer_.expires_after(milliseconds(std::min(options_.demo_interval_ms, 1000)));
    demo_timer_.async_wait([this](std::error_code e) {
      if (!e) DemoTick();
    });
  }
  status_timer_.expires_after(milliseconds(options_.status_interval_ms));
  status_timer_.async_wait([this](std::error_code e) {
    if (!e) StatusTick();
  });
  return true;
}

// Runs once, so the destructor may call it after an explicit stop. stopped_ is set before anything
// is closed because closing and cancelling only make the pending handlers run with an error, and
// some may already be queued with success; they test the flag before they accept or schedule
// again.
void BottleServer::Stop() {
  if (stopped_) return;
  stopped_ = true;
  service_.Stopping();
  std::error_code ec;
  http_acceptor_.close(ec);
  stream_acceptor_.close(ec);
  admin_acceptor_.close(ec);
  keep_socket_.close(ec);
  demo_timer_.cancel();
  status_timer_.cancel();
  for (const auto& in : intakes_) {
    in->timer.cancel();
    in->socket.close(ec);
  }
  intakes_.clear();
  // A cancelled timer still runs its handler. The handler holds its own reference to the timer, so
  // clearing the set here is harmless, and its later erase finds nothing.
  for (const auto& t : timers_) t->cancel();
  timers_.clear();
  // Stop() removes each connection from its list.
  while (!http_.empty()) {
    // The copy keeps the connection alive while its own Stop() takes it off the list. Taking the
    // front afresh each round avoids an iterator that the removal has made invalid.
    auto c = http_.front();
    c->Stop();
  }
  http_waiting_.clear();
  while (!admins_.empty()) {
    auto c = admins_.begin()->second;
    c->Close();
  }
  // Streams close on their own loops and come back through StreamGone; the main loop keeps
  // running until the last one is gone.
  if (!streams_.empty()) {
    // With the acceptors closed and the timers cancelled, io_ could run out of work and return
    // from run() before the closes posted below have reported back; the guard prevents that.
    stopping_guard_.emplace(io_.get_executor());
    for (const auto& [p, c] : streams_) asio::post(loops_->at(c->loop()), [c = c] { c->Close(); });
  } else if (loops_) {
    loops_->Release();
  }
}

void BottleServer::LoopFailed(std::size_t loop, const std::string& what) {
  // Several loops can fail one after another; only the first failure is logged and acted on.
  if (failed_) return;
  failed_ = true;
  log_.Line("event loop " + std::to_string(loop) + " failed (" + what + "), stopping");
  if (on_failure_) on_failure_();
  else Stop();
}

// An address that was at its cap is logged again only after it has fallen well below it.
static void Unnote(std::set<std::string>& noted, const AddressCounts& counts, const std::string& address,
                   std::size_t cap) {
  // With cap 20, the note is dropped when the count is 17 or less: 17 + 2 is below 20, while 18 +
  // 2 is not.
  if (!noted.empty() && counts.Count(address) + cap / 10 < cap) noted.erase(address);
}

// Must be called once for each admitted connection, while it is still listed: place is an iterator
// into http_ and is invalid after the erase. The count is given back under the same address that
// AdmitHttp added.
void BottleServer::Forget(HttpConnection* c) {
  http_per_address_.Remove(c->address());
  Unnote(http_address_noted_, http_per_address_, c->address(), options_.max_http_per_address);
  auto hold = *c->place;  // outlive the erase; pending handlers keep their own reference
  http_.erase(c->place);
}

void BottleServer::Forget(AdminConnection* c) {
  auto keep = admins_.find(c);
  if (keep == admins_.end()) return;
  auto hold = keep->second;
  admins_.erase(keep);
}

// Gives back queued bytes, clamped so that the unsigned total cannot wrap below zero, then wakes
// the longest waiting connection if there is room. It skips connections that have ended meanwhile
// and wakes at most one in a call. Resume is posted rather than called, so that it does not run
// inside the caller's own output handling.
void BottleServer::ReleaseHttpOutput(std::size_t bytes) {
  http_output_ -= std::min(http_output_, bytes);
  while (bytes && HttpOutputRoom() && !http_waiting_.empty()) {
    std::shared_ptr<HttpConnection> next = http_waiting_.front().lock();
    http_waiting_.pop_front();
    if (next) {
      asio::post(io_, [next] { next->Resume(); });
      break;
    }
  }
}

// The queue holds weak references, so waiting here does not keep a connection alive.
void BottleServer::WaitForHttpOutput(const std::shared_ptr<HttpConnection>& c) { http_waiting_.push_back(c); }

// Admits or refuses a stream once it has sent its id. The lookup is asynchronous, so the stream is
// checked against streams_ both before it and when the answer arrives. The decisions are made here
// on the main loop, but the calls on the connection are posted to its own loop.
void BottleServer::StreamGreeted(const std::shared_ptr<StreamConnection>& c, const std::string& luid) {
  if (stopped_ || !streams_.count(c.get())) return;
  c->tag = LuidTag(luid);
  service_.UserForLuid(luid, [this, c](std::optional<std::int64_t> user) {
    if (stopped_ || !streams_.count(c.get())) return;  // gone while the storage answered
    asio::io_context& loop = loops_->at(c->loop());
    // The answer has three forms: no value means the lookup failed, 0 means the id is unknown, and
    // any other number is the user.
    if (!user) {
      log_.Line("stream: " + c->peer() + " refused, the database failed looking up " + c->tag);
      asio::post(loop, [c] { c->Refused(); });
      return;
    }
    if (!*user) {
      log_.Line("stream: " + c->peer() + " refused, unknown " + c->tag);
      asio::post(loop, [c] { c->Refused(); });
      return;
    }
    StreamUser(c, *user);
  });
}

void BottleServer::StreamUser(const std::shared_ptr<StreamConnection>& c, std::int64_t user) {
  asio::io_context& loop = loops_->at(c->loop());
  asio::post(loop, [c] { c->Accepted(); });    // queued before any block the hub sends it
  if (c->faults().StatusOnly(c->tag)) return;  // a status line only, never a member
  ++streams_accepted_;
  c->registered = true;
  // Registers the stream with the service and gets back the streams it displaces. Those pointers
  // serve only as keys into streams_ until the entry is found, so one that has already gone is
  // skipped without being touched.
  std::vector<IStreamPeer*> replaced = service_.StreamOpened(c.get(), user);
  log_.Line("stream: " + c->peer() + " " + c->tag + " accepted");
  for (IStreamPeer* p : replaced) {
    auto it = streams_.find(static_cast<StreamConnection*>(p));
    if (it == streams_.end()) continue;
    std::shared_ptr<StreamConnection> old = it->second;
    ++streams_replaced_;
    // Cleared before the close, so that StreamGone does not log a second line for a stream already
    // reported as replaced.
    old->registered = false;
    log_.Line("stream: " + old->peer() + " " + old->tag + " replaced by a newer stream of the same id");
    asio::post(loops_->at(old->loop()), [old] { old->Close(); });
  }
}

// The main loop's last step for a stream, whichever way it ended. A repeated call finds no entry
// and returns, so the address count is given back only once.
void BottleServer::StreamGone(StreamConnection* c) {
  auto it = streams_.find(c);
  if (it == streams_.end()) return;
  // Taken out before the erase, because c is used below and the map may hold the last reference.
  std::shared_ptr<StreamConnection> hold = std::move(it->second);
  streams_.erase(it);
  streams_per_address_.Remove(c->address());
  Unnote(stream_address_noted_, streams_per_address_, c->address(), options_.max_streams_per_address);
  service_.StreamClosed(c);
  if (c->registered) {
    c->registered = false;
    log_.Line("stream: " + c->peer() + " " + c->tag + " closed");
  }
  // Released on its own loop, after every delivery that was queued there before the hub
  // forgot it.
  asio::post(loops_->at(c->loop()), [hold = std::move(hold)] {});
  // The second half of a Stop() that found streams open: the last one to go drops the guard and
  // releases the loops.
  if (stopped_ && streams_.empty()) {
    stopping_guard_.reset();
    loops_->Release();
  }
}

// An estimate of the memory behind the stream queues: the bytes the hub reports plus a fixed cost
// for each queue entry. The loops change their counters while these are read, so the sum may lag a
// little; relaxed loads are enough because no other data depends on them.
std::size_t BottleServer::StreamOutput() const {
  std::size_t entries = 0;
  for (const StreamFlusher& f : flushers_) entries += f.entries.load(std::memory_order_relaxed);
  return service_.hub().BytesHeld() + entries * kStreamEntryCost;
}

// Must run on the loop it names, since marked and queued have no lock. The queued flag keeps one
// flush task pending for each loop, however many streams are marked before it runs.
void BottleServer::MarkForFlush(std::size_t loop, std::shared_ptr<StreamConnection> c) {
  StreamFlusher& f = flushers_[loop];
  f.marked.push_back(std::move(c));
  if (f.queued) return;
  f.queued = true;
  asio::post(loops_->at(loop), [this, loop] { FlushStreams(loop); });
}

// Every push queued on the loop before this task has run: each marked stream now writes all
// its blocks in one call. A slice of streams at a time, so that requests waiting on the same
// loop are read in between, and the bottles they bring join the writes still to come.
void BottleServer::FlushStreams(std::size_t loop) {
  constexpr std::size_t kSlice = 128;
  StreamFlusher& f = flushers_[loop];
  std::size_t n = std::min(kSlice, f.marked.size());
  // The slice leaves marked before any Flush() runs, so a stream marked again meanwhile is
  // appended without disturbing this pass. 300 marked streams take three tasks, of 128, 128 and
  // 44. queued stays true between them, which keeps MarkForFlush from posting a second task.
  f.spare.assign(std::make_move_iterator(f.marked.begin()),
                 std::make_move_iterator(f.marked.begin() + static_cast<long>(n)));
  f.marked.erase(f.marked.begin(), f.marked.begin() + static_cast<long>(n));
  for (const auto& c : f.spare) c->Flush();
  f.spare.clear();
  if (f.marked.empty()) f.queued = false;
  else asio::post(loops_->at(loop), [this, loop] { FlushStreams(loop); });
}

// Runs a function on the main loop after ms milliseconds. The handler owns the timer until it
// fires, and timers_ exists so that Stop() can cancel it. After a stop, run is dropped without
// being called.
void BottleServer::Later(int ms, std::function<void()> run) {
  if (stopped_) return;
  auto timer = std::make_shared<asio::steady_timer>(io_, milliseconds(ms));
  timers_.insert(timer);
  timer->async_wait([this, timer, run = std::move(run)](std::error_code ec) {
    timers_.erase(timer);
    if (!ec && !stopped_) run();
  });
}

void BottleServer::TurnAway(tcp::socket& s) {
  ++turned_away_;
  std::error_code ignored;
  s.close(ignored);
}

// Keeps a failed accept from ending the accepting: the method in again is called after a pause, 10
// ms when descriptors ran out and 100 ms otherwise. Without the pause, an error that lasts would
// make the accept fail in a tight circle. These timers are not in timers_, so Stop() does not
// cancel them and the handler tests stopped_ itself.
void BottleServer::AcceptFailed(const std::error_code& ec, tcp::acceptor& acceptor, void (BottleServer::*again)()) {
  auto later = [this, again](int ms) {
    auto timer = std::make_shared<asio::steady_timer>(io_, milliseconds(ms));
    timer->async_wait([this, timer, again](std::error_code e) {
      if (!e && !stopped_) (this->*again)();
    });
  };
  if (ec == asio::error::no_descriptors || ec.value() == ENFILE) {
    ++out_of_descriptors_;
    // One of one always counts as the cap, so the shortage is logged once. The next accept that
    // works calls Reached(0, 10), which arms the notice again.
    if (descriptors_cap_.Reached(1, 1))
      log_.Line("descriptors: none left; new connections are closed at once until some end");
    // The spare descriptor lets the waiting connection be taken and closed, so that it
    // neither hangs in the backlog nor wakes the loop again and again.
    spare_fd_.reset();
    // The waiting connection may have gone by now; then refused is not valid and nothing is
    // counted.
    UniqueFd refused(::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (refused.valid()) ++turned_away_;
    // Closed before the reopen below, so that its descriptor is free to become the spare again.
    refused.reset();
    spare_fd_.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    return later(10);
  }
  later(100);
}

// Reads the proxy header in two parts: a fixed start that gives the length of the rest, then the
// rest. Only a complete header leads to admit, with the address to count and the peer to log.
// Connections still at this stage are in no other list, so they have a bound of their own, the
// HTTP cap for HTTP and streams together.
void BottleServer::ReadProxy(tcp::socket s, Admit admit) {
  if (intakes_.size() >= options_.max_http_connections) return TurnAway(s);
  auto in = std::make_shared<ProxyIntake>(std::move(s));
  in->admit = std::move(admit);
  intakes_.insert(in);
  auto refuse = [this, in](const char* why) {
    // The timer, a failed read and Stop() can each end the same intake; whoever removes it from
    // the set first wins, and the others return here. That includes the read that the close below
    // aborts.
    if (!intakes_.erase(in)) return;
    // Logs the 1st refusal, the 101st, the 201st and so on, so a misconfigured proxy does not
    // flood the log.
    if (proxy_refused_++ % 100 == 0) log_.Line(std::string("proxy: ") + PeerName(in->socket) + " " + why + ", closed");
    std::error_code ignored;
    in->timer.cancel();
    in->socket.close(ignored);
  };
  in->timer.expires_after(milliseconds(options_.http_timeout_ms));
  in->timer.async_wait([refuse](std::error_code ec) {
    if (!ec) refuse("sent no PROXY header in time");
  });
  asio::async_read(
      in->socket, asio::buffer(in->bytes.data(), kProxyHeaderStart),
      [this, in, refuse](std::error_code ec, std::size_t) {
        if (ec || !intakes_.count(in)) return refuse("closed before its PROXY header");
        auto rest = ProxyRestLength(std::string_view(in->bytes.data(), kProxyHeaderStart));
        if (!rest) return refuse("sent no PROXY v2 header");
        in->rest = *rest;
        asio::async_read(
            in->socket, asio::buffer(in->bytes.data() + kProxyHeaderStart, in->rest),
            [this, in, refuse](std::error_code ec, std::size_t) {
              ProxySource source;
              if (ec || !intakes_.count(in) ||
                  ParseProxyHeader(std::string_view(in->bytes.data(), kProxyHeaderStart + in->rest), source) !=
                      ProxyParse::kDone)
                return refuse("sent a broken PROXY header");
              // Removed before the timer is cancelled, because a timeout that is already queued
              // still runs; its refuse then finds no entry and leaves the socket alone.
              intakes_.erase(in);
              in->timer.cancel();
              // A local header speaks for the connection itself, so the socket's own address
              // counts. Otherwise the client named in the header counts; counting the proxy's
              // address would put all its clients under one per-address cap.
              std::string address = source.local ? SourceAddress(in->socket, options_.ipv6_prefix)
                                                 : CountedAddress(source.client.address(), options_.ipv6_prefix);
              std::string peer = source.local
                                     ? PeerName(in->socket)
                                     : source.client.address().to_string() + ":" + std::to_string(source.client.port());
              in->admit(std::move(in->socket), address, peer);
            });
      });
}

void BottleServer::AcceptHttp() {
  http_acceptor_.async_accept([this](std::error_code ec, tcp::socket s) {
    if (stopped_) return;
    if (ec) return AcceptFailed(ec, http_acceptor_, &BottleServer::AcceptHttp);
    descriptors_cap_.Reached(0, 10);
    if (options_.proxy_protocol) {
      ReadProxy(std::move(s), [this](tcp::socket s, const std::string& address, const std::string& peer) {
        AdmitHttp(std::move(s), address, peer);
      });
    } else {
      // Both texts are read before the move, as the socket has no endpoint afterwards.
      std::string address = SourceAddress(s, options_.ipv6_prefix), peer = PeerName(s);
      AdmitHttp(std::move(s), address, peer);
    }
    AcceptHttp();
  });
}

void BottleServer::AdmitHttp(tcp::socket s, const std::string& address, const std::string& peer) {
  if (stopped_) return;
  {
    std::size_t from_address = http_per_address_.Count(address);
    // These two tests only write the log, once for each time a cap is reached; the decision is
    // made below.
    if (from_address >= options_.max_http_per_address && http_address_noted_.insert(address).second)
      log_.Line("http: " + address + " has " + std::to_string(from_address) +
                " connections open (the most for one address), turning its new ones away");
    if (http_cap_.Reached(http_.size(), options_.max_http_connections))
      log_.Line("http: " + std::to_string(http_.size()) + " connections open (the cap), turning new ones away");
    // The order matters: Add runs only when the total has room, so a connection refused for the
    // total never leaves a count on its address that nothing would give back.
    if (http_.size() >= options_.max_http_connections ||
        !http_per_address_.Add(address, options_.max_http_per_address)) {
      TurnAway(s);
    } else {
      auto c = std::make_shared<HttpConnection>(*this, std::move(s), address, peer, faults_.Take(FaultSide::kHttp));
      http_.push_back(c);
      // Set before Start(), because a connection that ends early reaches Forget, which erases
      // through place.
      c->place = std::prev(http_.end());
      c->Start();
    }
  }
}

void BottleServer::AcceptStream() {
  // The loop is chosen before the accept, so that without a proxy the new socket belongs to it
  // from the start.
  std::size_t loop = loops_->NextStreamLoop();
  // Behind a proxy the socket is read on the main loop first (its header), then handed to its loop.
  asio::io_context& into = options_.proxy_protocol ? io_ : loops_->at(loop);
  stream_acceptor_.async_accept(into, [this, loop](std::error_code ec, tcp::socket s) {
    if (stopped_) return;
    if (ec) return AcceptFailed(ec, stream_acceptor_, &BottleServer::AcceptStream);
    descriptors_cap_.Reached(0, 10);
    if (options_.proxy_protocol) {
      ReadProxy(std::move(s), [this, loop](tcp::socket s, const std::string& address, const std::string& peer) {
        std::error_code ec;
        // An Asio socket stays with the loop it was made for, so the bare descriptor is taken out
        // and given to a new socket on the chosen loop. The protocol has to be read first, since s
        // has no endpoint after the release. Between the two sockets fd owns the descriptor, so
        // that it has one owner at each step.
        auto protocol = s.local_endpoint(ec).protocol();
        UniqueFd fd(ec ? -1 : s.release(ec));
        tcp::socket moved(loops_->at(loop));
        if (fd.valid() && !ec) moved.assign(protocol, fd.get(), ec);
        if (!fd.valid() || ec) return;  // a descriptor no socket took is closed
        fd.release();                   // the socket owns it now
        AdmitStream(loop, std::move(moved), address, peer);
      });
    } else {
      std::string address = SourceAddress(s, options_.ipv6_prefix), peer = PeerName(s);
      AdmitStream(loop, std::move(s), address, peer);
    }
    AcceptStream();
  });
}

void BottleServer::AdmitStream(std::size_t loop, tcp::socket s, const std::string& address, const std::string& peer) {
  if (stopped_) return;
  {
    std::size_t from_address = streams_per_address_.Count(address);
    if (from_address >= options_.max_streams_per_address && stream_address_noted_.insert(address).second)
      log_.Line("stream: " + address + " has " + std::to_string(from_address) +
                " streams open (the most for one address), turning its new ones away");
    if (stream_cap_.Reached(streams_.size(), options_.max_stream_connections))
      log_.Line("stream: " + std::to_string(streams_.size()) + " streams open (the cap), turning new ones away");
    // streams_ also holds streams that have not yet sent their id, so they count towards both
    // caps.
    if (streams_.size() >= options_.max_stream_connections ||
        !streams_per_address_.Add(address, options_.max_streams_per_address)) {
      TurnAway(s);
    } else {
      auto c = std::make_shared<StreamConnection>(*this, loop, std::move(s), address, peer,
                                                  faults_.Take(FaultSide::kStream));
      // Listed before Start() is posted, as the other loop may run it at once and StreamGreeted
      // ignores a stream it does not find here.
      streams_[c.get()] = c;
      asio::post(loops_->at(loop), [c] { c->Start(); });
    }
  }
}

void BottleServer::AcceptAdmin() {
  admin_acceptor_.async_accept([this](std::error_code ec, tcp::socket s) {
    if (stopped_) return;
    if (ec) return AcceptFailed(ec, admin_acceptor_, &BottleServer::AcceptAdmin);
    if (admins_.size() >= kMaxAdminConnections) {
      TurnAway(s);
    } else {
      auto c = std::make_shared<AdminConnection>(*this, std::move(s));
      admins_[c.get()] = c;
      c->Start();
    }
    AcceptAdmin();
  });
}

void BottleServer::ReceiveKeepAlive() {
  // One receive is pending at a time, so a single buffer and sender field are enough. The
  // datagram's content is not looked at, only where it came from. After an error nothing is
  // counted, and receiving goes on.
  keep_socket_.async_receive_from(asio::buffer(keep_buffer_), keep_sender_, [this](std::error_code ec, std::size_t) {
    if (stopped_) return;
    if (!ec) {
      ++keep_total_;
      std::string who = keep_sender_.address().to_string() + ":" + std::to_string(keep_sender_.port());
      auto it = keep_counts_.find(who);
      if (it != keep_counts_.end()) {
        // Each new address and port takes an entry, so the map stops growing at kMaxKeepSenders;
        // datagrams of further senders show only in the total and in keep_uncounted_.
        ++it->second;
      } else if (keep_counts_.size() < kMaxKeepSenders) {
        keep_counts_[who] = 1;
        log_.Line("keep-alive: first datagram from " + who);
      } else {
        ++keep_uncounted_;
      }
    }
    ReceiveKeepAlive();
  });
}

// Builds the one line used by both the admin command and StatusTick. StatusTick logs it whenever
// the text differs from the last, so a field that changes constantly, such as an uptime, would
// bring a log line at each interval.
std::string BottleServer::Status() const {
  std::ostringstream s;
  s << "streams=" << streams_.size() << " accepted=" << streams_accepted_ << " replaced=" << streams_replaced_
    << " dropped=" << streams_dropped_.load() << " http_requests=" << http_requests_
    << " bottles=" << service_.stats().bottles << " votes=" << service_.stats().votes
    << " users_created=" << service_.stats().users_created << " ids_refused=" << service_.stats().ids_refused
    << " refused=" << service_.stats().refused << " flood_refused=" << service_.stats().flood_refused
    << " turned_away=" << turned_away_ << " out_of_descriptors=" << out_of_descriptors_
    << " loops=" << (loops_ ? loops_->size() : 0) << " keepalive_datagrams=" << keep_total_
    << " keepalive_senders=" << keep_counts_.size();
  if (keep_uncounted_) s << " keepalive_uncounted=" << keep_uncounted_;
  std::size_t shown = 0;
  for (const auto& [who, n] : keep_counts_) {
    // Eight senders are listed; a ninth is shown as dots to keep the line short.
    if (++shown > 8) {
      s << " ...";
      break;
    }
    s << " " << who << "=" << n;
  }
  return s.str();
}

// Fills a snapshot for the metrics. requests is a pointer into this server rather than a copy, so
// the snapshot must not outlive it. members is appended to, so it should come in empty. Channel
// names are Shift-JIS, and one that does not convert appears in its ForLog form instead.
void BottleServer::FillMetrics(MetricsSnapshot& s) const {
  const ServiceStats& stats = service_.stats();
  s.requests = &requests_;
  s.bottles_stored = stats.bottles;
  s.votes_counted = stats.votes;
  s.deliveries = stats.deliveries;
  s.flood_refusals = stats.flood_refused;
  s.new_id_refusals = stats.ids_refused;
  s.ban_refusals = stats.ban_refused;
  s.ng_word_refusals = stats.ng_word_refused;
  s.streams_open = streams_.size();
  s.streams_accepted = streams_accepted_;
  s.streams_dropped = streams_dropped_.load();
  s.http_connections = http_.size();
  s.http_queued_bytes = http_output_;
  s.stream_queued_bytes = StreamOutput();
  for (const Channel& ch : service_.channels()) {
    std::string name;
    if (!SjisToUtf8(ch.name, name)) name = ForLog(ch.name);
    s.members.emplace_back(std::move(name), service_.hub().Members(ch.name));
  }
}

void BottleServer::StatusTick() {
  std::string now = Status();
  if (now != last_status_) {
    log_.Line("status: " + now);
    last_status_ = now;
  }
  status_timer_.expires_after(milliseconds(options_.status_interval_ms));
  status_timer_.async_wait([this](std::error_code e) {
    if (!e) StatusTick();
  });
}

namespace {

// The texts go through Sj before they are posted, as the service takes Shift-JIS.
struct DemoBottle {
  const char* ghost;
  const char* script;
};

// Sample bottles of our own, in Sakura Script.
const DemoBottle kDemoBottles[] = {
    {"ミナト", "\\h\\s[0]こんにちは。ボトルの世界へようこそ。\\w9\\u\\s[10]ここでは短い台本を流し合うんだ。\\e"},
    {"ミナト", "\\h\\s[5]今日はいい天気だね。\\w9\\n\\s[0]散歩日和かな。\\u\\s[10]外に出ないけどね。\\e"},
    {"コハク", "\\u\\s[10]チャンネルを選ぶと、そこに流れたボトルが届くよ。\\w9\\h\\s[0]便利ですね。\\e"},
    {"コハク", "\\h\\s[0]投票や同意ができるのも、ボトルの楽しみのひとつです。\\e"},
    {"ミナト", "\\h\\s[4]お茶がおいしい季節になりました。\\w9\\u\\s[10]年中言ってない？\\e"},
    {"コハク", "\\u\\s[10]ログはあとからダウンロードもできる。\\w9\\h\\s[5]見逃しても安心です。\\e"},
};

}  // namespace

// Posts one sample and sets the timer again. The same step picks the bottle and the channel, each
// by its own remainder: with six bottles and four open channels, step 7 posts bottle 1 to channel
// 3. While every channel is closed to posting, the step stays where it is and the timer goes on.
void BottleServer::DemoTick() {
  std::vector<const Channel*> open;
  for (const Channel& c : service_.channels())
    if (!c.nopost) open.push_back(&c);
  if (!open.empty()) {
    const DemoBottle& b = kDemoBottles[demo_step_ % (sizeof kDemoBottles / sizeof kDemoBottles[0])];
    const Channel* ch = open[demo_step_ % open.size()];
    ++demo_step_;
    service_.Post(ch->name, Sj(b.ghost), Sj(b.script), "demo",
                  [this](const std::string& mid, const std::string& error) {
                    if (mid.empty()) log_.Line("demo: could not post (" + error + ")");
                  });
  }
  demo_timer_.expires_after(milliseconds(options_.demo_interval_ms));
  demo_timer_.async_wait([this](std::error_code e) {
    if (!e) DemoTick();
  });
}

void BottleServer::Admin(const std::string& line, std::function<void(std::string)> done) {
  Admin(line, "admin", std::move(done));
}

// Runs one command line for who. Each path either calls done or hands it on, which a new command
// must do as well: an admin connection reads its next line only after it has written an answer.
void BottleServer::Admin(const std::string& line, const std::string& who, std::function<void(std::string)> done) {
  std::string word = line.substr(0, line.find(' '));
  if (Moderation::Handles(word)) return service_.moderation().Run(line, who, std::move(done));
  std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : std::string();
  if (word == "status") return done("OK " + Status());
  if (word == "fault") {
    if (rest == "clear") {
      faults_.Clear();
      log_.Line("admin: faults cleared");
      return done("OK");
    }
    std::string error;
    auto f = ParseFault(rest, error);
    if (!f) return done("NG " + error);
    faults_.Add(*f);
    log_.Line("admin: fault " + rest + " queued");
    return done("OK");
  }
  if (word == "post") {
    // post CHANNEL<TAB>SCRIPT[<TAB>GHOST], UTF-8
    std::size_t t1 = rest.find('\t');
    if (t1 == std::string::npos) return done("NG usage: post CHANNEL<TAB>SCRIPT[<TAB>GHOST]");
    std::size_t t2 = rest.find('\t', t1 + 1);
    std::string channel, script, ghost;
    // The fields are split at tabs because names and scripts may contain spaces. For A, tab, B,
    // tab, C the tabs are at 1 and 3, so the script is the one character from 2. Without a second
    // tab the script runs to the end and ghost stays empty.
    bool ok = Utf8ToSjis(rest.substr(0, t1), channel) &&
              Utf8ToSjis(rest.substr(t1 + 1, t2 == std::string::npos ? std::string::npos : t2 - t1 - 1), script) &&
              (t2 == std::string::npos || Utf8ToSjis(rest.substr(t2 + 1), ghost));
    if (!ok) return done("NG text without a Shift-JIS form");
    service_.Post(channel, ghost, script, "admin",
                  [done = std::move(done)](const std::string& mid, const std::string& error) {
                    // An empty mid means the post failed, and error then holds the reason.
                    done(mid.empty() ? "NG " + error : "OK " + mid);
                  });
    return;
  }
  done(
      "NG unknown command (status, fault SPEC, fault clear, post, hide, unhide, ban, unban, bans, ngword, ngwords, "
      "quit)");
}

// Writes a temporary file beside the target and renames it over, so a program waiting for the
// ports sees either no new file or a complete one.
bool WritePortsFile(const std::string& path, const BoundPorts& ports, std::string& error) {
  std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) {
    error = "cannot write " + tmp;
    return false;
  }
  std::fprintf(f, "http=%d stream=%d keep=%d admin=%d\n", ports.http, ports.stream, ports.keep, ports.admin);
  // fclose is part of the test because buffered output may fail only when it is flushed there; the
  // rename is then skipped and the old file stays.
  bool ok = std::fclose(f) == 0 && std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) error = "cannot write " + path;
  return ok;
}

}  // namespace bsv
