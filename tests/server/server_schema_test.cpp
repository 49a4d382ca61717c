// The schema's version: a database written before moderation (the fixtures, made by the
// server of that time) opens and is upgraded in order with everything in it kept, on SQLite
// and on PostgreSQL (several nodes at once too); a database of a newer server is refused with
// a clear reason and left as it was.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <fstream>
#include <future>
#include <iterator>
#include <sstream>

#include "server/secret_id.h"
#include "tests/server/server_harness.h"

using namespace bsvtest;

namespace {

// What the fixtures hold (tests/server/fixtures/README.md).
const char* const kSqliteFixture = BSV_FIXTURES "/before_moderation.db";
const char* const kPgFixture = BSV_FIXTURES "/before_moderation.pg.sql";
const std::string kSqliteLuid = "db0c79433e59e35bd8bbed338844d971", kSqliteVoter = "7b364e53f82350a68af9c3dc033a5e85";
// The order matters to the checks below: the voter has already given the first bottle a "Vote",
// may still give the second an "Agree", and the third is the one that gets hidden.
const std::string kSqliteMids[] = {"566a2ca38b30ef0c", "adb081e57daa0f7e", "ec293a3269a0a5bd"};
const std::string kPgLuid = "f992dfa7404217914a6593a0aa5c88bb", kPgVoter = "8a16353bb48b025bce7305a796090c4d";
const std::string kPgMids[] = {"0be6f574b9a555a2", "449672ef422fbeaa", "5c2c8ec828b284dd"};

// Binary mode keeps the bytes exact, which the comparison of whole database files relies on. A
// file that can't be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string SqliteValue(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* st = nullptr;
  std::string out = "<none>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) out = sqlite3_errmsg(db);
  // A statement that failed to compile leaves st null, so it is not stepped; finalizing null does
  // nothing.
  int rc = st ? sqlite3_step(st) : SQLITE_ERROR;
  if (rc == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

std::string Vote(int http, const std::string& luid, const std::string& mid, const char* type) {
  return Bottle2(
      http, {"Command: voteMessage", "Agent: t", "LUID: " + luid, "MID: " + mid, "VoteType: " + std::string(type)});
}

std::string Get(int port, const std::string& target) {
  return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// A server on a database of the version before moderation finds everything it held: the
// bottles with their counts, the users, their votes; and moderation works on it.
void ExpectServedAfterTheUpgrade(TestServer& s, const std::string& luid, const std::string& voter,
                                 const std::string (&mids)[3]) {
  int http = s.ports().http;
  std::string log = FetchLog(http, "sort=time&year_lo=2027&month_lo=1&day_lo=1&year_hi=2027&month_hi=12&day_hi=31");
  for (const std::string& mid : mids) EXPECT_NE(log.find(mid), std::string::npos) << mid << " lost: " << log;
  // The counts are read before the votes below are cast, so they show only what the upgrade
  // carried over.
  std::string stats = Body(Get(http, "/luidstat.cgi?luid=" + luid));
  EXPECT_NE(stats.find("<th>送ったボトル</th><td class=\"num\">2</td>"), std::string::npos) << stats;
  EXPECT_NE(stats.find("<th>受けた投票</th><td class=\"num\">2</td>"), std::string::npos) << stats;
  EXPECT_NE(stats.find("<th>受けた同意</th><td class=\"num\">1</td>"), std::string::npos) << stats;
  // The votes were kept: the same vote again is refused, another kind is counted.
  EXPECT_EQ(Value(Vote(http, voter, mids[0], "Vote"), "ExtraMessage"), Sj("このボトルには既に投票しています。"));
  EXPECT_EQ(Value(Vote(http, voter, mids[1], "Agree"), "Result"), "OK");
  // The log above still listed this bottle, so its absence from the next log comes from the hide
  // command.
  EXPECT_EQ(s.Admin("hide " + mids[2]), "OK");
  EXPECT_EQ(FetchLog(http, "sort=time&year_lo=2027&month_lo=1&day_lo=1").find(mids[2]), std::string::npos);
  // A length of 0 makes the ban endless, and the answer names the user by the tag, not by the full
  // LUID.
  EXPECT_EQ(s.Admin("ban user " + luid + " 0 x"), "OK " + bsv::LuidTag(luid) + " banned for ever");
}

TEST(SchemaSqlite, ADatabaseFromBeforeModerationIsUpgradedAndKeepsEverything) {
  if (TestStorage() != "sqlite") GTEST_SKIP() << "the SQLite fixture";
  std::string folder = TempFolder();
  // The server works on a copy, since the upgrade rewrites the file and the fixture must stay at
  // its old schema.
  WriteFile(folder + "/bottles.db", ReadFile(kSqliteFixture));
  // Guards the premise: an empty or missing copy would otherwise just become a new database.
  ASSERT_EQ(SqliteValue(folder + "/bottles.db", "SELECT COUNT(*) FROM bottles"), "3");
  {
    // The scope ends the server before the file is queried directly and opened by a second server.
    TestServer s(folder);
    ExpectServedAfterTheUpgrade(s, kSqliteLuid, kSqliteVoter, kSqliteMids);
  }
  // group_concat joins the versions of all rows, so a row left behind by an upgrade step would
  // show as a list such as "1,3".
  EXPECT_EQ(SqliteValue(folder + "/bottles.db", "SELECT group_concat(version) FROM schema_version"), "3");
  // Opened again, the upgraded database is taken as it is, the moderation kept.
  TestServer again(folder);
  // rfind from position 0 matches only at the start, so this is a prefix test: one ban, and it is
  // this user's.
  EXPECT_EQ(again.Admin("bans").rfind("OK 1 ban\tuser " + bsv::LuidTag(kSqliteLuid), 0), 0u) << again.Admin("bans");
  EXPECT_EQ(SqliteValue(folder + "/bottles.db", "SELECT COUNT(*) FROM bottles WHERE hidden = 1"), "1");
}

TEST(SchemaSqlite, ANewerDatabaseIsRefusedAndLeftAsItWas) {
  std::string folder = TempFolder();
  std::string path = folder + "/bottles.db";
  {
    // A first store creates a database of the current schema and goes out of scope, so the file is
    // closed before it is altered.
    bsv::SqliteStorage store;
    std::string error;
    ASSERT_TRUE(store.Open(path, false, error)) << error;
  }
  // Version 4 is one above the server's 3. RETURNING yields the new value as a row, which proves
  // that the update took hold.
  ASSERT_EQ(SqliteValue(path, "UPDATE schema_version SET version = 4 RETURNING version"), "4");
  // Taken after the version was raised, so any later difference in the bytes comes from the
  // refused Open.
  std::string before = ReadFile(path);
  bsv::SqliteStorage store;
  std::string error;
  EXPECT_FALSE(store.Open(path, false, error));
  EXPECT_EQ(error, "the database's schema (version 4) is newer than this server's (3)");
  EXPECT_EQ(ReadFile(path), before) << "the newer database was changed";
  // The program says so in one line and ends.
  EXPECT_EQ(SqliteValue(path, "SELECT version FROM schema_version"), "4");
}

TEST(SchemaSqlite, AnEmptyFileBecomesTheNewestSchemaAndTwoStoresOnOneFileAgree) {
  std::string path = TempFolder() + "/bottles.db";
  std::vector<std::future<std::string>> opens;
  // Each thread has its own store on a path where no file exists yet, so creation itself is
  // contended. An empty string stands for success.
  for (int i = 0; i < 4; ++i)
    opens.push_back(std::async(std::launch::async, [path] {
      bsv::SqliteStorage store;
      std::string error;
      return store.Open(path, false, error) ? std::string() : error;
    }));
  for (auto& f : opens) EXPECT_EQ(f.get(), "");
  // Two stores that both recorded the creation would leave "3,3" here.
  EXPECT_EQ(SqliteValue(path, "SELECT group_concat(version) FROM schema_version"), "3");
}

// The PostgreSQL fixture loaded into a fresh database of the tests' own PostgreSQL.
std::string LoadPgFixture(const std::string& db) {
  // The PostgreSQL instance is shared between tests, so each caller passes a database name of its
  // own. The error text is returned, and callers assert that it is empty.
  PrivatePostgres& pg = SharedPostgres();
  if (!pg.ok()) return pg.error();
  if (!pg.CreateDatabase(db)) return pg.error();
  if (!pg.Execute(ReadFile(kPgFixture), db)) return pg.error();
  return {};
}

std::string PgValue(const std::string& db, const std::string& sql) {
  PGconn* c = PQconnectdb(SharedPostgres().Uri(db).c_str());
  PGresult* r = PQexec(c, sql.c_str());
  // Only a result of exactly one row counts as a value. A plain UPDATE returns no rows and would
  // read as an error, which is why the version is changed through Execute further down. The value
  // is copied into the string before PQclear frees the result that holds it.
  std::string out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                        ? PQgetvalue(r, 0, 0)
                        : "error: " + std::string(PQerrorMessage(c));
  PQclear(r);
  PQfinish(c);
  return out;
}

std::string OpenPg(const std::string& uri) {
  // Declared before the storage so that it is destroyed after it.
  asio::io_context io;
  bsv::PgStorage storage(io, uri);
  std::string error;
  return storage.Open(error) ? std::string() : error;
}

TEST(SchemaPostgres, ADatabaseFromBeforeModerationIsUpgradedOnceByNodesStartingTogether) {
  const std::string db = "before_moderation";
  std::string loaded = LoadPgFixture(db);
  ASSERT_EQ(loaded, "");
  // The fixture starts at version 1, so reaching 3 takes the upgrade through more than one
  // version.
  ASSERT_EQ(PgValue(db, "SELECT string_agg(version::text, ',') FROM schema_version"), "1");
  std::vector<std::future<std::string>> opens;
  // Four nodes open the same old database at once, each with its own storage and io_context; all
  // must succeed, whichever does the upgrade.
  for (int i = 0; i < 4; ++i) opens.push_back(std::async(std::launch::async, OpenPg, SharedPostgres().Uri(db)));
  for (auto& f : opens) EXPECT_EQ(f.get(), "");
  EXPECT_EQ(PgValue(db, "SELECT string_agg(version::text, ',') FROM schema_version"), "3");
  // The hidden column exists only after the upgrade, so this checks both that it was added and
  // that the three old bottles are visible by default.
  EXPECT_EQ(PgValue(db, "SELECT COUNT(*) FROM bottles WHERE NOT hidden"), "3");
  EXPECT_EQ(PgValue(db, "SELECT COUNT(*) FROM votes"), "4");
}

TEST(SchemaPostgres, AServerOnTheUpgradedFixtureServesWhatItHeld) {
  // The harness's server takes the database of its folder: the fixture is loaded into it first.
  setenv("BSV_TEST_STORAGE", "postgresql", 1);
  std::string folder = TempFolder();
  std::string db = DatabaseOf(folder);
  ASSERT_EQ(LoadPgFixture(db), "");
  // The database's name must be in the folder before the server starts on it.
  std::ofstream(folder + "/pg-database") << db;
  {
    // The server ends inside this scope, while the storage variable is still set.
    TestServer s(folder);
    ExpectServedAfterTheUpgrade(s, kPgLuid, kPgVoter, kPgMids);
  }
  unsetenv("BSV_TEST_STORAGE");
}

TEST(SchemaPostgres, ANewerDatabaseIsRefusedAndLeftAsItWas) {
  const std::string db = "newer_schema";
  ASSERT_EQ(LoadPgFixture(db), "");
  // Only the number is raised; the tables stay those of version 1. Any upgrade step that ran
  // despite the refusal would therefore leave visible traces.
  ASSERT_TRUE(SharedPostgres().Execute("UPDATE schema_version SET version = 4", db)) << SharedPostgres().error();
  EXPECT_EQ(OpenPg(SharedPostgres().Uri(db)), "the database's schema (version 4) is newer than this server's (3)");
  EXPECT_EQ(PgValue(db, "SELECT COUNT(*) FROM information_schema.columns WHERE column_name = 'hidden'"), "0")
      << "the newer database was changed";
  // to_regclass gives NULL for a table that doesn't exist instead of raising an error, and
  // PostgreSQL prints true as "t".
  EXPECT_EQ(PgValue(db, "SELECT to_regclass('bans') IS NULL"), "t");
}

}  // namespace
