#include "server/bottle_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cstdio>
#include <deque>
#include <sstream>

#include "server/limits.h"
#include "server/request_parsers.h"
#include "server/secret_id.h"
#include "server/sjis_text.h"
#include "server/wire_format.h"

namespace bsv {

using asio::ip::tcp;
using asio::ip::udp;
using std::chrono::milliseconds;

namespace {

std::string Peer(const tcp::socket& s) {
  std::error_code ec;
  auto ep = s.remote_endpoint(ec);
  return ec ? std::string("?") : ep.address().to_string() + ":" + std::to_string(ep.port());
}

// A chunk of a never-ending block: no empty line ever closes it.
const std::string& EndlessChunk() {
  static const std::string chunk(4096, 'x');
  return chunk;
}

constexpr int kEndlessPaceMs = 10;
constexpr int kDrainMs = 2000;
constexpr int kStreamSendBuffer = 128 * 1024;  // after a reply, how long unread request bytes are drained

}  // namespace

// ---------------------------------------------------------------------------------------
// HTTP: read one request, answer, close. HTTP/1.0 replies end with the connection.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(BottleServer& server, tcp::socket socket)
      : server_(server), socket_(std::move(socket)), deadline_(server.io()), pace_(server.io()) {}

  void Start() {
    peer_ = Peer(socket_);
    fault_ = server_.faults().Take(FaultSide::kHttp);
    if (fault_ && fault_->kind == FaultKind::kStopReading) {
      server_.log().Line("http: " + peer_ + " held without reading (fault)");
      ArmDeadline(server_.options().fault_hold_ms);
      return;
    }
    ArmDeadline(server_.options().http_timeout_ms);
    Read();
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    std::error_code ec;
    deadline_.cancel();
    pace_.cancel();
    socket_.close(ec);
    server_.Forget(this);  // may free this object: nothing after
  }

 private:
  void ArmDeadline(int ms) {
    deadline_.expires_after(milliseconds(ms));
    deadline_.async_wait([self = shared_from_this()](std::error_code ec) {
      if (ec || self->closed_) return;
      if (!self->answered_) self->server_.log().Line("http: " + self->peer_ + " timed out");
      self->Close();
    });
  }

