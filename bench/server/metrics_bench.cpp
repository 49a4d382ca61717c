// What the metrics add to one post, alone: the request counted from its reply, and the two
// storage calls of a sendBroadcast (the user looked up, the bottle stored) timed through
// TimedStorage in front of a storage that answers at once. And what one scrape of the page
// costs with the channels and operations of a running server.
#include <benchmark/benchmark.h>

#include "server/server_metrics.h"
#include "server/timed_storage.h"
#include "server/wire_format.h"

namespace {

// Answers every call at once with a fixed result, as fast as a storage can.
class InstantStorage : public bsv::BottleStorage {
 public:
  void CreateUser(const std::string&, std::int64_t, Done<std::int64_t> done) override { done(1); }
  void LookUpUser(const std::string&, Done<std::optional<std::int64_t>> done) override { done(std::int64_t{1}); }
  void StoreBottle(std::int64_t, std::int64_t, const std::string&, const std::string&, const std::string&,
                   Done<std::string> done) override {
    done(mid);
  }
  void StoreBottleOnce(std::int64_t, const std::string&, std::int64_t, const std::string&, const std::string&,
                       const std::string&, Done<bsv::OnceStored> done) override {
    done({});
  }
  void CastVote(std::int64_t, const std::string&, bool, Done<bsv::VoteOutcome> done) override { done({}); }
  void ReadPage(const bsv::BottleFilter&, const bsv::PageStart&,
                Done<std::optional<std::vector<bsv::StoredBottle>>> done) override {
    done(std::nullopt);
  }
  void ReadStats(std::int64_t, Done<std::optional<bsv::UserStats>> done) override { done(std::nullopt); }
  void Moderate(const bsv::ModerationChange&, Done<std::optional<int>> done) override { done(std::nullopt); }
  void ReadModeration(std::int64_t, Done<std::optional<bsv::ModerationRows>> done) override { done(std::nullopt); }
  std::string mid = "0123456789abcdef";
};

void PostThrough(bsv::BottleStorage& storage, std::size_t& answered) {
  storage.LookUpUser("hash", [&](std::optional<std::int64_t> user) {
    storage.StoreBottle(*user, 0, "ch", "", "script", [&](std::string mid) { answered += mid.size(); });
  });
}

// Argument 1: with the metrics (timed storage, the request counted); 0: the storage alone.
void BM_MetricsPerPost(benchmark::State& state) {
  const bool metrics = state.range(0) == 1;
  InstantStorage inner;
  bsv::TimedStorage timed(inner, std::make_shared<bsv::StatementTimes>());
  bsv::RequestCounters requests;
  const std::string reply =
      bsv::KeyValueReply({{"Command", "sendBroadcast"}, {"Result", "OK"}, {"MID", "0123456789abcdef"}});
  std::size_t answered = 0;
  for (auto _ : state) {
    PostThrough(metrics ? static_cast<bsv::BottleStorage&>(timed) : inner, answered);
    if (metrics) requests.CountBottle2(reply);
  }
  benchmark::DoNotOptimize(answered);
}
BENCHMARK(BM_MetricsPerPost)->Arg(0)->Arg(1);

void BM_MetricsPage(benchmark::State& state) {
  bsv::RequestCounters requests;
  for (const char* kind : {"getNewId", "sendBroadcast", "voteMessage", "getChannels", "setChannels", "fetchlog"}) {
    requests.Count(kind, true, "");
    for (const char* reason : {"flood", "busy", "unknown_user", "other"}) requests.Count(kind, false, reason);
  }
  bsv::StatementTimes times;
  for (const char* op : {"create_user", "look_up_user", "store_bottle", "cast_vote", "read_page", "read_stats"})
    times.Add(op, 0.001);
  bsv::MetricsSnapshot s;
  s.node = "a";
  s.requests = &requests;
  s.statements = &times;
  for (int i = 0; i < 8; ++i) s.members.emplace_back("channel" + std::to_string(i), 100);
  std::size_t bytes = 0;
  for (auto _ : state) {
    s.process = bsv::ReadProcessFigures();
    bytes += bsv::MetricsText(s).size();
  }
  state.counters["page_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MetricsPage);

}  // namespace
