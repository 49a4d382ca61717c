// Faults that the client's tests ask for, one connection at a time. A spec is
//   SIDE-KIND[:COUNT][=ARG]
// SIDE is http or stream; COUNT (default 1) is how many of the next connections of that side
// get the fault, 0 meaning every one from now on. Kinds:
//   close-after=N   close after N bytes of the reply or stream
//   malformed       a reply without a line end (http) or a block whose lines lack values (stream)
//   status=TEXT     http: answer with status TEXT (a number, e.g. 404 or 500) instead of running
//                   the request; stream: send TEXT as the status line (default HTTP/1.1 200 OK)
//   ng[=MESSAGE]    http: answer "Result: NG" with ExtraMessage MESSAGE (UTF-8; a default text)
//   ng-bare         http: answer "Result: NG" without ExtraMessage
//   delay=MS        answer (http) or accept the greeting (stream) MS milliseconds late
//   stop-reading    never read the request or greeting; hold the connection open
//   endless         send a block (or reply) that never ends
#pragma once
#include <deque>
#include <optional>
#include <string>

namespace bsv {

enum class FaultSide { kHttp, kStream };
enum class FaultKind { kCloseAfter, kMalformed, kStatus, kNg, kNgBare, kDelay, kStopReading, kEndless };

struct Fault {
  FaultSide side = FaultSide::kHttp;
  FaultKind kind = FaultKind::kMalformed;
  long long number = 0;  // bytes, milliseconds or HTTP status
  std::string text;      // stream status line, or Shift-JIS NG message
  int count = 1;         // 0: every connection
};

// What an endless fault sends, every kFaultEndlessPaceMs: 4 KiB with no line end.
const std::string& FaultEndlessChunk();
constexpr int kFaultEndlessPaceMs = 10;

// Parses a spec; on failure returns nullopt and sets error.
std::optional<Fault> ParseFault(const std::string& spec, std::string& error);

class FaultPlan {
 public:
  void Add(Fault f) { queue_.push_back(std::move(f)); }
  void Clear() { queue_.clear(); }
  // The fault for the next connection of the side, if any; counts it down.
  std::optional<Fault> Take(FaultSide side);

 private:
  std::deque<Fault> queue_;
};

}  // namespace bsv