  void Read() {
    socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](std::error_code ec, std::size_t n) {
      if (self->closed_) return;
      if (ec) {
        self->Close();
        return;
      }
      ParseError e = self->parser_.Feed(std::string_view(self->buffer_.data(), n));
      if (e == ParseError::kNeedMore) {
        self->Read();
        return;
      }
      self->Answer(e);
    });
  }

  void Answer(ParseError e) {
    answered_ = true;
    ++server_.http_requests_;
    std::string reply;
    const HttpRequest& req = parser_.request();
    if (e != ParseError::kNone) {
      server_.log().Line("http: " + peer_ + " bad request (" + ParseErrorName(e) + ")");
      reply = ErrorReply(e == ParseError::kTooLarge ? 413 : e == ParseError::kNoContentLength ? 411 : 400);
    } else if (fault_ && fault_->kind == FaultKind::kStatus) {
      server_.log().Line("http: " + peer_ + " " + req.path + " answered " + std::to_string(fault_->number) + " (fault)");
      reply = ErrorReply(static_cast<int>(fault_->number));
    } else if (req.path != "/bottle2.cgi" && req.path != "/fetchlog.cgi") {
      server_.log().Line("http: " + peer_ + " no such path");
      reply = ErrorReply(404);
    } else if (req.method != "POST") {
      reply = ErrorReply(405);
    } else {
      ForcedNg forced;
      const ForcedNg* use = nullptr;
      if (fault_ && (fault_->kind == FaultKind::kNg || fault_->kind == FaultKind::kNgBare)) {
        forced.with_extra = fault_->kind == FaultKind::kNg;
        forced.extra = fault_->text;
        use = &forced;
        server_.log().Line("http: " + peer_ + " answered NG (fault)");
      }
      reply = req.path == "/bottle2.cgi" ? server_.service().HandleBottle2(req.body, use)
                                         : server_.service().HandleFetchLog(req.body, use);
    }
    if (fault_) {
      switch (fault_->kind) {
        case FaultKind::kMalformed:
          reply = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nCommand: broken";  // no LF at all
          server_.log().Line("http: " + peer_ + " malformed reply (fault)");
          break;
        case FaultKind::kCloseAfter:
          if (reply.size() > static_cast<std::size_t>(fault_->number)) reply.resize(fault_->number);
          server_.log().Line("http: " + peer_ + " reply cut after " + std::to_string(reply.size()) + " bytes (fault)");
          break;
        case FaultKind::kEndless:
          server_.log().Line("http: " + peer_ + " endless reply (fault)");
          ArmDeadline(server_.options().fault_hold_ms);
          reply_ = HttpHead(200) + "Command: ";
          WriteEndless();
          return;
        case FaultKind::kDelay: {
          server_.log().Line("http: " + peer_ + " reply delayed " + std::to_string(fault_->number) + " ms (fault)");
          reply_ = std::move(reply);
          ArmDeadline(static_cast<int>(fault_->number) + server_.options().http_timeout_ms);
          pace_.expires_after(milliseconds(fault_->number));
          pace_.async_wait([self = shared_from_this()](std::error_code ec) {
            if (!ec && !self->closed_) self->Write();
          });
          return;
        }
        default: break;
      }
    }
    reply_ = std::move(reply);
    Write();
  }

  void Write() {
    asio::async_write(socket_, asio::buffer(reply_), [self = shared_from_this()](std::error_code ec, std::size_t) {
      if (self->closed_) return;
      if (ec) {
        self->Close();
        return;
      }
      // End the reply with our FIN, then drain what the client may still send so that
      // closing does not turn into a reset that could destroy the reply in flight.
      std::error_code ignored;
      self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
      self->ArmDeadline(kDrainMs);
      self->Drain();
    });
  }

  void Drain() {
    socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](std::error_code ec, std::size_t) {
      if (self->closed_) return;
      if (ec) {
        self->Close();
        return;
      }
      self->Drain();
    });
  }

  void WriteEndless() {
    asio::async_write(socket_, asio::buffer(reply_), [self = shared_from_this()](std::error_code ec, std::size_t) {
      if (ec || self->closed_) {
        self->Close();
        return;
      }
      self->reply_ = EndlessChunk();
      self->pace_.expires_after(milliseconds(kEndlessPaceMs));
      self->pace_.async_wait([self](std::error_code ec2) {
        if (!ec2 && !self->closed_) self->WriteEndless();
      });
    });
  }

  BottleServer& server_;
  tcp::socket socket_;
  asio::steady_timer deadline_, pace_;
  std::array<char, 4096> buffer_{};
  HttpRequestParser parser_;
  std::optional<Fault> fault_;
  std::string reply_;
  std::string peer_;
  bool closed_ = false, answered_ = false;
};

// ---------------------------------------------------------------------------------------
// Stream: read the greeting, accept or refuse, then push blocks until either side closes.
class StreamConnection : public std::enable_shared_from_this<StreamConnection>, public IStreamPeer {
 public:
  StreamConnection(BottleServer& server, tcp::socket socket)
      : server_(server), socket_(std::move(socket)), timer_(server.io()) {}

