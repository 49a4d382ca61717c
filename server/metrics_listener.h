// The metrics port: `GET /metrics` answered with the page of server_metrics.h, on its own
// address (loopback by default: the figures name channels and the load, which are nobody
// else's business). One request per connection, HTTP/1.0, closed after the reply; a few
// connections at once, each given a short time to send its request.
#pragma once
#include <asio.hpp>

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace bsv {

class MetricsListener {
 public:
  // page makes the metrics text when a scrape comes (on the loop of io).
  MetricsListener(asio::io_context& io, std::function<std::string()> page);
  ~MetricsListener();
  bool Start(const std::string& bind, int port, std::string& error);
  void Stop();  // closes the port and every connection
  int port() const { return port_; }

  static constexpr int kTimeoutMs = 5000;
  static constexpr std::size_t kMaxConnections = 16;

 private:
  struct Exchange;
  void Accept();
  void Read(const std::shared_ptr<Exchange>& e);
  void Done(const std::shared_ptr<Exchange>& e);

  asio::io_context& io_;
  std::function<std::string()> page_;
  asio::ip::tcp::acceptor acceptor_;
  std::set<std::shared_ptr<Exchange>> open_;
  int port_ = 0;
  bool stopped_ = false;
};

}  // namespace bsv
