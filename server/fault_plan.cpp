/*
 * Reads fault specs into Fault values and deals them out to connections by side, in the order they
 * were added. ParseFault() cuts the spec apart and then checks the argument against its kind, so a
 * parsed number is within its kind's upper bound; Take() spends one count for each connection.
 */
#include "server/fault_plan.h"

#include "server/request_parsers.h"
#include "server/sjis_text.h"

namespace bsv {

const std::string& FaultEndlessChunk() {
  static const std::string chunk(4096, 'x');
  return chunk;
}

std::optional<Fault> ParseFault(const std::string& spec, std::string& error) {
  Fault f;
  std::string rest;
  if (spec.rfind("http-", 0) == 0) {
    f.side = FaultSide::kHttp;
    rest = spec.substr(5);
  } else if (spec.rfind("stream-", 0) == 0) {
    f.side = FaultSide::kStream;
    rest = spec.substr(7);
  } else {
    error = "a fault starts with http- or stream-";
    return std::nullopt;
  }
  std::optional<std::string> arg;
  // The argument is cut off first, so a colon inside it is not taken for a count: delay:3=500
  // gives count 3 and number 500.
  std::size_t eq = rest.find('=');
  if (eq != std::string::npos) {
    arg = rest.substr(eq + 1);
    rest.resize(eq);
  }
  std::size_t colon = rest.find(':');
  if (colon != std::string::npos) {
    auto count = ParseDecimal(rest.substr(colon + 1));
    if (!count) {
      error = "bad count";
      return std::nullopt;
    }
    f.count = static_cast<int>(*count);
    rest.resize(colon);
  }
  auto number = [&](long long max) {
    auto n = arg ? ParseDecimal(*arg) : std::nullopt;
    if (!n || *n > max) return false;
    f.number = *n;
    return true;
  };
  bool http = f.side == FaultSide::kHttp;
  bool ok = true;
  if (rest == "close-after") {
    f.kind = FaultKind::kCloseAfter;
    ok = number(1LL << 30);
  } else if (rest == "malformed") {
    f.kind = FaultKind::kMalformed;
  } else if (rest == "status") {
    f.kind = FaultKind::kStatus;
    if (http) {
      ok = number(599) && f.number >= 100;
    } else {
      f.text = arg ? *arg : "HTTP/1.1 200 OK";
      // StreamFaults::Opening() adds the line ends itself, so one inside the text would split the
      // status line.
      ok = f.text.find_first_of("\r\n") == std::string::npos;
    }
  } else if (rest == "ng" && http) {
    f.kind = FaultKind::kNg;
    if (arg && !Utf8ToSjis(*arg, f.text)) ok = false;
    if (f.text.find_first_of("\r\n") != std::string::npos) ok = false;
  } else if (rest == "ng-bare" && http) {
    f.kind = FaultKind::kNgBare;
  } else if (rest == "delay") {
    f.kind = FaultKind::kDelay;
    ok = number(600000);
  } else if (rest == "stop-reading") {
    f.kind = FaultKind::kStopReading;
  } else if (rest == "endless") {
    f.kind = FaultKind::kEndless;
  } else {
    error = "unknown fault " + spec;
    return std::nullopt;
  }
  if (!ok) {
    error = "bad argument in " + spec;
    return std::nullopt;
  }
  return f;
}

std::optional<Fault> FaultPlan::Take(FaultSide side) {
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (it->side != side) continue;
    Fault f = *it;
    // A count of 0 is never decremented, so that fault stays and hides later ones of its side; a
    // count of 2 goes to 1, then to 0 and is erased. The copy is taken before this because erase()
    // destroys the queued fault.
    if (it->count > 0 && --it->count == 0) queue_.erase(it);
    return f;
  }
  return std::nullopt;
}

}  // namespace bsv
