/*
 * Answers HTTP scrapes with a page made on demand. Start opens the port and arms Accept, which
 * arms itself again after each connection. An accepted socket becomes an Exchange in open_, is
 * read until the parser has a request or an error, gets one reply and ends in Done. The handlers
 * share open_ and stopped_ without a lock, so they and Stop must run on one thread.
 */
#include "server/metrics_listener.h"

#include <array>
#include <chrono>

#include "server/request_parsers.h"
#include "server/server_metrics.h"
#include "server/wire_format.h"

namespace bsv {

// Handlers hold a shared pointer to it, so the buffer and the reply outlive an operation still
// pending when open_ drops the exchange.
struct MetricsListener::Exchange {
  explicit Exchange(asio::io_context& io, asio::ip::tcp::socket s) : socket(std::move(s)), deadline(io) {}
  asio::ip::tcp::socket socket;
  asio::steady_timer deadline;
  std::array<char, 2048> buffer{};
  HttpRequestParser parser;
  std::string reply;
};

MetricsListener::MetricsListener(asio::io_context& io, std::function<std::string()> page)
    : io_(io), page_(std::move(page)), acceptor_(io) {}

MetricsListener::~MetricsListener() { Stop(); }

bool MetricsListener::Start(const std::string& bind, int port, std::string& error) {
  std::error_code ec;
  asio::ip::address address = asio::ip::make_address(bind, ec);
  if (ec) {
    error = "bad metrics address " + bind;
    return false;
  }
  asio::ip::tcp::endpoint at(address, static_cast<unsigned short>(port));
  acceptor_.open(at.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(at, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen for metrics on " + bind + ":" + std::to_string(port) + ": " + ec.message();
    acceptor_.close(ec);
    return false;
  }
  // Asked from the socket, because a configured port of 0 is replaced by the one the system chose.
  port_ = acceptor_.local_endpoint(ec).port();
  Accept();
  return true;
}

void MetricsListener::Stop() {
  // Stop may come twice, once from the owner and again from the destructor.
  if (stopped_) return;
  stopped_ = true;
  std::error_code ec;
  acceptor_.close(ec);
  for (const auto& e : open_) {
    e->socket.close(ec);
    e->deadline.cancel();
  }
  open_.clear();
}

void MetricsListener::Accept() {
  acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket s) {
    if (stopped_) return;
    if (!ec) {
      if (open_.size() >= kMaxConnections) {
        s.close(ec);  // a scraper needs one at a time; more is no scraper
      } else {
        auto e = std::make_shared<Exchange>(io_, std::move(s));
        open_.insert(e);
        e->deadline.expires_after(std::chrono::milliseconds(kTimeoutMs));
        // One deadline covers reading and writing together. Done cancels it, and the handler then
        // gets an error and does nothing.
        e->deadline.async_wait([this, e](std::error_code timer) {
          if (!timer) Done(e);
        });
        Read(e);
      }
    }
    Accept();
  });
}

void MetricsListener::Read(const std::shared_ptr<Exchange>& e) {
  e->socket.async_read_some(asio::buffer(e->buffer), [this, e](std::error_code ec, std::size_t n) {
    // The deadline may have ended this exchange while a finished read was still queued.
    if (stopped_ || !open_.count(e)) return;
    if (ec) return Done(e);
    ParseError p = e->parser.Feed(std::string_view(e->buffer.data(), n));
    if (p == ParseError::kNeedMore) return Read(e);
    const HttpRequest& r = e->parser.request();
    // The path is checked before the method: POST /metrics gets 405, POST /other gets 404.
    if (p != ParseError::kNone) {
      e->reply = ErrorReply(p == ParseError::kBadVersion        ? 505
                            : p == ParseError::kNoContentLength ? 411
                            : p == ParseError::kTooLarge        ? 413
                                                                : 400);
    } else if (r.path != "/metrics") {
      e->reply = ErrorReply(404);
    } else if (r.method != "GET") {
      e->reply = ErrorReply(405);
    } else {
      std::string body = page_();
      e->reply = "HTTP/1.0 200 OK\r\nContent-Type: " + std::string(kMetricsContentType) +
                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nCache-Control: no-store\r\n\r\n" + body;
    }
    // async_write does not copy the text, so it lives in the exchange and not in a local.
    asio::async_write(e->socket, asio::buffer(e->reply), [this, e](std::error_code, std::size_t) {
      if (!stopped_) Done(e);
    });
  });
}

// May run twice for one exchange, when the deadline closes the socket and the aborted write then
// reports. The second run changes nothing: errors go to ec, and erase finds no entry.
void MetricsListener::Done(const std::shared_ptr<Exchange>& e) {
  std::error_code ec;
  e->socket.shutdown(asio::socket_base::shutdown_both, ec);
  e->socket.close(ec);
  e->deadline.cancel();
  open_.erase(e);
}

}  // namespace bsv
