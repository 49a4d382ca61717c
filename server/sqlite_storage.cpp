/*
 * Keeps users, bottles, votes, send ids and moderation in one SQLite database over a single
 * connection. Open brings the schema up to date and then prepares the statements for everyday
 * work, which stay in members until Close; moderation prepares its own for each use. The methods
 * that return a result do the work at once, and those taking a Done call them or the same
 * statements and run the callback before they return. A transaction belongs to the whole
 * connection, so a method called between BEGIN and COMMIT takes part in it, as AddBottle does
 * inside AddBottleOnce.
 */
#include "server/sqlite_storage.h"

#include <sqlite3.h>

#include "server/secret_id.h"

namespace bsv {
namespace {

// Resets a statement on every way out of a use of it.
struct Use {
  explicit Use(sqlite3_stmt* s) : stmt(s) {}
  // Clearing the bindings matters as much as the reset: some callers leave a parameter unbound to
  // mean NULL (the user of a bottle, the channel of a page), and a value from the previous use
  // would otherwise still be there.
  ~Use() {
    if (stmt) {
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
  }
  sqlite3_stmt* stmt;
};

// Binds the bytes as a blob, so Shift-JIS and embedded zero bytes pass unchanged, and an empty
// string is an empty blob, not NULL. SQLite holds a blob and a text of the same bytes to be
// different, so a column written through here must also be looked up through here, as
// sent_ids.send_id and ng_words.word are.
void BindText(sqlite3_stmt* s, int i, const std::string& v) {
  sqlite3_bind_blob(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// SQLite gives a null pointer for a NULL and for an empty blob, so both come back as an empty
// string. The pointer is fetched before the size because fetching it may convert the value.
std::string Column(sqlite3_stmt* s, int i) {
  const void* p = sqlite3_column_blob(s, i);
  int n = sqlite3_column_bytes(s, i);
  return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

// The schema's versions, each the step from the one before; table schema_version holds the
// version a database is at. The tables of version 1 came before the version was recorded: a
// database with those tables and no schema_version is at version 1.
constexpr int kSchemaVersion = 3;

// The key of votes includes agree, so one user can give a bottle one vote and one agree, but
// neither of them twice.
const char* const kSchemaV1 =
    "CREATE TABLE IF NOT EXISTS users ("
    "  id INTEGER PRIMARY KEY, luid_hash TEXT NOT NULL UNIQUE, created INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS bottles ("
    "  id INTEGER PRIMARY KEY, mid TEXT NOT NULL UNIQUE, posted INTEGER NOT NULL,"
    "  channel BLOB NOT NULL, ghost BLOB NOT NULL, script BLOB NOT NULL, user_id INTEGER,"
    "  votes INTEGER NOT NULL DEFAULT 0, agrees INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS bottles_posted ON bottles(posted);"
    "CREATE INDEX IF NOT EXISTS bottles_channel_posted ON bottles(channel, posted);"
    "CREATE INDEX IF NOT EXISTS bottles_user ON bottles(user_id);"
    "CREATE TABLE IF NOT EXISTS votes ("
    "  bottle_id INTEGER NOT NULL, user_id INTEGER NOT NULL, agree INTEGER NOT NULL,"
    "  PRIMARY KEY (bottle_id, user_id, agree));";

// Version 2: moderation. Hidden bottles, bans, NG words, and what every moderator did.
const char* const kSchemaV2 =
    "ALTER TABLE bottles ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0;"
    "CREATE INDEX bottles_hidden ON bottles(mid) WHERE hidden = 1;"
    "CREATE TABLE bans (kind TEXT NOT NULL, target TEXT NOT NULL, until INTEGER NOT NULL,"
    "  reason BLOB NOT NULL, made_by TEXT NOT NULL, made INTEGER NOT NULL, PRIMARY KEY (kind, target));"
    "CREATE TABLE ng_words (word BLOB PRIMARY KEY, made_by TEXT NOT NULL, made INTEGER NOT NULL);"
    "CREATE TABLE moderation_log (id INTEGER PRIMARY KEY, at INTEGER NOT NULL, made_by TEXT NOT NULL,"
    "  action TEXT NOT NULL, target BLOB NOT NULL, until INTEGER, reason BLOB, changed INTEGER NOT NULL);";

// Version 3: the ids that clients gave their sends, so that a send tried again after a lost
// answer is stored once.
const char* const kSchemaV3 =
    "CREATE TABLE sent_ids ("
    "  user_id INTEGER NOT NULL, send_id TEXT NOT NULL, mid TEXT NOT NULL,"
    "  PRIMARY KEY (user_id, send_id)) WITHOUT ROWID;";

// Entry v - 1 leads from version v - 1 to version v. Databases in use have already run the earlier
// steps, so a change to the schema is a new entry at the end along with a higher kSchemaVersion.
const char* const kSchemaSteps[] = {kSchemaV1, kSchemaV2, kSchemaV3};
static_assert(sizeof kSchemaSteps / sizeof kSchemaSteps[0] == kSchemaVersion, "one step per version");

// These words are stored in bans.kind and compared again in ModerationNow, so a changed spelling
// would no longer match the rows already saved.
const char* BanKindName(BanKind kind) { return kind == BanKind::kUser ? "user" : "address"; }

}  // namespace

SqliteStorage::~SqliteStorage() { Close(); }

// Runs every statement in the string in turn and stops at the first that fails. The reason stays
// with the connection, where sqlite3_errmsg finds it until the next call replaces it.
bool SqliteStorage::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The caller owns the statement and must finalize it. Null means the SQL did not compile, which
// includes naming a table or column the database lacks.
sqlite3_stmt* SqliteStorage::Prepare(const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) return nullptr;
  return s;
}

// The version of the open database: 0 for an empty one, 1 for the tables from before the
// version was recorded; -1 when it cannot be read.
int SqliteStorage::SchemaVersion() {
  sqlite3_stmt* s = Prepare(
      "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'),"
      " (SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'bottles')");
  if (!s) return -1;
  int version = -1;
  // -2 is a mark used only inside this method: schema_version exists and has to be read by a
  // second query. That query can't be part of the first, since it would not compile in a database
  // without the table.
  if (sqlite3_step(s) == SQLITE_ROW) version = sqlite3_column_int(s, 0) ? -2 : sqlite3_column_int(s, 1) ? 1 : 0;
  sqlite3_finalize(s);
  if (version != -2) return version;
  s = Prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version");
  if (!s) return -1;
  version = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
  sqlite3_finalize(s);
  return version;
}

bool SqliteStorage::Upgrade(std::string& error) {
  // Taken for writing first, so that two servers opening one file never upgrade it twice.
  if (!Exec("BEGIN IMMEDIATE")) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  // Read again although Open has looked already: another server may have upgraded the file before
  // this one got the write lock. From here on the version can't change under us.
  int have = SchemaVersion();
  if (have < 0 || have > kSchemaVersion) {
    error = have < 0 ? std::string("cannot read the schema's version: ") + sqlite3_errmsg(db_)
                     : "the database's schema (version " + std::to_string(have) + ") is newer than this server's (" +
                           std::to_string(kSchemaVersion) + ")";
    Exec("ROLLBACK");
    return false;
  }
  bool ok = true;
  // A database at version 1 runs kSchemaSteps[1] and [2]; an empty one, at 0, runs all three; one
  // at version 3 runs none and its version row is left alone.
  for (int v = have + 1; ok && v <= kSchemaVersion; ++v) ok = Exec(kSchemaSteps[v - 1]);
  // The old row is deleted first, so the table holds just the current version. It is written in
  // the same transaction as the steps, so the recorded number and the tables can't disagree.
  if (ok && have < kSchemaVersion)
    ok = Exec(
             "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);"
             "DELETE FROM schema_version;") &&
         Exec(("INSERT INTO schema_version VALUES (" + std::to_string(kSchemaVersion) + ")").c_str());
  if (!ok || !Exec("COMMIT")) {
    // The message is copied before the ROLLBACK, which would replace it. The ROLLBACK is needed
    // after a failed COMMIT too, as that can leave the transaction open; it also undoes the steps
    // already run, since SQLite's table changes are transactional.
    error = sqlite3_errmsg(db_);
    Exec("ROLLBACK");
    return false;
  }
  return true;
}

bool SqliteStorage::Open(const std::string& path, bool full_sync, std::string& error) {
  Close();
  // SQLite usually hands back a connection even when opening fails. The error is read from it, and
  // Close must still release it.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    Close();
    return false;
  }
  // A lock held by another connection is waited for up to 2000 ms before a statement fails as
  // busy.
  sqlite3_busy_timeout(db_, 2000);
  // A database of a newer server is left as it is: nothing is written to it, not even the
  // journal mode.
  int have = SchemaVersion();
  // A version that can't be read (-1) passes this test and is reported by Upgrade, which reads it
  // again.
  if (have > kSchemaVersion) {
    error = "the database's schema (version " + std::to_string(have) + ") is newer than this server's (" +
            std::to_string(kSchemaVersion) + ")";
    Close();
    return false;
  }
  // The journal mode can't be changed to WAL inside a transaction, so this comes before Upgrade
  // begins one. With WAL, FULL syncs the log at each commit; NORMAL is faster, but a power loss
  // may take the latest commits with it.
  bool ok =
      Exec("PRAGMA journal_mode=WAL;") && Exec(full_sync ? "PRAGMA synchronous=FULL;" : "PRAGMA synchronous=NORMAL;");
  if (!ok) error = sqlite3_errmsg(db_);
  if (ok) ok = Upgrade(error);
  if (ok) {
    // Prepared only after Upgrade, because the statements name things the later versions add, such
    // as bottles.hidden and sent_ids, and would not compile against an older schema.
    add_user_ = Prepare("INSERT INTO users(luid_hash, created) VALUES (?1, ?2)");
    find_user_ = Prepare("SELECT id FROM users WHERE luid_hash = ?1");
    add_bottle_ =
        Prepare("INSERT INTO bottles(mid, posted, channel, ghost, script, user_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    find_bottle_ = Prepare("SELECT id, channel, votes, agrees FROM bottles WHERE mid = ?1 AND hidden = 0");
    find_sent_ = Prepare("SELECT mid FROM sent_ids WHERE user_id = ?1 AND send_id = ?2");
    add_sent_ = Prepare("INSERT INTO sent_ids(user_id, send_id, mid) VALUES (?1, ?2, ?3)");
    // OR IGNORE turns a repeated vote into an insert of no rows instead of an error; Vote tells
    // the two apart by sqlite3_changes.
    add_vote_ = Prepare("INSERT OR IGNORE INTO votes(bottle_id, user_id, agree) VALUES (?1, ?2, ?3)");
    bump_votes_ = Prepare("UPDATE bottles SET votes = votes + 1 WHERE id = ?1");
    bump_agrees_ = Prepare("UPDATE bottles SET agrees = agrees + 1 WHERE id = ?1");
    // Pages run from newest to oldest and go on from a position, not from a row count, so bottles
    // posted meanwhile don't shift them. After a start of posted 100 and id 7 come the rows of
    // time 100 with ids below 7, then those of earlier times. The id decides between bottles of
    // the same second, and the order must match the comparison. The time range includes ?1 and
    // excludes ?2; a NULL ?3 takes every channel.
    select_ = Prepare(
        "SELECT id, posted, mid, channel, ghost, script, votes, agrees FROM bottles"
        " WHERE posted >= ?1 AND posted < ?2 AND (?3 IS NULL OR channel = ?3)"
        " AND (posted, id) < (?5, ?6) AND hidden = 0"
        " ORDER BY posted DESC, id DESC LIMIT ?4");
    // Hidden bottles are counted here, unlike in the page and the user's totals.
    count_ = Prepare("SELECT COUNT(*) FROM bottles");
    // SUM over no rows is NULL, so COALESCE makes a user without bottles come out as zeros.
    stats_ = Prepare(
        "SELECT COUNT(*), COALESCE(SUM(votes), 0), COALESCE(SUM(agrees), 0) FROM bottles"
        " WHERE user_id = ?1 AND hidden = 0");
    ok = add_user_ && find_user_ && add_bottle_ && find_bottle_ && find_sent_ && add_sent_ && add_vote_ &&
         bump_votes_ && bump_agrees_ && select_ && count_ && stats_;
    if (!ok) error = sqlite3_errmsg(db_);
  }
  if (!ok) {
    Close();
    return false;
  }
  return true;
}

// The statements go first, since sqlite3_close refuses a connection that still has some. Null
// statements and a null connection are accepted, so this also cleans up after an Open that stopped
// halfway and may be called repeatedly. A statement added to the class must be added to this list
// as well.
void SqliteStorage::Close() {
  for (sqlite3_stmt** s : {&add_user_, &find_user_, &add_bottle_, &find_bottle_, &find_sent_, &add_sent_, &add_vote_,
                           &bump_votes_, &bump_agrees_, &select_, &count_, &stats_}) {
    sqlite3_finalize(*s);
    *s = nullptr;
  }
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

// The new id is the rowid, as users.id is an INTEGER PRIMARY KEY. 0 means nothing was stored,
// which includes a luid_hash that is already there, because the column is UNIQUE.
std::int64_t SqliteStorage::AddUser(const std::string& luid_hash, std::int64_t now) {
  if (!db_) return 0;
  Use u(add_user_);
  sqlite3_bind_text(add_user_, 1, luid_hash.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(add_user_, 2, now);
  if (sqlite3_step(add_user_) != SQLITE_DONE) return 0;
  return sqlite3_last_insert_rowid(db_);
}

// 0 stands for an unknown user and for a failed read alike; LookUpUser is the one that tells them
// apart.
std::int64_t SqliteStorage::FindUser(const std::string& luid_hash) {
  if (!db_) return 0;
  Use u(find_user_);
  sqlite3_bind_text(find_user_, 1, luid_hash.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(find_user_) != SQLITE_ROW) return 0;
  return sqlite3_column_int64(find_user_, 0);
}

std::string SqliteStorage::AddBottle(std::int64_t user, std::int64_t posted, const std::string& channel,
                                     const std::string& ghost, const std::string& script) {
  if (!db_) return {};
  for (int attempt = 0; attempt < 4; ++attempt) {  // a MID collision is retried with a new one
    std::string mid = NewMid();
    if (mid.empty()) return {};
    // Made anew in each round, so the statement is reset before the next attempt binds to it;
    // SQLite refuses to bind to a statement that has been stepped and not reset.
    Use u(add_bottle_);
    sqlite3_bind_text(add_bottle_, 1, mid.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(add_bottle_, 2, posted);
    BindText(add_bottle_, 3, channel);
    BindText(add_bottle_, 4, ghost);
    BindText(add_bottle_, 5, script);
    // For user 0 the parameter stays unbound, which stores NULL: a bottle without an owner.
    if (user) sqlite3_bind_int64(add_bottle_, 6, user);
    int rc = sqlite3_step(add_bottle_);
    if (rc == SQLITE_DONE) return mid;
    // A constraint failure undoes only this insert and leaves a surrounding transaction open, so
    // the retry also works within AddBottleOnce. Other errors would not be helped by a new MID.
    if (rc != SQLITE_CONSTRAINT) return {};
  }
  return {};
}

OnceStored SqliteStorage::AddBottleOnce(std::int64_t user, const std::string& send_id, std::int64_t posted,
                                        const std::string& channel, const std::string& ghost,
                                        const std::string& script) {
  OnceStored out;
  // The write lock is taken before the lookup. With a plain BEGIN, two connections could both find
  // the send id missing and both go on to store the bottle.
  if (!db_ || !Exec("BEGIN IMMEDIATE")) return out;
  {
    Use u(find_sent_);
    sqlite3_bind_int64(find_sent_, 1, user);
    BindText(find_sent_, 2, send_id);
    int rc = sqlite3_step(find_sent_);
    if (rc == SQLITE_ROW) {
      // A repeated send is answered with the MID stored the first time, and the texts passed now
      // are not looked at.
      out.mid = Column(find_sent_, 0);
      out.first = false;
    } else if (rc != SQLITE_DONE) {
      Exec("ROLLBACK");
      return out;
    }
  }
  if (!out.first) {
    Exec("ROLLBACK");
    return out;
  }
  std::string mid = AddBottle(user, posted, channel, ghost, script);
  bool stored = !mid.empty();
  // The bottle and its send id are committed together or not at all. A bottle kept without its id
  // would be stored a second time when the client tries again.
  if (stored) {
    Use u(add_sent_);
    sqlite3_bind_int64(add_sent_, 1, user);
    BindText(add_sent_, 2, send_id);
    BindText(add_sent_, 3, mid);
    stored = sqlite3_step(add_sent_) == SQLITE_DONE;
  }
  if (!stored || !Exec("COMMIT")) {
    Exec("ROLLBACK");
    return out;
  }
  // The MID is handed out only after the COMMIT, so a caller who receives one can count on the
  // bottle being stored.
  out.mid = std::move(mid);
  return out;
}

// Checks the bottle, records who voted and raises the counter in one transaction, so the counter
// can't drift from the votes table. A hidden bottle is answered as if it did not exist. count and
// channel are set once the bottle is found, so they are filled for kAlreadyVoted as well.
VoteResult SqliteStorage::Vote(std::int64_t user, const std::string& mid, bool agree, int& count,
                               std::string& channel) {
  if (!db_ || !Exec("BEGIN IMMEDIATE")) return VoteResult::kFailed;
  auto rollback = [&](VoteResult r) {
    Exec("ROLLBACK");
    return r;
  };
  std::int64_t bottle = 0;
  {
    Use u(find_bottle_);
    sqlite3_bind_text(find_bottle_, 1, mid.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(find_bottle_);
    if (rc != SQLITE_ROW) return rollback(rc == SQLITE_DONE ? VoteResult::kNoSuchBottle : VoteResult::kFailed);
    bottle = sqlite3_column_int64(find_bottle_, 0);
    channel = Column(find_bottle_, 1);
    count = sqlite3_column_int(find_bottle_, agree ? 3 : 2);
  }
  {
    Use u(add_vote_);
    sqlite3_bind_int64(add_vote_, 1, bottle);
    sqlite3_bind_int64(add_vote_, 2, user);
    sqlite3_bind_int(add_vote_, 3, agree ? 1 : 0);
    if (sqlite3_step(add_vote_) != SQLITE_DONE) return rollback(VoteResult::kFailed);
    // No row changed means that this user has already given this bottle the same kind of vote.
    // Leaving here keeps the counter from being raised twice.
    if (sqlite3_changes(db_) == 0) return rollback(VoteResult::kAlreadyVoted);
  }
  {
    sqlite3_stmt* bump = agree ? bump_agrees_ : bump_votes_;
    Use u(bump);
    sqlite3_bind_int64(bump, 1, bottle);
    if (sqlite3_step(bump) != SQLITE_DONE) return rollback(VoteResult::kFailed);
  }
  if (!Exec("COMMIT")) return rollback(VoteResult::kFailed);
  // count was read before the update. If it was 4, the row now holds 5 and so does count; the
  // write lock kept other voters out in between.
  ++count;
  return VoteResult::kCounted;
}

// False means the read broke off, and out may then hold the rows read so far; ReadPage drops them.
// An empty page is a success.
bool SqliteStorage::FindPage(const BottleFilter& filter, const PageStart& start, std::vector<StoredBottle>& out) {
  out.clear();
  if (!db_) return false;
  Use u(select_);
  sqlite3_bind_int64(select_, 1, filter.from);
  sqlite3_bind_int64(select_, 2, filter.until);
  // Without a channel the parameter stays NULL, which switches the channel test in the query off.
  if (filter.channel) BindText(select_, 3, *filter.channel);
  sqlite3_bind_int(select_, 4, filter.limit);
  sqlite3_bind_int64(select_, 5, start.posted);
  sqlite3_bind_int64(select_, 6, start.id);
  int rc;
  while ((rc = sqlite3_step(select_)) == SQLITE_ROW) {
    StoredBottle b;
    b.id = sqlite3_column_int64(select_, 0);
    b.posted = sqlite3_column_int64(select_, 1);
    b.mid = Column(select_, 2);
    b.channel = Column(select_, 3);
    b.ghost = Column(select_, 4);
    b.script = Column(select_, 5);
    b.votes = sqlite3_column_int(select_, 6);
    b.agrees = sqlite3_column_int(select_, 7);
    out.push_back(std::move(b));
  }
  return rc == SQLITE_DONE;
}

std::int64_t SqliteStorage::BottleCount() {
  if (!db_) return 0;
  Use u(count_);
  return sqlite3_step(count_) == SQLITE_ROW ? sqlite3_column_int64(count_, 0) : 0;
}

}  // namespace bsv

namespace bsv {

// The query always gives one row, so an unknown user gets zeros and true; false is left for a
// closed database or a failed read. Hidden bottles and their votes are not counted.
bool SqliteStorage::StatsOf(std::int64_t user, UserStats& out) {
  if (!db_) return false;
  Use u(stats_);
  sqlite3_bind_int64(stats_, 1, user);
  if (sqlite3_step(stats_) != SQLITE_ROW) return false;
  out.bottles = sqlite3_column_int64(stats_, 0);
  out.votes = sqlite3_column_int64(stats_, 1);
  out.agrees = sqlite3_column_int64(stats_, 2);
  return true;
}

}  // namespace bsv

namespace bsv {

// done runs before this returns, on the calling thread, and gets 0 when the user could not be
// stored.
void SqliteStorage::CreateUser(const std::string& luid_hash, std::int64_t now, Done<std::int64_t> done) {
  done(AddUser(luid_hash, now));
}

void SqliteStorage::LookUpUser(const std::string& luid_hash, Done<std::optional<std::int64_t>> done) {
  if (!db_) {
    done(std::nullopt);
    return;
  }
  // Three answers: an id, 0 for a user who is not there, and nullopt when the read failed, so that
  // a database error is not taken for an unknown user.
  std::optional<std::int64_t> user;
  {
    // The block ends before done is called, so the statement is already reset if the callback
    // comes back to this storage and looks up another user.
    Use u(find_user_);
    sqlite3_bind_text(find_user_, 1, luid_hash.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(find_user_);
    if (rc == SQLITE_ROW) user = sqlite3_column_int64(find_user_, 0);
    else if (rc == SQLITE_DONE) user = 0;
  }
  done(user);
}

void SqliteStorage::StoreBottle(std::int64_t user, std::int64_t posted, const std::string& channel,
                                const std::string& ghost, const std::string& script, Done<std::string> done) {
  done(AddBottle(user, posted, channel, ghost, script));
}

void SqliteStorage::StoreBottleOnce(std::int64_t user, const std::string& send_id, std::int64_t posted,
                                    const std::string& channel, const std::string& ghost, const std::string& script,
                                    Done<OnceStored> done) {
  done(AddBottleOnce(user, send_id, posted, channel, ghost, script));
}

void SqliteStorage::CastVote(std::int64_t user, const std::string& mid, bool agree, Done<VoteOutcome> done) {
  VoteOutcome out;
  out.result = Vote(user, mid, agree, out.count, out.channel);
  done(std::move(out));
}

// nullopt is a failed read; an empty list is a page with no bottles on it.
void SqliteStorage::ReadPage(const BottleFilter& filter, const PageStart& start,
                             Done<std::optional<std::vector<StoredBottle>>> done) {
  std::vector<StoredBottle> rows;
  if (!FindPage(filter, start, rows)) {
    done(std::nullopt);
    return;
  }
  done(std::move(rows));
}

void SqliteStorage::ReadStats(std::int64_t user, Done<std::optional<UserStats>> done) {
  UserStats s;
  if (!StatsOf(user, s)) {
    done(std::nullopt);
    return;
  }
  done(s);
}

}  // namespace bsv

namespace bsv {

namespace {

// A statement prepared for one use (moderation is rare: nothing of it is kept prepared).
class OneStatement {
 public:
  // A failed prepare leaves stmt_ null, which the bool operator reports and sqlite3_finalize
  // accepts.
  OneStatement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~OneStatement() { sqlite3_finalize(stmt_); }
  // A copy would finalize the same statement a second time.
  OneStatement(const OneStatement&) = delete;
  OneStatement& operator=(const OneStatement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

// The change and its record in one transaction; the rows it changed, -1 for a MID that names
// no bottle, nullopt on failure.
std::optional<int> SqliteStorage::ModerateNow(const ModerationChange& c) {
  if (!db_ || !Exec("BEGIN IMMEDIATE")) return std::nullopt;
  auto failed = [this]() -> std::optional<int> {
    Exec("ROLLBACK");
    return std::nullopt;
  };
  // Parameter numbers mean the same in every statement below: 1 target, 2 kind, 3 until, 4 reason,
  // 5 who, 6 when. The shared binding code relies on this, so a new operation must keep to them.
  const char* sql = nullptr;
  switch (c.op) {
    case ModerationOp::kHide:
      // The test on hidden makes a repeated hide change 0 rows, so the result shows whether
      // anything happened.
      sql = "UPDATE bottles SET hidden = 1 WHERE mid = ?1 AND hidden = 0";
      break;
    case ModerationOp::kUnhide:
      sql = "UPDATE bottles SET hidden = 0 WHERE mid = ?1 AND hidden = 1";
      break;
    case ModerationOp::kBan:
      // A second ban on the same target replaces the end, reason and maker of the first, and
      // counts as one changed row.
      sql =
          "INSERT INTO bans (kind, target, until, reason, made_by, made) VALUES (?2, ?1, ?3, ?4, ?5, ?6)"
          " ON CONFLICT (kind, target) DO UPDATE SET until = excluded.until, reason = excluded.reason,"
          " made_by = excluded.made_by, made = excluded.made";
      break;
    case ModerationOp::kUnban:
      sql = "DELETE FROM bans WHERE target = ?1 AND kind = ?2";
      break;
    case ModerationOp::kAddWord:
      sql = "INSERT OR IGNORE INTO ng_words (word, made_by, made) VALUES (?1, ?5, ?6)";
      break;
    case ModerationOp::kRemoveWord:
      sql = "DELETE FROM ng_words WHERE word = ?1";
      break;
  }
  int changed = 0;
  {
    OneStatement st(db_, sql);
    if (!st) return failed();
    sqlite3_stmt* s = st.get();
    // A word is Shift-JIS bytes; a MID or a ban's target is ASCII text.
    if (c.op == ModerationOp::kAddWord || c.op == ModerationOp::kRemoveWord) BindText(s, 1, c.target);
    else sqlite3_bind_text(s, 1, c.target.c_str(), -1, SQLITE_TRANSIENT);
    // This is the highest number used, not how many are used: adding a word has ?1, ?5 and ?6 and
    // gives 6, so 2 to 4 are bound to no effect. Unban gives 2 and hide 1, and the bindings beyond
    // are skipped.
    int params = sqlite3_bind_parameter_count(s);
    if (params >= 2) sqlite3_bind_text(s, 2, BanKindName(c.kind), -1, SQLITE_STATIC);
    if (params >= 3) sqlite3_bind_int64(s, 3, c.until);
    if (params >= 4) BindText(s, 4, c.reason);
    if (params >= 5) sqlite3_bind_text(s, 5, c.who.c_str(), -1, SQLITE_TRANSIENT);
    if (params >= 6) sqlite3_bind_int64(s, 6, c.at);
    if (sqlite3_step(s) != SQLITE_DONE) return failed();
    changed = sqlite3_changes(db_);
  }
  // Zero rows can mean a bottle already in the wanted state or no such bottle. The second look
  // separates them, and -1 marks the missing one.
  if (!changed && (c.op == ModerationOp::kHide || c.op == ModerationOp::kUnhide)) {
    OneStatement st(db_, "SELECT 1 FROM bottles WHERE mid = ?1");
    if (!st) return failed();
    sqlite3_bind_text(st.get(), 1, c.target.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(st.get());
    if (rc == SQLITE_DONE) changed = -1;
    else if (rc != SQLITE_ROW) return failed();
  }
  {
    // The record is written for 0 and -1 too, so attempts without effect are logged. If it can't
    // be written, the change is rolled back with it.
    OneStatement st(db_,
                    "INSERT INTO moderation_log (at, made_by, action, target, until, reason, changed)"
                    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!st) return failed();
    sqlite3_stmt* s = st.get();
    sqlite3_bind_int64(s, 1, c.at);
    sqlite3_bind_text(s, 2, c.who.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, ModerationActionName(c), -1, SQLITE_STATIC);
    BindText(s, 4, c.target);
    // For the other operations until and reason stay unbound and are stored as NULL.
    if (c.op == ModerationOp::kBan) {
      sqlite3_bind_int64(s, 5, c.until);
      BindText(s, 6, c.reason);
    }
    sqlite3_bind_int(s, 7, changed);
    if (sqlite3_step(s) != SQLITE_DONE) return failed();
  }
  if (!Exec("COMMIT")) return failed();
  return changed;
}

std::optional<ModerationRows> SqliteStorage::ModerationNow(std::int64_t now) {
  if (!db_) return std::nullopt;
  ModerationRows rows;
  {
    // An until of 0 is a ban without end. With now at 1000, a ban until 1000 is over and one until
    // 1001 still holds; expired rows are skipped here, not deleted.
    OneStatement st(db_,
                    "SELECT kind, target, until, reason, made_by, made FROM bans WHERE until = 0 OR until > ?1"
                    " ORDER BY made, kind, target");
    if (!st) return std::nullopt;
    sqlite3_bind_int64(st.get(), 1, now);
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
      Ban b;
      b.kind = Column(st.get(), 0) == "user" ? BanKind::kUser : BanKind::kAddress;
      b.target = Column(st.get(), 1);
      b.until = sqlite3_column_int64(st.get(), 2);
      b.reason = Column(st.get(), 3);
      b.by = Column(st.get(), 4);
      b.made = sqlite3_column_int64(st.get(), 5);
      rows.bans.push_back(std::move(b));
    }
    // A list that broke off partway counts as a failure, so the caller doesn't take some of the
    // bans for all of them.
    if (rc != SQLITE_DONE) return std::nullopt;
  }
  {
    OneStatement st(db_, "SELECT word FROM ng_words ORDER BY made, word");
    if (!st) return std::nullopt;
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) rows.words.push_back(Column(st.get(), 0));
    if (rc != SQLITE_DONE) return std::nullopt;
  }
  // The condition is spelled as in the partial index bottles_hidden, which lets SQLite read the
  // few hidden bottles from it without going through the whole table.
  OneStatement st(db_, "SELECT mid FROM bottles WHERE hidden = 1");
  if (!st) return std::nullopt;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) rows.hidden.push_back(Column(st.get(), 0));
  if (rc != SQLITE_DONE) return std::nullopt;
  return rows;
}

// done gets ModerateNow's three kinds of answer unchanged: rows changed, -1 for an unknown MID,
// nullopt when nothing was saved.
void SqliteStorage::Moderate(const ModerationChange& change, Done<std::optional<int>> done) {
  done(ModerateNow(change));
}

void SqliteStorage::ReadModeration(std::int64_t now, Done<std::optional<ModerationRows>> done) {
  done(ModerationNow(now));
}

}  // namespace bsv