  void Start() {
    peer_ = Peer(socket_);
    std::error_code ec;
    // A client that vanished without a word is found by TCP keep-alive within about 90 s.
    socket_.set_option(asio::socket_base::keep_alive(true), ec);
    socket_.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPIDLE>(60), ec);
    socket_.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPINTVL>(10), ec);
    socket_.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPCNT>(3), ec);
    socket_.set_option(tcp::no_delay(true), ec);
    // A fixed kernel buffer, so that what a stalled client costs is this plus our own queue.
    socket_.set_option(asio::socket_base::send_buffer_size(kStreamSendBuffer), ec);
    fault_ = server_.faults().Take(FaultSide::kStream);
    if (fault_ && fault_->kind == FaultKind::kStopReading) {
      server_.log().Line("stream: " + peer_ + " held without reading (fault)");
      Arm(server_.options().fault_hold_ms);
      return;
    }
    Arm(server_.options().greeting_timeout_ms);
    Read();
  }

  void Push(const SharedBytes& block) override {
    if (closed_ || dropping_) return;
    if (queued_ + block->size() > kMaxStreamQueueBytes) {
      // The client does not read: drop it, but not from inside the hub's loop.
      dropping_ = true;
      ++server_.streams_dropped_;
      server_.log().Line("stream: " + peer_ + " " + tag_ + " dropped, output queue full");
      asio::post(server_.io(), [self = shared_from_this()] { self->Close(); });
      return;
    }
    queue_.push_back(block);
    queued_ += block->size();
    if (!writing_) WriteQueue();
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    if (registered_) {
      registered_ = false;
      server_.service().StreamClosed(this);
      server_.log().Line("stream: " + peer_ + " " + tag_ + " closed");
    }
    std::error_code ec;
    timer_.cancel();
    socket_.close(ec);
    queue_.clear();
    server_.Forget(this);  // may free this object: nothing after
  }

 private:
  void Arm(int ms) {
    timer_.expires_after(milliseconds(ms));
    timer_.async_wait([self = shared_from_this()](std::error_code ec) {
      if (ec || self->closed_ || self->greeted_) return;
      self->server_.log().Line("stream: " + self->peer_ + " no greeting in time");
      self->Close();
    });
  }

  void Read() {
    socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](std::error_code ec, std::size_t n) {
      if (self->closed_) return;
      if (ec) {
        self->Close();
        return;
      }
      if (!self->greeted_) {
        ParseError e = self->greeting_.Feed(std::string_view(self->buffer_.data(), n));
        if (e == ParseError::kNone) {
          self->Greeted();
        } else if (e != ParseError::kNeedMore) {
          self->server_.log().Line("stream: " + self->peer_ + " bad greeting (" + ParseErrorName(e) + ")");
          self->Close();
          return;
        }
      }
      // Bytes after the greeting are not expected; they are read and thrown away so that a
      // close by the client is noticed.
      if (!self->closed_) self->Read();
    });
  }

  void Greeted() {
    greeted_ = true;
    timer_.cancel();
    const std::string& luid = greeting_.luid();
    tag_ = LuidTag(luid);
    user_ = server_.service().UserForLuid(luid);
    if (!user_) {
      server_.log().Line("stream: " + peer_ + " refused, unknown " + tag_);
      Enqueue(std::make_shared<const std::string>(StreamRefused()));
      close_when_sent_ = true;
      return;
    }
    if (fault_ && fault_->kind == FaultKind::kDelay) {
      server_.log().Line("stream: " + peer_ + " " + tag_ + " accepted " + std::to_string(fault_->number) +
                         " ms late (fault)");
      timer_.expires_after(milliseconds(fault_->number));
      timer_.async_wait([self = shared_from_this()](std::error_code ec) {
        if (!ec && !self->closed_) self->Accept();
      });
      return;
    }
    Accept();
  }

  void Accept() {
    if (fault_ && fault_->kind == FaultKind::kStatus) {
      server_.log().Line("stream: " + peer_ + " " + tag_ + " sent status \"" + fault_->text + "\" (fault)");
      Enqueue(std::make_shared<const std::string>(fault_->text + "\r\nContent-Type: text/plain\r\n\r\n"));
      return;
    }
    if (fault_ && fault_->kind == FaultKind::kCloseAfter) budget_ = static_cast<std::size_t>(fault_->number);
    Enqueue(std::make_shared<const std::string>(StreamAccepted()));
    ++server_.streams_accepted_;
    registered_ = true;
    server_.service().StreamOpened(this, user_);
    server_.log().Line("stream: " + peer_ + " " + tag_ + " accepted");
    if (fault_ && fault_->kind == FaultKind::kMalformed) {
      server_.log().Line("stream: " + peer_ + " malformed block (fault)");
      Enqueue(std::make_shared<const std::string>(
          "broadcastMessage\r\nChannel\r\nIfGhost\r\nScript\r\nMID\r\n\r\n"));
    }
    if (fault_ && fault_->kind == FaultKind::kEndless) {
      server_.log().Line("stream: " + peer_ + " endless block (fault)");
      endless_ = true;
      Enqueue(std::make_shared<const std::string>("broadcastMessage\r\nScript: "));
    }
  }

  void Enqueue(const SharedBytes& bytes) {
    queue_.push_back(bytes);
    queued_ += bytes->size();
    if (!writing_) WriteQueue();
  }

  void WriteQueue() {
    if (closed_) return;
    if (queue_.empty()) {
      if (close_when_sent_) {
        Close();
      } else if (endless_) {
        timer_.expires_after(milliseconds(kEndlessPaceMs));
        timer_.async_wait([self = shared_from_this()](std::error_code ec) {
          if (!ec && !self->closed_ && self->queue_.empty() && !self->writing_)
            self->Enqueue(std::make_shared<const std::string>(EndlessChunk()));
        });
      }
      return;
    }
    writing_ = true;
    std::vector<asio::const_buffer> buffers;
    std::size_t total = 0;
    for (std::size_t i = 0; i < queue_.size() && i < 64; ++i) {
      std::size_t size = queue_[i]->size();
      if (budget_ != SIZE_MAX) size = std::min(size, budget_ - std::min(budget_, total));
      if (size == 0) break;
      buffers.emplace_back(queue_[i]->data(), size);
      total += size;
    }
    std::size_t count = buffers.size();
    asio::async_write(socket_, buffers, [self = shared_from_this(), count, total](std::error_code ec, std::size_t) {
      self->writing_ = false;
      if (self->closed_) return;
      if (ec) {
        self->Close();
        return;
      }
      for (std::size_t i = 0; i < count; ++i) {
        self->queued_ -= self->queue_.front()->size();
        self->queue_.pop_front();
      }
      if (self->budget_ != SIZE_MAX) {
        self->budget_ -= std::min(self->budget_, total);
        if (self->budget_ == 0) {
          self->server_.log().Line("stream: " + self->peer_ + " cut after " + std::to_string(self->fault_->number) +
                                   " bytes (fault)");
          self->Close();
          return;
        }
      }
      self->WriteQueue();
    });
  }

  BottleServer& server_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::array<char, 2048> buffer_{};
  GreetingParser greeting_;
  std::optional<Fault> fault_;
  std::deque<SharedBytes> queue_;
  std::size_t queued_ = 0;
  std::size_t budget_ = SIZE_MAX;  // bytes left before a close-after fault closes the stream
  std::int64_t user_ = 0;
  std::string peer_, tag_;
  bool greeted_ = false, registered_ = false, writing_ = false, closed_ = false, dropping_ = false;
  bool close_when_sent_ = false, endless_ = false;
};

