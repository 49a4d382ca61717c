/*
 * Decorates a BottleStorage: each method passes its arguments unchanged to inner_ and replaces
 * only the completion, with one that Timed wraps. The answer comes back through that wrapper,
 * which records the elapsed seconds under an operation name and then calls the original
 * completion. Nothing is stored here per call; the start time travels inside the wrapper.
 */
#include "server/timed_storage.h"

#include <chrono>
#include <utility>

namespace bsv {

// The clock starts while the arguments of the inner call are evaluated, so it runs before the
// inner storage begins. The operation name is kept as a bare pointer and must outlive the answer,
// which string literals do.
template <class T>
BottleStorage::Done<T> TimedStorage::Timed(const char* operation, Done<T> done) {
  // times_ is copied into the closure instead of capturing this, so a late answer does not touch
  // this object.
  return [times = times_, operation, done = std::move(done), start = std::chrono::steady_clock::now()](T answer) {
    // Recorded before done runs, so the work of the caller's completion is not counted. An answer
    // after 2.5 ms adds 0.0025.
    times->Add(operation, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    done(std::move(answer));
  };
}

void TimedStorage::CreateUser(const std::string& luid_hash, std::int64_t now, Done<std::int64_t> done) {
  inner_.CreateUser(luid_hash, now, Timed("create_user", std::move(done)));
}

void TimedStorage::LookUpUser(const std::string& luid_hash, Done<std::optional<std::int64_t>> done) {
  inner_.LookUpUser(luid_hash, Timed("look_up_user", std::move(done)));
}

void TimedStorage::StoreBottle(std::int64_t user, std::int64_t posted, const std::string& channel,
                               const std::string& ghost, const std::string& script, Done<std::string> done) {
  inner_.StoreBottle(user, posted, channel, ghost, script, Timed("store_bottle", std::move(done)));
}

void TimedStorage::StoreBottleOnce(std::int64_t user, const std::string& send_id, std::int64_t posted,
                                   const std::string& channel, const std::string& ghost, const std::string& script,
                                   Done<OnceStored> done) {
  // Shares the name "store_bottle" with StoreBottle, so both ways of storing are counted together.
  inner_.StoreBottleOnce(user, send_id, posted, channel, ghost, script, Timed("store_bottle", std::move(done)));
}

void TimedStorage::CastVote(std::int64_t user, const std::string& mid, bool agree, Done<VoteOutcome> done) {
  inner_.CastVote(user, mid, agree, Timed("cast_vote", std::move(done)));
}

void TimedStorage::ReadPage(const BottleFilter& filter, const PageStart& start,
                            Done<std::optional<std::vector<StoredBottle>>> done) {
  inner_.ReadPage(filter, start, Timed("read_page", std::move(done)));
}

void TimedStorage::ReadStats(std::int64_t user, Done<std::optional<UserStats>> done) {
  inner_.ReadStats(user, Timed("read_stats", std::move(done)));
}

void TimedStorage::Moderate(const ModerationChange& change, Done<std::optional<int>> done) {
  inner_.Moderate(change, Timed("moderate", std::move(done)));
}

void TimedStorage::ReadModeration(std::int64_t now, Done<std::optional<ModerationRows>> done) {
  inner_.ReadModeration(now, Timed("read_moderation", std::move(done)));
}

}  // namespace bsv
