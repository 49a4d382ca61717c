// What the service keeps: users, bottles and votes, behind one interface with a backend per
// database. Every call answers exactly once through its completion, on the loop that made
// the call: at once, inside the call, for the embedded database; later, when the answer
// has come back, for a database server. A caller that may be gone by then holds itself
// alive in the completion (or checks a token it captured).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bsv {

struct StoredBottle {
  std::int64_t id = 0;      // row id: orders bottles of the same second
  std::int64_t posted = 0;  // Unix seconds
  std::string mid, channel, ghost, script;
  int votes = 0, agrees = 0;
};

struct BottleFilter {
  std::int64_t from = 0;           // posted >= from
  std::int64_t until = INT64_MAX;  // posted < until
  std::optional<std::string> channel;
  int limit = 100;
};

// Where a page of a newest-first listing starts: strictly older than (posted, id).
struct PageStart {
  std::int64_t posted = INT64_MAX;
  std::int64_t id = INT64_MAX;
};

struct UserStats {
  std::int64_t bottles = 0, votes = 0, agrees = 0;  // sent; received on them
};

enum class VoteResult { kCounted, kAlreadyVoted, kNoSuchBottle, kFailed };

struct VoteOutcome {
  VoteResult result = VoteResult::kFailed;
  int count = 0;        // on kCounted: the bottle's new total of that kind
  std::string channel;  // on kCounted: the bottle's channel
};

class BottleStorage {
 public:
  template <class T>
  using Done = std::function<void(T)>;
  virtual ~BottleStorage() = default;

  // Users are known by the SHA-256 of their LUID. CreateUser: the new user's row id, or 0
  // on failure. LookUpUser: the row id, 0 when there is no such user, nullopt when the
  // database failed.
  virtual void CreateUser(const std::string& luid_hash, std::int64_t now, Done<std::int64_t> done) = 0;
  virtual void LookUpUser(const std::string& luid_hash, Done<std::optional<std::int64_t>> done) = 0;
  // Stores a bottle under a fresh MID: the MID, or empty on failure.
  virtual void StoreBottle(std::int64_t user, std::int64_t posted, const std::string& channel, const std::string& ghost,
                           const std::string& script, Done<std::string> done) = 0;
  virtual void CastVote(std::int64_t user, const std::string& mid, bool agree, Done<VoteOutcome> done) = 0;
  // At most filter.limit bottles older than start, newest first; nullopt when the database
  // fails.
  virtual void ReadPage(const BottleFilter& filter, const PageStart& start,
                        Done<std::optional<std::vector<StoredBottle>>> done) = 0;
  // The statistics of a user; nullopt when the database fails.
  virtual void ReadStats(std::int64_t user, Done<std::optional<UserStats>> done) = 0;
};

}  // namespace bsv
