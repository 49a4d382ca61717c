/*
 * Turns one optional Fault into concrete changes to a connection's traffic. For HTTP, Answer acts
 * before the route and can take its place, while Shape acts on the finished reply and returns a
 * plan for the connection to carry out. For streams, the methods return numbers or hand text to a
 * callback, and delaying and cutting are left to the caller. The fault objects track no progress,
 * so a method that logs does so on every call that finds its fault.
 */
#include "server/connection_faults.h"

#include <asio.hpp>
#include <chrono>

#include "server/request_parsers.h"
#include "server/secret_id.h"
#include "server/sjis_text.h"
#include "server/wire_format.h"

namespace bsv {
namespace {

// The rest of an endless reply: FaultEndlessChunk() every kFaultEndlessPaceMs, for ever.
class EndlessReply : public ReplySource {
 public:
  explicit EndlessReply(asio::io_context& io) : pace_(io) {}
  // The wait's handler shares ownership of the flag, so it can still read it after this object is
  // gone.
  ~EndlessReply() override { *alive_ = false; }

  // Gives one chunk per elapsed wait, whatever size is asked for. False does not mean the end
  // here, because waiting() is then true.
  bool Next(std::string& out, std::size_t) override {
    if (!ready_) return false;
    ready_ = false;
    out += FaultEndlessChunk();
    return true;
  }
  bool failed() const override { return false; }
  bool waiting() const override { return !ready_; }
  void WhenReady(std::function<void()> ready) override {  // NOLINT(performance-unnecessary-value-param)
    pace_.expires_after(std::chrono::milliseconds(kFaultEndlessPaceMs));
    pace_.async_wait([this, alive = alive_, ready = std::move(ready)](std::error_code ec) {
      if (ec || !*alive) return;  // a wait already over when the reply went may still come
      // Set before the callback, which may call Next straight away.
      ready_ = true;
      ready();
    });
  }

