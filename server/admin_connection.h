// The loopback admin port: UTF-8 command lines, one answer line each (main loop).
#pragma once
#include <memory>
#include <string>

#include "server/bottle_server.h"

namespace bsv {

class AdminConnection : public std::enable_shared_from_this<AdminConnection> {
 public:
  AdminConnection(BottleServer& server, asio::ip::tcp::socket socket)
      : server_(server), socket_(std::move(socket)), input_(kMaxAdminLine) {}

  void Start() { Read(); }
  void Close();

 private:
  void Read();
  void Reply(std::string text, bool then_close);

  BottleServer& server_;
  asio::ip::tcp::socket socket_;
  asio::streambuf input_;
  std::string out_;
  bool closed_ = false;
};

}  // namespace bsv
