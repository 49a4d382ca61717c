// The loopback admin port: UTF-8 command lines, one answer line each (main loop). A
// connection whose line looks like an HTTP request line ("POST /x HTTP/1.1": a method in
// capitals and a path) is closed at once without running it or anything after it, so a web
// page in a local browser cannot send commands inside a request.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "server/bottle_server.h"

namespace bsv {

bool LooksLikeHttpRequestLine(std::string_view line);

class AdminConnection : public std::enable_shared_from_this<AdminConnection> {
 public:
  AdminConnection(BottleServer& server, asio::ip::tcp::socket socket)
      : server_(server), socket_(std::move(socket)), input_(kMaxAdminLine) {}

  void Start();
  void Close();

 private:
  void Read();
  void Reply(std::string text, bool then_close);

  BottleServer& server_;
  asio::ip::tcp::socket socket_;
  asio::streambuf input_;
  std::string out_;
  std::string peer_;  // "127.0.0.1:PORT", who the moderation commands record
  bool closed_ = false;
};

}  // namespace bsv