// ---------------------------------------------------------------------------------------
// Admin: UTF-8 command lines on a loopback port, one answer line each.
class AdminConnection : public std::enable_shared_from_this<AdminConnection> {
 public:
  AdminConnection(BottleServer& server, tcp::socket socket)
      : server_(server), socket_(std::move(socket)), input_(kMaxAdminLine) {}

  void Start() { Read(); }

  void Close() {
    if (closed_) return;
    closed_ = true;
    std::error_code ec;
    socket_.close(ec);
    server_.Forget(this);
  }

 private:
  void Read() {
    asio::async_read_until(socket_, input_, '\n', [self = shared_from_this()](std::error_code ec, std::size_t n) {
      if (self->closed_) return;
      if (ec) {
        if (ec == asio::error::not_found) self->Reply("NG line too long\n", true);
        else self->Close();
        return;
      }
      std::string line(asio::buffers_begin(self->input_.data()), asio::buffers_begin(self->input_.data()) + n);
      self->input_.consume(n);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (line == "quit") {
        self->Close();
        return;
      }
      self->Reply(self->server_.Admin(line) + "\n", false);
    });
  }

  void Reply(std::string text, bool then_close) {
    out_ = std::move(text);
    asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this(), then_close](std::error_code ec, std::size_t) {
      if (ec || then_close) self->Close();
      else self->Read();
    });
  }

  BottleServer& server_;
  tcp::socket socket_;
  asio::streambuf input_;
  std::string out_;
  bool closed_ = false;
};

// ---------------------------------------------------------------------------------------

BottleServer::BottleServer(asio::io_context& io, BottleService& service, EventLog& log, ServerOptions options)
    : io_(io), service_(service), log_(log), options_(std::move(options)), http_acceptor_(io),
      stream_acceptor_(io), admin_acceptor_(io), keep_socket_(io), demo_timer_(io), status_timer_(io) {}

BottleServer::~BottleServer() { Stop(); }

