// A storage in front of another that times each call, from the call to its answer, into the
// metrics' histogram of statement times (one call is one statement or one transaction of the
// database). It answers exactly as the storage behind it does, on the same loop.
#pragma once
#include <memory>

#include "server/bottle_storage.h"
#include "server/server_metrics.h"

namespace bsv {

class TimedStorage : public BottleStorage {
 public:
  // The times are shared with the completions, which may answer after this is gone.
  TimedStorage(BottleStorage& inner, std::shared_ptr<StatementTimes> times) : inner_(inner), times_(std::move(times)) {}

  void CreateUser(const std::string& luid_hash, std::int64_t now, Done<std::int64_t> done) override;
  void LookUpUser(const std::string& luid_hash, Done<std::optional<std::int64_t>> done) override;
  void StoreBottle(std::int64_t user, std::int64_t posted, const std::string& channel, const std::string& ghost,
                   const std::string& script, Done<std::string> done) override;
  void StoreBottleOnce(std::int64_t user, const std::string& send_id, std::int64_t posted, const std::string& channel,
                       const std::string& ghost, const std::string& script, Done<OnceStored> done) override;
  void CastVote(std::int64_t user, const std::string& mid, bool agree, Done<VoteOutcome> done) override;
  void ReadPage(const BottleFilter& filter, const PageStart& start,
                Done<std::optional<std::vector<StoredBottle>>> done) override;
  void ReadStats(std::int64_t user, Done<std::optional<UserStats>> done) override;
  void Moderate(const ModerationChange& change, Done<std::optional<int>> done) override;
  void ReadModeration(std::int64_t now, Done<std::optional<ModerationRows>> done) override;

 private:
  template <class T>
  Done<T> Timed(const char* operation, Done<T> done);
  BottleStorage& inner_;
  std::shared_ptr<StatementTimes> times_;
};

}  // namespace bsv
