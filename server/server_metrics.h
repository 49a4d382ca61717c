// What the server counts for monitoring and how it is written in the Prometheus text format
// (`GET /metrics` on the metrics port). Everything here lives on the main loop, where every
// HTTP request is answered and every storage call is made, so the counters are plain
// numbers; what the streams' loops hold is read at the scrape through the server's own
// atomics. The connections bump RequestCounters, the storage's calls are timed by
// TimedStorage (timed_storage.h), and the page is made from a MetricsSnapshot.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace bsv {

// Requests by kind (a bottle2.cgi command, "fetchlog", "page", "unknown_command",
// "malformed"), answer ("OK", "NG") and, for NG, the reason (a fixed word: "flood", "busy",
// "unknown_user", ... or "http_404" for a status). Bounded: only these words become labels.
class RequestCounters {
 public:
  void Count(std::string_view kind, bool ok, std::string_view reason);
  // A bottle2.cgi reply (the command's name and the result are read from it).
  void CountBottle2(std::string_view reply);
  // A fetchlog.cgi reply: OK, or NG with its message.
  void CountFetchLog(std::string_view reply_head);
  // Anything answered with an HTTP status of its own.
  void CountStatus(std::string_view kind, int status);

  using Key = std::tuple<std::string, std::string, std::string>;  // kind, result, reason
  const std::map<Key, std::uint64_t>& counts() const { return counts_; }

 private:
  std::map<Key, std::uint64_t> counts_;
};

// The reason word for the ExtraMessage of an NG reply (Shift-JIS, as sent).
std::string NgReason(std::string_view sjis_message);

// Seconds a storage call took, per operation, as a histogram.
class StatementTimes {
 public:
  static constexpr std::array<double, 12> kBounds = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                     0.01,   0.025,   0.05,   0.1,   0.5,    2.5};
  struct Histogram {
    std::array<std::uint64_t, kBounds.size()> buckets{};  // each bound's own, not cumulative
    std::uint64_t count = 0;
    double sum = 0;
  };
  void Add(const char* operation, double seconds);
  const std::map<std::string, Histogram>& operations() const { return operations_; }

 private:
  std::map<std::string, Histogram> operations_;
};

// The process's own figures from /proc (0 where unreadable).
struct ProcessFigures {
  std::uint64_t resident_bytes = 0, open_fds = 0;
  double start_time_seconds = 0;
};
ProcessFigures ReadProcessFigures();

struct MetricsSnapshot {
  std::string node;  // empty: one server alone, no node label
  const RequestCounters* requests = nullptr;
  const StatementTimes* statements = nullptr;
  std::uint64_t bottles_stored = 0, deliveries = 0, votes_counted = 0;
  std::uint64_t streams_open = 0, streams_accepted = 0, streams_dropped = 0, http_connections = 0;
  std::uint64_t stream_queued_bytes = 0, http_queued_bytes = 0;
  std::uint64_t flood_refusals = 0, new_id_refusals = 0, ban_refusals = 0, ng_word_refusals = 0;
  std::vector<std::pair<std::string, std::uint64_t>> members;  // channel (UTF-8), members of this node
  ProcessFigures process;
};

// The page in the Prometheus text exposition format, version 0.0.4.
std::string MetricsText(const MetricsSnapshot& s);
constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace bsv
