#include "server/http_connection.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include "server/sjis_text.h"
#include "server/wire_format.h"

namespace bsv {

using asio::ip::tcp;
using std::chrono::milliseconds;

namespace {

constexpr int kDrainMs = 2000;  // after a reply, how long unread request bytes are drained

}  // namespace

HttpConnection::HttpConnection(BottleServer& server, tcp::socket socket, std::string address, std::string peer,
                               std::optional<Fault> fault)
    : server_(server), socket_(std::move(socket)), deadline_(server.io()), pace_(server.io()),
      address_(std::move(address)), peer_(std::move(peer)),
      faults_(std::move(fault), server.log(), peer_, server.io()) {}

void HttpConnection::Start() {
  std::error_code ec;
  // A fixed kernel buffer, so that what a reader that stalls costs is this plus one piece.
  socket_.set_option(asio::socket_base::send_buffer_size(kHttpSendBuffer), ec);
  // No read is started here, so only the deadline is pending and Expired() ends the connection.
  if (faults_.HoldsUnread()) {
    ArmDeadline(server_.options().fault_hold_ms);
    return;
  }
  ArmDeadline(server_.options().http_timeout_ms);
  Read();
}

void HttpConnection::Stop() {
  if (replying_ && !finished_ && !held_reply_) Reset();
  else Close();
}

// Bytes sent but not yet taken by the client: a reader that takes them, however slowly, is
// making progress even while the kernel has no room for more of ours yet.
long HttpConnection::Unacknowledged() {
  int n = 0;
  return ioctl(socket_.native_handle(), SIOCOUTQ, &n) == 0 ? n : -1;
}

void HttpConnection::ArmDeadline(int ms) {
  // Takes the baseline that Expired() compares with. Setting a new expiry also cancels the pending
  // wait, whose handler comes back with an error and does nothing.
  unacknowledged_ = replying_ ? Unacknowledged() : -1;
  deadline_.expires_after(milliseconds(ms));
  deadline_.async_wait([self = shared_from_this()](std::error_code ec) {
    if (!ec && !self->closed_) self->Expired();
  });
}

void HttpConnection::Expired() {
  if (replying_ && !finished_ && !held_reply_) {
    long now = Unacknowledged();
    if (now >= 0 && unacknowledged_ >= 0 && now < unacknowledged_) {
      ArmDeadline(server_.options().http_timeout_ms);
      return;
    }
    server_.log().Line("http: " + peer_ + " took no reply bytes for " +
                       std::to_string(server_.options().http_timeout_ms) + " ms, reply cut with a reset after " +
                       std::to_string(sent_) + " bytes");
    Reset();
    return;
  }
  if (is_waiting_) {
    server_.log().Line("fetchlog: " + peer_ + " waited too long for output room, answered busy");
    is_waiting_ = false;
    HttpReply busy{LogReply({{"Result", "NG"},
                             {"ExtraMessage", Sj("サーバーが混雑しています。しばらくしてからやり直してください。")}},
                            {}),
                   nullptr, std::move(waiting_.begun)};
    waiting_ = HttpReply{};
    Begin(std::move(busy));
    return;
  }
  if (!answered_) server_.log().Line("http: " + peer_ + " timed out");
  Close();
}

void HttpConnection::Read() {
  socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](std::error_code ec, std::size_t n) {
    if (self->closed_) return;
    if (ec) {
      self->Close();
      return;
    }
    ParseError e = self->parser_.Feed(std::string_view(self->buffer_.data(), n));
    // The deadline set in Start() is not renewed here, so a request that trickles in must still be
    // whole within one timeout.
    if (e == ParseError::kNeedMore) {
      self->Read();
      return;
    }
    self->Answer(e);
  });
}

void HttpConnection::Answer(ParseError e) {
  answered_ = true;
  ++server_.http_requests_;
  if (e != ParseError::kNone) return Respond(UnreadableRequest(server_, peer_, e));
  const HttpRequest& req = parser_.request();
  faults_.Answer(FindRoute(req.method, req.path), HttpCall{server_, req, address_, peer_, shared_from_this()});
}

// The reply made: out it goes, as a queued fault has it go.
void HttpConnection::Respond(HttpReply reply) {
  ReplyPlan plan = faults_.Shape(reply);
  limit_ = plan.cut_after;
  held_reply_ = plan.held;
  if (plan.delay_ms) BeginLater(plan.delay_ms, std::move(reply));
  else Begin(std::move(reply));
}

void HttpConnection::BeginLater(int ms, HttpReply reply) {
  waiting_ = std::move(reply);
  ArmDeadline(ms + server_.options().http_timeout_ms);
  pace_.expires_after(milliseconds(ms));
  pace_.async_wait([self = shared_from_this()](std::error_code ec) {
    if (!ec && !self->closed_) self->Begin(std::move(self->waiting_));
  });
}

