/*
 * Takes one client from a fresh socket to a closed stream. Start begins reading, Greeted passes
 * the greeting to the main loop, and Accepted or Refused comes back with the first bytes to send.
 * From then on output runs through Enqueue, Mark, Flush and WriteQueued, and blocked_ tells that a
 * full kernel buffer holds it up. The asynchronous handlers keep a shared_ptr to the stream, so a
 * shared_ptr must own it before Start is called.
 */
#include "server/stream_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include "server/wire_format.h"

namespace bsv {

using asio::ip::tcp;
using std::chrono::milliseconds;

namespace {

// asio hands at most 64 buffers to one system call. Gathering more would make a complete write
// look partial, and WriteQueued would wait for room that is already there.
constexpr std::size_t kGatherBlocks = 64;  // blocks written by one call at most

}  // namespace

StreamConnection::StreamConnection(BottleServer& server, std::size_t loop, tcp::socket socket, std::string address,
                                   std::string peer, std::optional<Fault> fault)
    : server_(server), loop_(loop), socket_(std::move(socket)), timer_(server.loops().at(loop)),
      address_(std::move(address)), peer_(std::move(peer)), faults_(std::move(fault), server.log(), peer_) {}

void StreamConnection::Start() {
  std::error_code ec;
  // A client that vanished without a word is found by TCP keep-alive within about 90 s.
  socket_.set_option(asio::socket_base::keep_alive(true), ec);
  // 60 s of silence, then 3 probes 10 s apart: 60 + 3 * 10 = 90 s.
  socket_.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPIDLE>(60), ec);
  socket_.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPINTVL>(10), ec);
  socket_.set_option(asio::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPCNT>(3), ec);
  socket_.set_option(tcp::no_delay(true), ec);
  // A fixed kernel buffer, so that what a stalled client costs is this plus our own queue.
  socket_.set_option(asio::socket_base::send_buffer_size(kStreamSendBuffer), ec);
  socket_.non_blocking(true, ec);  // writes are tried at once; a full buffer waits for room
  // This fault never calls Read, so greeted_ stays false and the timer closes the stream when the
  // hold time is over.
  if (faults_.HoldsUnread()) {
    Arm(server_.options().fault_hold_ms);
    return;
  }
  Arm(server_.options().greeting_timeout_ms);
  Read();
}

void StreamConnection::Arm(int ms) {
  timer_.expires_after(milliseconds(ms));
  timer_.async_wait([self = shared_from_this()](std::error_code ec) {
    // Cancelling cannot recall a handler that is already queued, so greeted_ is tested as well as
    // the error code.
    if (ec || self->closed_ || self->greeted_) return;
    self->server_.log().Line("stream: " + self->peer_ + " no greeting in time");
    self->Close();
  });
}

