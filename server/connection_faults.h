// What a queued test fault (fault_plan.h) makes of one connection, kept out of the
// connections' own code and out of the service: each connection holds one of these, taken
// from the plan when it is accepted, and asks it at the few points where a fault can change
// the exchange. An HTTP connection's requests reach their routes (http_routes.h) through it,
// so that a fault can answer in a route's place. Without a fault every answer is the plain
// exchange's and nothing is logged. Each fault logs its own line ("... (fault)") when it
// takes effect.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "server/event_log.h"
#include "server/fault_plan.h"
#include "server/http_routes.h"
#include "server/reply_source.h"

namespace asio {
class io_context;
}

namespace bsv {

// How a reply goes out.
struct ReplyPlan {
  std::size_t cut_after = SIZE_MAX;  // then a normal close, short as it is
  int delay_ms = 0;                  // it starts this late
  // It goes on for the fault's hold (fault_hold_ms) however the client reads, and then the
  // connection closes normally (an endless reply).
  bool held = false;
};

// The fault of one connection, if any, and where its lines go.
class ConnectionFault {
 public:
  // The connection is held without reading a byte.
  bool HoldsUnread() const;

 protected:
  // side: "http" or "stream", the start of the fault's log lines.
  ConnectionFault(std::optional<Fault> fault, EventLog& log, const char* side, const std::string& peer);
  bool Is(FaultKind kind) const { return fault_ && fault_->kind == kind; }
  void Note(const std::string& what) const;  // "SIDE: PEER WHAT (fault)"

  std::optional<Fault> fault_;

 private:
  EventLog& log_;
  std::string prefix_;  // "SIDE: PEER ", with a fault only
};

class HttpFaults : public ConnectionFault {
 public:
  // io paces an endless reply.
  HttpFaults(std::optional<Fault> fault, EventLog& log, const std::string& peer, asio::io_context& io);
  // Answers the request by its route, or in the route's place: with an HTTP status for any
  // request, with "Result: NG" in the route's form for bottle2.cgi and fetchlog.cgi (the
  // command is not run; a form that cannot be read is answered as without the fault).
  void Answer(const HttpRoute& route, const HttpCall& call) const;
  // The reply made: changed in place where the fault changes it, and how it goes out. An
  // endless reply is its start and a source of its own that gives FaultEndlessChunk() every
  // kFaultEndlessPaceMs for as long as it is asked.
  ReplyPlan Shape(HttpReply& reply) const;

 private:
  // The NG that stands for the route's reply, or nullopt when the route runs after all.
  std::optional<std::string> Ng(ReplyForm form, std::string_view body) const;

  asio::io_context& io_;
};

class StreamFaults : public ConnectionFault {
 public:
  StreamFaults(std::optional<Fault> fault, EventLog& log, const std::string& peer);
  // How late the greeting of the user id is taken (0: at once).
  int GreetingDelayMs(const std::string& luid) const;
  // The stream only gets a status line of the fault's and is never a member (main loop).
  bool StatusOnly(const std::string& tag) const;
  // The blocks that open an accepted stream, each handed to send.
  void Opening(const std::function<void(std::string)>& send) const;
  // Bytes the stream may send before it is cut (SIZE_MAX: no cut), and the cut.
  std::size_t Budget() const;
  void NoteCut() const;
  // After the opening, FaultEndlessChunk() follows whenever the queue is empty.
  bool Endless() const { return Is(FaultKind::kEndless); }
};

}  // namespace bsv