void HttpConnection::Begin(HttpReply reply) {
  if (reply.more && !server_.HttpOutputRoom()) {
    // Every reply piece the server may hold is taken: wait for room, until the deadline that
    // the first wait started.
    if (!waited_) ArmDeadline(server_.options().http_timeout_ms);
    waited_ = is_waiting_ = true;
    waiting_ = std::move(reply);
    server_.WaitForHttpOutput(shared_from_this());
    return;
  }
  if (reply.begun) reply.begun(reply.bytes);
  more_ = std::move(reply.more);
  replying_ = true;
  ArmDeadline(held_reply_ ? server_.options().fault_hold_ms : server_.options().http_timeout_ms);
  SetOutput(std::move(reply.bytes));
  Write();
}

void HttpConnection::Resume() {
  if (closed_ || !is_waiting_) return;
  is_waiting_ = false;
  Begin(std::move(waiting_));
}

void HttpConnection::SetOutput(std::string bytes) {
  // The old piece is given back before the new one is counted. Capacity is counted, not size,
  // since that is the memory really held.
  server_.ReleaseHttpOutput(held_);
  out_ = std::move(bytes);
  out_at_ = 0;
  held_ = out_.capacity();
  server_.HoldHttpOutput(held_);
}

void HttpConnection::Write() {
  std::size_t n = out_.size() - out_at_;
  // The subtraction cannot wrap, because Written() finishes as soon as sent_ reaches limit_. With
  // a limit of 100 and 90 sent, a remaining 50 bytes shrink to 10.
  if (limit_ != SIZE_MAX) n = std::min(n, limit_ - sent_);
  socket_.async_write_some(asio::buffer(out_.data() + out_at_, n),
                           [self = shared_from_this()](std::error_code ec, std::size_t written) {
                             if (self->closed_) return;
                             if (ec) {
                               self->Close();  // the client went away: nothing left to protect
                               return;
                             }
                             self->Written(written);
                           });
}

void HttpConnection::Written(std::size_t n) {
  out_at_ += n;
  sent_ += n;
  if (n && !held_reply_) ArmDeadline(server_.options().http_timeout_ms);  // progress: the clock starts again
  if (limit_ != SIZE_MAX && sent_ >= limit_) {
    Finish();
    return;
  }
  if (out_at_ < out_.size()) {
    Write();
    return;
  }
  if (more_) {
    std::string next;
    if (more_->Next(next, kHttpReplyPiece)) {
      SetOutput(std::move(next));
      Write();
      return;
    }
    if (more_->waiting()) {  // the next rows are still on their way from the database
      more_->WhenReady([self = shared_from_this()] {
        if (!self->closed_) self->Written(0);
      });
      return;
    }
    if (more_->failed()) {
      server_.log().Line("http: " + peer_ + " reading the reply failed after " + std::to_string(sent_) +
                         " bytes, reply cut with a reset");
      Reset();
      return;
    }
    std::string summary = more_->Summary();
    if (!summary.empty()) server_.log().Line(summary);
    more_.reset();
  }
  SetOutput(std::string());
  Finish();
}

// Ends the reply with our FIN, then drains what the client may still send so that closing
// does not turn into a reset that could destroy the reply in flight.
void HttpConnection::Finish() {
  // Set before the deadline, so that Expired() closes normally instead of cutting a reply that is
  // already complete.
  finished_ = true;
  SetOutput(std::string());
  std::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  ArmDeadline(kDrainMs);
  Drain();
}

void HttpConnection::Drain() {
  // The deadline is not renewed between reads, so a client that keeps sending is dropped after
  // kDrainMs in total. The peer's own close arrives as an error and ends the loop sooner.
  socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](std::error_code ec, std::size_t) {
    if (self->closed_) return;
    if (ec) {
      self->Close();
      return;
    }
    self->Drain();
  });
}

void HttpConnection::Reset() {
  if (closed_) return;
  std::error_code ignored;
  socket_.set_option(asio::socket_base::linger(true, 0), ignored);  // close() now sends a reset
  Close();
}

void HttpConnection::Close() {
  if (closed_) return;
  closed_ = true;
  std::error_code ec;
  deadline_.cancel();
  pace_.cancel();
  socket_.close(ec);
  server_.ReleaseHttpOutput(held_);
  held_ = 0;
  out_.clear();
  more_.reset();
  waiting_ = HttpReply{};
  server_.Forget(this);  // may free this object: nothing after
}

}  // namespace bsv
