#include "server/admin_connection.h"

namespace bsv {

void AdminConnection::Close() {
  if (closed_) return;
  closed_ = true;
  std::error_code ec;
  socket_.close(ec);
  server_.Forget(this);
}

void AdminConnection::Read() {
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

void AdminConnection::Reply(std::string text, bool then_close) {
  out_ = std::move(text);
  asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this(), then_close](std::error_code ec, std::size_t) {
    if (ec || then_close) self->Close();
    else self->Read();
  });
}

}  // namespace bsv
