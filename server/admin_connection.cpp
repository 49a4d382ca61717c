/*
 * Holds a conversation of one command line and one answer at a time. Start notes the peer, Read
 * takes a line and passes it to BottleServer::Admin, and Reply writes the answer and then either
 * reads again or closes. Since each step starts the next, the single out_ buffer is not reused
 * while a write still needs it.
 */
#include "server/admin_connection.h"

namespace bsv {

bool LooksLikeHttpRequestLine(std::string_view line) {
  std::size_t space = line.find(' ');
  if (space == 0 || space == std::string_view::npos || space > 16) return false;
  for (char c : line.substr(0, space))
    if (c < 'A' || c > 'Z') return false;
  std::string_view target = line.substr(space + 1);
  return !target.empty() && (target[0] == '/' || target[0] == '*' || target.find("://") != std::string_view::npos);
}

void AdminConnection::Start() {
  std::error_code ec;
  auto ep = socket_.remote_endpoint(ec);
  peer_ = ec ? std::string("?") : ep.address().to_string() + ":" + std::to_string(ep.port());
  Read();
}

void AdminConnection::Close() {
  if (closed_) return;
  closed_ = true;
  std::error_code ec;
  socket_.close(ec);
  // Forget drops the server's reference, so whoever calls Close must hold one of its own, as the
  // handlers do through self.
  server_.Forget(this);
}

void AdminConnection::Read() {
  asio::async_read_until(socket_, input_, '\n', [self = shared_from_this()](std::error_code ec, std::size_t n) {
    if (self->closed_) return;
    if (ec) {
      // not_found means the buffer reached kMaxAdminLine without a newline.
      if (ec == asio::error::not_found) self->Reply("NG line too long\n", true);
      else self->Close();
      return;
    }
    std::string line(asio::buffers_begin(self->input_.data()),
                     asio::buffers_begin(self->input_.data()) + static_cast<std::ptrdiff_t>(n));
    // Only this line is consumed; further lines that came with it stay buffered for the next Read.
    self->input_.consume(n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A browser's request (a page may send one to any local port): never a command, and
    // nothing after it is taken either.
    if (LooksLikeHttpRequestLine(line)) {
      self->server_.log().Line("admin: a connection sent an HTTP request line, closed without running anything");
      self->Close();
      return;
    }
    if (line == "quit") {
      self->Close();
      return;
    }
    self->server_.Admin(line, self->peer_, [self](const std::string& answer) {
      if (!self->closed_) self->Reply(answer + "\n", false);
    });
  });
}

void AdminConnection::Reply(std::string text, bool then_close) {
  out_ = std::move(text);
  asio::async_write(socket_, asio::buffer(out_),
                    [self = shared_from_this(), then_close](std::error_code ec, std::size_t) {
                      if (ec || then_close) self->Close();
                      else self->Read();
                    });
}

}  // namespace bsv
