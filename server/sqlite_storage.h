// Users, bottles and votes in SQLite (WAL journal): the embedded backend, whose calls all
// complete at once. Every change is one transaction that is
// committed before the server acknowledges it, so an acknowledged bottle or vote survives a
// kill of the process at any moment. Only prepared statements with bound values are used.
//
// Open creates the schema or upgrades it one version at a time (table schema_version holds
// the version), and refuses a database whose schema is newer than this server's without
// writing anything to it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/bottle_storage.h"

struct sqlite3;
struct sqlite3_stmt;

namespace bsv {

class SqliteStorage : public BottleStorage {
 public:
  SqliteStorage() = default;
  ~SqliteStorage();
  SqliteStorage(const SqliteStorage&) = delete;
  SqliteStorage& operator=(const SqliteStorage&) = delete;

  // full_sync: fsync every commit (survives power loss); otherwise WAL's NORMAL level, which
  // survives any crash or kill of the process.
  bool Open(const std::string& path, bool full_sync, std::string& error);
  void Close();

  // The bottles stored, for the start-up line; 0 when the database is closed.
  std::int64_t BottleCount();

  // The storage interface (each call completes before it returns).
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
  // The interface's calls, answered at once. Users are known by the SHA-256 of their LUID:
  // the user's row id, or 0.
  std::int64_t AddUser(const std::string& luid_hash, std::int64_t now);
  std::int64_t FindUser(const std::string& luid_hash);
  // Stores a bottle under a fresh MID; returns the MID, or empty on failure.
  std::string AddBottle(std::int64_t user, std::int64_t posted, const std::string& channel, const std::string& ghost,
                        const std::string& script);
  // Stores a bottle once per (user, send_id): a second call answers the first one's MID.
  OnceStored AddBottleOnce(std::int64_t user, const std::string& send_id, std::int64_t posted,
                           const std::string& channel, const std::string& ghost, const std::string& script);
  // On kCounted, count is the bottle's new total of that type and channel its channel.
  VoteResult Vote(std::int64_t user, const std::string& mid, bool agree, int& count, std::string& channel);
  // One page of the newest-first listing: at most filter.limit bottles older than start.
  // Each call is a statement of its own, so no read stays open while a slow client reads.
  // False when the database fails (out is then incomplete).
  bool FindPage(const BottleFilter& filter, const PageStart& start, std::vector<StoredBottle>& out);
  bool StatsOf(std::int64_t user, UserStats& out);
  std::optional<int> ModerateNow(const ModerationChange& change);
  std::optional<ModerationRows> ModerationNow(std::int64_t now);

  // The schema's version (0: an empty database; -1: unreadable), and the steps up to this
  // server's, in order, in one transaction.
  int SchemaVersion();
  bool Upgrade(std::string& error);
  bool Exec(const char* sql);
  sqlite3_stmt* Prepare(const char* sql);
  sqlite3* db_ = nullptr;
  sqlite3_stmt* add_user_ = nullptr;
  sqlite3_stmt* find_user_ = nullptr;
  sqlite3_stmt* add_bottle_ = nullptr;
  sqlite3_stmt* find_bottle_ = nullptr;
  sqlite3_stmt* find_sent_ = nullptr;
  sqlite3_stmt* add_sent_ = nullptr;
  sqlite3_stmt* add_vote_ = nullptr;
  sqlite3_stmt* bump_votes_ = nullptr;
  sqlite3_stmt* bump_agrees_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* count_ = nullptr;
  sqlite3_stmt* stats_ = nullptr;
};

}  // namespace bsv