 private:
  asio::steady_timer pace_;
  bool ready_ = false;  // the next chunk is due
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

ConnectionFault::ConnectionFault(std::optional<Fault> fault, EventLog& log, const char* side, const std::string& peer)
    : fault_(std::move(fault)), log_(log) {
  // Tests the member, as the parameter has already been moved from.
  if (fault_) prefix_ = std::string(side) + ": " + peer + " ";
}

void ConnectionFault::Note(const std::string& what) const { log_.Line(prefix_ + what + " (fault)"); }

bool ConnectionFault::HoldsUnread() const {
  if (!Is(FaultKind::kStopReading)) return false;
  Note("held without reading");
  return true;
}

HttpFaults::HttpFaults(std::optional<Fault> fault, EventLog& log, const std::string& peer, asio::io_context& io)
    : ConnectionFault(std::move(fault), log, "http", peer), io_(io) {}

void HttpFaults::Answer(const HttpRoute& route, const HttpCall& call) const {
  if (Is(FaultKind::kStatus)) {
    Note(call.request.path + " answered " + std::to_string(fault_->number));
    // Returns without running the route, whatever its form.
    return call.Respond({ErrorReply(static_cast<int>(fault_->number))});
  }
  if ((Is(FaultKind::kNg) || Is(FaultKind::kNgBare)) && route.form != ReplyForm::kOther) {
    Note("answered NG");
    // With nullopt, for a form that does not parse, control falls through to the route below.
    if (auto ng = Ng(route.form, call.request.body)) {
      if (route.form == ReplyForm::kKeyValue) return AnswerKeyValue(call, std::move(*ng));
      return AnswerLog(call, LogReplyStart{std::move(*ng), nullptr});
    }
  }
  route.answer(call);
}

// The key-value form echoes the request's Command first, so the body has to be parsed. The log
// form starts with Result and never looks at the body. Only kNg adds an ExtraMessage; kNgBare
// leaves it out.
std::optional<std::string> HttpFaults::Ng(ReplyForm form, std::string_view body) const {
  KeyValues lines;
  if (form == ReplyForm::kKeyValue) {
    Fields f;
    if (ParseForm(body, f) != ParseError::kNone) return std::nullopt;  // the service says what is wrong
    lines.push_back({"Command", EchoableCommand(FindField(f, "Command"))});
  }
  lines.push_back({"Result", "NG"});
  if (Is(FaultKind::kNg))
    lines.push_back({"ExtraMessage", fault_->text.empty() ? Sj("テスト用のエラーです。") : fault_->text});
  return form == ReplyForm::kKeyValue ? KeyValueReply(lines) : LogReply(lines, {});
}

// Kinds that Answer or the connection deals with fall to the default and leave the reply and the
// plan as they are.
ReplyPlan HttpFaults::Shape(HttpReply& reply) const {
  ReplyPlan plan;
  if (!fault_) return plan;
  switch (fault_->kind) {
    case FaultKind::kMalformed:
      reply.bytes = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nCommand: broken";  // no LF at all
      // Any further source is dropped, or its data would follow the broken line and might complete
      // it.
      reply.more.reset();
      Note("malformed reply");
      break;
    case FaultKind::kCloseAfter:
      // A short reply with a normal close, on purpose: the client's tests want exactly that.
      plan.cut_after = static_cast<std::size_t>(fault_->number);
      Note("reply cut after " + std::to_string(plan.cut_after) + " bytes");
      break;
    case FaultKind::kEndless:
      Note("endless reply");
      // The line is left open, so what EndlessReply adds continues the Command value.
      reply.bytes = HttpHead(200) + "Command: ";
      reply.more = std::make_unique<EndlessReply>(io_);
      plan.held = true;
      break;
    case FaultKind::kDelay:
      Note("reply delayed " + std::to_string(fault_->number) + " ms");
      plan.delay_ms = static_cast<int>(fault_->number);
      break;
    default:
      break;
  }
  return plan;
}

StreamFaults::StreamFaults(std::optional<Fault> fault, EventLog& log, const std::string& peer)
    : ConnectionFault(std::move(fault), log, "stream", peer) {}

int StreamFaults::GreetingDelayMs(const std::string& luid) const {
  if (!Is(FaultKind::kDelay)) return 0;
  Note(LuidTag(luid) + " accepted " + std::to_string(fault_->number) + " ms late");
  return static_cast<int>(fault_->number);
}

bool StreamFaults::StatusOnly(const std::string& tag) const {
  if (!Is(FaultKind::kStatus)) return false;
  Note(tag + " sent status \"" + fault_->text + "\"");
  return true;
}

// A status fault replaces the acceptance altogether. The malformed and endless blocks come after
// it, so the client meets them on a stream it believes accepted.
void StreamFaults::Opening(const std::function<void(std::string)>& send) const {
  if (Is(FaultKind::kStatus)) {
    send(fault_->text + "\r\nContent-Type: text/plain\r\n\r\n");
    return;
  }
  send(StreamAccepted());
  if (Is(FaultKind::kMalformed)) {
    Note("malformed block");
    // The lines lack their colon and value, yet the empty line ends the block properly: the client
    // gets a complete block to judge, not one to wait for.
    send("broadcastMessage\r\nChannel\r\nIfGhost\r\nScript\r\nMID\r\n\r\n");
  }
  if (Is(FaultKind::kEndless)) {
    Note("endless block");
    // Neither the line nor the block is ended, so the chunks that follow count as Script text.
    send("broadcastMessage\r\nScript: ");
  }
}

std::size_t StreamFaults::Budget() const {
  return Is(FaultKind::kCloseAfter) ? static_cast<std::size_t>(fault_->number) : SIZE_MAX;
}

// Reads fault_ unchecked, so it may be called only when there is a fault, as when Budget() gave a
// limit.
void StreamFaults::NoteCut() const { Note("cut after " + std::to_string(fault_->number) + " bytes"); }

}  // namespace bsv