void StreamConnection::Read() {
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

void StreamConnection::Greeted() {
  greeted_ = true;
  timer_.cancel();
  // The id is copied into the task because the main loop must not touch greeting_, which belongs
  // to this loop.
  auto to_main = [self = shared_from_this(), luid = greeting_.luid()] {
    asio::post(self->server_.io(), [self, luid] { self->server_.StreamGreeted(self, luid); });
  };
  if (int delay = faults_.GreetingDelayMs(greeting_.luid())) {
    timer_.expires_after(milliseconds(delay));
    timer_.async_wait([self = shared_from_this(), to_main](std::error_code ec) {
      if (!ec && !self->closed_) to_main();
    });
    return;
  }
  to_main();
}

void StreamConnection::Accepted() {
  if (closed_) return;
  // The budget is set before the opening blocks are queued, so they count against it too.
  budget_ = faults_.Budget();
  endless_ = faults_.Endless();
  faults_.Opening([this](std::string block) { Enqueue(std::make_shared<const std::string>(std::move(block))); });
}

void StreamConnection::Refused() {
  if (closed_) return;
  Enqueue(std::make_shared<const std::string>(StreamRefused()));
  close_when_sent_ = true;
}

void StreamConnection::Push(const SharedBytes& block) {
  if (closed_ || dropping_) return;
  // Only a stream that is behind asks what all streams hold together.
  bool over_total = queued_ > kStreamBacklogWhenFull && server_.StreamOutput() > server_.options().max_stream_output;
  // dropping_ stays set until the posted Close runs; blocks pushed in between are ignored and the
  // stream is counted as dropped only once.
  if (queued_ + block->size() + kStreamEntryCost > kMaxStreamQueueBytes || over_total) {
    // The client does not read: drop it, but not from inside the hub's delivery.
    dropping_ = true;
    server_.CountDroppedStream();
    server_.log().Line("stream: " + peer_ + " dropped, output queue full" +
                       (over_total ? std::string(" (all streams together are at their bound)") : std::string()));
    asio::post(server_.loops().at(loop_), [self = shared_from_this()] { self->Close(); });
    return;
  }
  Enqueue(block);
}

void StreamConnection::Enqueue(const SharedBytes& bytes) {
  queue_.push_back(bytes);
  // The fixed cost per entry lets a queue of many tiny blocks reach the bound too. Sent takes it
  // off again when the block is popped.
  queued_ += bytes->size() + kStreamEntryCost;
  server_.CountEntries(loop_, 1);
  Mark();
}

void StreamConnection::Mark() {
  // A marked stream already has its flush coming, and a blocked one resumes from its own wait
  // handler.
  if (marked_ || blocked_ || closed_) return;
  marked_ = true;
  server_.MarkForFlush(loop_, shared_from_this());
}

void StreamConnection::Flush() {
  marked_ = false;
  if (!closed_ && !blocked_) WriteQueued();
}

void StreamConnection::WriteQueued() {
  while (!queue_.empty()) {
    gather_.clear();
    std::size_t total = 0;
    for (std::size_t i = 0; i < queue_.size() && gather_.size() < kGatherBlocks; ++i) {
      const std::string& b = *queue_[i];
      std::size_t from = i == 0 ? front_at_ : 0;
      std::size_t size = b.size() - from;
      // With a budget of 100 and blocks of 70 and 50 bytes, the gather takes 70 and then 30; the
      // next size is 0 and ends the loop.
      if (budget_ != SIZE_MAX) size = std::min(size, budget_ - total);
      if (size == 0) break;
      gather_.emplace_back(b.data() + from, size);
      total += size;
    }
    if (gather_.empty()) break;
    std::error_code ec;
    std::size_t n = socket_.write_some(gather_, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      Block();
      return;
    }
    if (ec) {
      Close();
      return;
    }
    Sent(n);
    // Sent closes the stream when the budget is used up, and the queue is then gone.
    if (closed_) return;
    if (n < total) {  // the kernel buffer is full
      Block();
      return;
    }
  }
  QueueEmpty();
}

void StreamConnection::Block() {
  blocked_ = true;
  socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](std::error_code ec) {
    // Cleared first, so that WriteQueued can block again if the room does not suffice.
    self->blocked_ = false;
    if (self->closed_) return;
    if (ec) {
      self->Close();
      return;
    }
    self->WriteQueued();
  });
}

// Moves the queue on by n written bytes. With 10 of 100 bytes already sent and n = 120, 90 finish
// the first block and front_at_ becomes 30 in the next.
void StreamConnection::Sent(std::size_t n) {
  queued_ -= n;
  if (budget_ != SIZE_MAX) budget_ -= std::min(budget_, n);
  std::ptrdiff_t popped = 0;
  while (n) {
    std::size_t left = queue_.front()->size() - front_at_;
    if (n < left) {
      front_at_ += n;
      break;
    }
    n -= left;
    queue_.pop_front();
    front_at_ = 0;
    queued_ -= kStreamEntryCost;
    ++popped;
  }
  server_.CountEntries(loop_, -popped);
  if (budget_ == 0) {
    faults_.NoteCut();
    Close();
  }
}

void StreamConnection::QueueEmpty() {
  if (close_when_sent_) {
    Close();
  } else if (endless_) {
    // Each chunk is queued only after the one before it has left. If something else was queued
    // meanwhile, its own flush leads back here.
    timer_.expires_after(milliseconds(kFaultEndlessPaceMs));
    timer_.async_wait([self = shared_from_this()](std::error_code ec) {
      if (!ec && !self->closed_ && self->queue_.empty())
        self->Enqueue(std::make_shared<const std::string>(FaultEndlessChunk()));
    });
  }
}

void StreamConnection::Close() {
  if (closed_) return;
  closed_ = true;
  std::error_code ec;
  timer_.cancel();
  socket_.close(ec);
  // Must come before the clear, since it gives back one count for each block still queued.
  server_.CountEntries(loop_, -static_cast<std::ptrdiff_t>(queue_.size()));
  queued_ = 0;
  queue_.clear();
  // The task holds the last needed reference, so the object outlives its removal by the main loop.
  asio::post(server_.io(), [self = shared_from_this()] { self->server_.StreamGone(self.get()); });
}

}  // namespace bsv