bool BottleServer::Start(std::string& error) {
  std::error_code ec;
  auto address = asio::ip::make_address(options_.bind, ec);
  if (ec) {
    error = "bad bind address " + options_.bind;
    return false;
  }
  auto listen = [&](tcp::acceptor& a, const asio::ip::address& addr, int port, const char* what, int& bound) {
    tcp::endpoint ep(addr, static_cast<unsigned short>(port));
    a.open(ep.protocol(), ec);
    if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) a.bind(ep, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      error = std::string("cannot listen for ") + what + " on " + addr.to_string() + ":" + std::to_string(port) +
              ": " + ec.message();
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
  if (!listen(http_acceptor_, address, options_.http_port, "http", ports_.http)) return false;
  if (!listen(stream_acceptor_, address, options_.stream_port, "stream", ports_.stream)) return false;
  if (options_.admin_port >= 0) {
    if (!valid(options_.admin_port)) {
      error = "port out of range";
      return false;
    }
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
  AcceptHttp();
  AcceptStream();
  if (admin_acceptor_.is_open()) AcceptAdmin();
  ReceiveKeepAlive();
  if (options_.demo) {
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

void BottleServer::Stop() {
  if (stopped_) return;
  stopped_ = true;
  std::error_code ec;
  http_acceptor_.close(ec);
  stream_acceptor_.close(ec);
  admin_acceptor_.close(ec);
  keep_socket_.close(ec);
  demo_timer_.cancel();
  status_timer_.cancel();
  // Close() removes each connection from its map.
  while (!http_.empty()) {
    auto c = http_.begin()->second;
    c->Close();
  }
  while (!streams_.empty()) {
    auto c = streams_.begin()->second;
    c->Close();
  }
  while (!admins_.empty()) {
    auto c = admins_.begin()->second;
    c->Close();
  }
}

void BottleServer::Forget(HttpConnection* c) {
  auto keep = http_.find(c);
  if (keep == http_.end()) return;
  auto hold = keep->second;  // outlive the erase; pending handlers keep their own reference
  http_.erase(keep);
}
void BottleServer::Forget(StreamConnection* c) {
  auto keep = streams_.find(c);
  if (keep == streams_.end()) return;
  auto hold = keep->second;
  streams_.erase(keep);
}
void BottleServer::Forget(AdminConnection* c) {
  auto keep = admins_.find(c);
  if (keep == admins_.end()) return;
  auto hold = keep->second;
  admins_.erase(keep);
}

void BottleServer::RetryLater(void (BottleServer::*accept)()) {
  auto timer = std::make_shared<asio::steady_timer>(io_, milliseconds(100));
  timer->async_wait([this, timer, accept](std::error_code ec) {
    if (!ec && !stopped_) (this->*accept)();
  });
}

bool BottleServer::OverLimit(std::size_t open, std::size_t limit, const char* what, tcp::socket& s) {
  if (open < limit) return false;
  // Logged for the first and then every 1000th, so a flood cannot flood the log too.
  if (turned_away_++ % 1000 == 0)
    log_.Line(std::string(what) + ": " + std::to_string(open) + " connections open, turning new ones away");
  std::error_code ignored;
  s.close(ignored);
  return true;
}

// Accepts on one of the TCP ports for ever: each connection goes into its map (which keeps it
// alive) unless that kind is at its limit; a failed accept is tried again a little later.
template <typename Connection>
void BottleServer::AcceptInto(asio::ip::tcp::acceptor& acceptor,
                              std::map<Connection*, std::shared_ptr<Connection>>& open, std::size_t limit,
                              const char* what, void (BottleServer::*again)()) {
  acceptor.async_accept([this, &open, limit, what, again](std::error_code ec, tcp::socket s) {
    if (stopped_) return;
    if (ec) return RetryLater(again);
    if (!OverLimit(open.size(), limit, what, s)) {
      auto c = std::make_shared<Connection>(*this, std::move(s));
      open[c.get()] = c;
      c->Start();
    }
    (this->*again)();
  });
}

void BottleServer::AcceptHttp() {
  AcceptInto(http_acceptor_, http_, options_.max_http_connections, "http", &BottleServer::AcceptHttp);
}

void BottleServer::AcceptStream() {
  AcceptInto(stream_acceptor_, streams_, options_.max_stream_connections, "stream", &BottleServer::AcceptStream);
}

void BottleServer::AcceptAdmin() {
  AcceptInto(admin_acceptor_, admins_, kMaxAdminConnections, "admin", &BottleServer::AcceptAdmin);
}

void BottleServer::ReceiveKeepAlive() {
  keep_socket_.async_receive_from(asio::buffer(keep_buffer_), keep_sender_, [this](std::error_code ec, std::size_t) {
    if (stopped_) return;
    if (!ec) {
      ++keep_total_;
      std::string who = keep_sender_.address().to_string() + ":" + std::to_string(keep_sender_.port());
      auto it = keep_counts_.find(who);
      if (it != keep_counts_.end()) {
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

std::string BottleServer::Status() const {
  std::ostringstream s;
  s << "streams=" << streams_.size() << " accepted=" << streams_accepted_
    << " dropped=" << streams_dropped_ << " http_requests=" << http_requests_
    << " bottles=" << service_.stats().bottles << " votes=" << service_.stats().votes
    << " users_created=" << service_.stats().users_created << " refused=" << service_.stats().refused
    << " turned_away=" << turned_away_ << " keepalive_datagrams=" << keep_total_ << " keepalive_senders=" << keep_counts_.size();
  if (keep_uncounted_) s << " keepalive_uncounted=" << keep_uncounted_;
  std::size_t shown = 0;
  for (const auto& [who, n] : keep_counts_) {
    if (++shown > 8) {
      s << " ...";
      break;
    }
    s << " " << who << "=" << n;
  }
  return s.str();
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

void BottleServer::DemoTick() {
  std::vector<const Channel*> open;
  for (const Channel& c : service_.channels())
    if (!c.nopost) open.push_back(&c);
  if (!open.empty()) {
    const DemoBottle& b = kDemoBottles[demo_step_ % (sizeof kDemoBottles / sizeof kDemoBottles[0])];
    const Channel* ch = open[demo_step_ % open.size()];
    ++demo_step_;
    std::string error;
    if (service_.Post(ch->name, Sj(b.ghost), Sj(b.script), error, "demo").empty())
      log_.Line("demo: could not post (" + error + ")");
  }
  demo_timer_.expires_after(milliseconds(options_.demo_interval_ms));
  demo_timer_.async_wait([this](std::error_code e) {
    if (!e) DemoTick();
  });
}

std::string BottleServer::Admin(const std::string& line) {
  std::string word = line.substr(0, line.find(' '));
  std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : std::string();
  if (word == "status") return "OK " + Status();
  if (word == "fault") {
    if (rest == "clear") {
      faults_.Clear();
      log_.Line("admin: faults cleared");
      return "OK";
    }
    std::string error;
    auto f = ParseFault(rest, error);
    if (!f) return "NG " + error;
    faults_.Add(*f);
    log_.Line("admin: fault " + rest + " queued");
    return "OK";
  }
  if (word == "post") {
    // post CHANNEL<TAB>SCRIPT[<TAB>GHOST], UTF-8
    std::size_t t1 = rest.find('\t');
    if (t1 == std::string::npos) return "NG usage: post CHANNEL<TAB>SCRIPT[<TAB>GHOST]";
    std::size_t t2 = rest.find('\t', t1 + 1);
    std::string channel, script, ghost;
    bool ok = Utf8ToSjis(rest.substr(0, t1), channel) &&
              Utf8ToSjis(rest.substr(t1 + 1, t2 == std::string::npos ? std::string::npos : t2 - t1 - 1), script) &&
              (t2 == std::string::npos || Utf8ToSjis(rest.substr(t2 + 1), ghost));
    if (!ok) return "NG text without a Shift-JIS form";
    std::string error;
    std::string mid = service_.Post(channel, ghost, script, error);
    if (mid.empty()) return "NG " + error;
    return "OK " + mid;
  }
  return "NG unknown command (status, fault SPEC, fault clear, post, quit)";
}

bool WritePortsFile(const std::string& path, const BoundPorts& ports, std::string& error) {
  std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "w");
  if (!f) {
    error = "cannot write " + tmp;
    return false;
  }
  std::fprintf(f, "http=%d stream=%d keep=%d admin=%d\n", ports.http, ports.stream, ports.keep, ports.admin);
  bool ok = std::fclose(f) == 0 && std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) error = "cannot write " + path;
  return ok;
}

}  // namespace bsv
