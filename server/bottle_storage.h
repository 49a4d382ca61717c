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

// A bottle that its sender named with an id of its own, stored once per user and id.
struct OnceStored {
  std::string mid;    // the bottle's MID; empty on failure
  bool first = true;  // false: the user's id was stored before, mid is that bottle's, nothing new was stored
};

enum class VoteResult { kCounted, kAlreadyVoted, kNoSuchBottle, kFailed };

struct VoteOutcome {
  VoteResult result = VoteResult::kFailed;
  int count = 0;        // on kCounted: the bottle's new total of that kind
  std::string channel;  // on kCounted: the bottle's channel
};

// Moderation, kept in the database so that every node of a cluster applies the same rules.
enum class BanKind { kUser, kAddress };

struct Ban {
  BanKind kind = BanKind::kUser;
  std::string target;      // user: the SHA-256 of the LUID (hex); address: "ADDR/PREFIX"
  std::int64_t until = 0;  // Unix seconds; 0: for ever
  std::string reason;      // Shift-JIS
  std::string by;          // the admin connection's peer
  std::int64_t made = 0;   // Unix seconds
};

struct ModerationRows {
  std::vector<Ban> bans;            // those still in force
  std::vector<std::string> words;   // NG words, Shift-JIS
  std::vector<std::string> hidden;  // the MIDs of the hidden bottles
};

enum class ModerationOp { kHide, kUnhide, kBan, kUnban, kAddWord, kRemoveWord };

// One change a moderator makes; the storage keeps it, with who made it and when, in the
// same transaction as the change itself.
struct ModerationChange {
  ModerationOp op = ModerationOp::kHide;
  BanKind kind = BanKind::kUser;  // kBan, kUnban
  std::string target;             // a MID, a ban's target, or a word (Shift-JIS)
  std::int64_t until = 0;         // kBan
  std::string reason;             // kBan, Shift-JIS
  std::string who;                // the admin connection's peer ("127.0.0.1:PORT")
  std::int64_t at = 0;            // Unix seconds
};

// The change's name as both storages record it in their moderation log ("ban user", ...).
inline const char* ModerationActionName(const ModerationChange& c) {
  switch (c.op) {
    case ModerationOp::kHide:
      return "hide";
    case ModerationOp::kUnhide:
      return "unhide";
    case ModerationOp::kBan:
      return c.kind == BanKind::kUser ? "ban user" : "ban address";
    case ModerationOp::kUnban:
      return c.kind == BanKind::kUser ? "unban user" : "unban address";
    case ModerationOp::kAddWord:
      return "ngword add";
    case ModerationOp::kRemoveWord:
      return "ngword remove";
  }
  return "?";
}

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
  // The same for a send that the client named (send_id, not empty): a second call with the
  // user's id, from this node or another, stores nothing and answers the first one's MID.
  virtual void StoreBottleOnce(std::int64_t user, const std::string& send_id, std::int64_t posted,
                               const std::string& channel, const std::string& ghost, const std::string& script,
                               Done<OnceStored> done) = 0;
  virtual void CastVote(std::int64_t user, const std::string& mid, bool agree, Done<VoteOutcome> done) = 0;
  // At most filter.limit bottles older than start, newest first; nullopt when the database
  // fails.
  virtual void ReadPage(const BottleFilter& filter, const PageStart& start,
                        Done<std::optional<std::vector<StoredBottle>>> done) = 0;
  // The statistics of a user; nullopt when the database fails.
  virtual void ReadStats(std::int64_t user, Done<std::optional<UserStats>> done) = 0;

  // Makes a moderator's change and records it. The answer: 1 when it changed something, 0
  // when there was nothing to change (hidden already, a word listed already, no such ban or
  // word), -1 when a hide or unhide names no bottle; nullopt when the database failed. A ban
  // replaces one of the same kind and target. Hidden bottles leave ReadPage, ReadStats and
  // CastVote (kNoSuchBottle).
  virtual void Moderate(const ModerationChange& change, Done<std::optional<int>> done) = 0;
  // The bans in force at `now`, the NG words and the hidden bottles; nullopt when the
  // database failed.
  virtual void ReadModeration(std::int64_t now, Done<std::optional<ModerationRows>> done) = 0;
};

}  // namespace bsv
