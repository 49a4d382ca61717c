// Moderation through the admin port, on every storage (the embedded store, the same answering
// later, PostgreSQL): hidden bottles leave the logs, pages, statistics and votes; banned users
// and addresses are refused with the reason and the end; NG words refuse a bottle however
// they are typed; and every change is kept with who made it and when.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>

#include "server/moderation_rules.h"
#include "server/secret_id.h"
#include "tests/server/server_harness.h"

using namespace bsvtest;

namespace {

// Sets the time zone while static objects are built, before main runs a test or a server starts a
// thread. The dates expected below, such as 2026/01/01 01:00, would otherwise depend on the
// machine's zone.
struct UtcZone {
  UtcZone() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
} utc_zone;

// Returns the reply with its headers; callers pass it to Body when they want the page alone.
std::string Get(int port, const std::string& target) {
  return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

// Sends a bottle on 雑談 and returns the raw reply, from which tests take Result, MID or the refusal
// text. With `from` a test chooses the loopback address the request comes from, which the address
// bans need.
std::string Send(TestServer& s, const std::string& luid, const std::string& talk, const char* from = nullptr) {
  return Bottle2(s.ports().http,
                 {"Command: sendBroadcast", "Agent: t", "LUID: " + luid, "Channel: " + Sj("雑談"), "Talk: " + Sj(talk)},
                 from);
}

// Votes on a bottle, with "Vote" or "Agree" as the type. `from` works as in Send.
std::string Vote(TestServer& s, const std::string& luid, const std::string& mid, const char* type = "Vote",
                 const char* from = nullptr) {
  return Bottle2(s.ports().http,
                 {"Command: voteMessage", "Agent: t", "LUID: " + luid, "MID: " + mid, "VoteType: " + std::string(type)},
                 from);
}

// A refusal explains itself to the user in ExtraMessage, so this is the text compared with the
// expected messages.
std::string Extra(const std::string& reply) { return Value(reply, "ExtraMessage"); }

// The rows of a query on the server's own database, each row's columns joined by '|'.
std::vector<std::string> Rows(TestServer& s, const std::string& sql) {
  // Reads through a connection of its own, beside the server's, so it sees what was really stored.
  // A failed query comes back as a row with the error text, which makes the caller's comparison
  // fail and show why.
  std::vector<std::string> rows;
  if (TestStorage() == "postgresql") {
    PGconn* c = PQconnectdb(SharedPostgres().Uri(DatabaseOf(s.folder())).c_str());
    PGresult* r = PQexec(c, sql.c_str());
    // The status is part of the loop's condition, so a failed query adds no rows here and its
    // error is added after the loop. PQgetvalue gives an empty string for a NULL, and the SQLite
    // branch does the same.
    for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i) {
      std::string row;
      for (int k = 0; k < PQnfields(r); ++k) row += (k ? "|" : "") + std::string(PQgetvalue(r, i, k));
      rows.push_back(row);
    }
    if (PQresultStatus(r) != PGRES_TUPLES_OK) rows.push_back("error: " + std::string(PQerrorMessage(c)));
    PQclear(r);
    PQfinish(c);
    return rows;
  }
  sqlite3* db = nullptr;
  // Opened for reading only, so a query of a test cannot change the database under the running
  // server.
  sqlite3_open_v2((s.folder() + "/bottles.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) rows.push_back(sqlite3_errmsg(db));
  // The statement is null when it could not be prepared; the loop is then skipped, and finalizing
  // a null statement does nothing.
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    std::string row;
    for (int k = 0; k < sqlite3_column_count(st); ++k) {
      // SQLite returns a null pointer for a NULL column, and building a string from that is
      // undefined, so it becomes an empty text.
      const unsigned char* t = sqlite3_column_text(st, k);
      row += (k ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

// Looks for a part of a line, since log lines also hold things a test cannot foretell, such as the
// port of an admin connection.
bool Logged(TestServer& s, const std::string& part) {
  for (const std::string& l : s.LogLines())
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// Two bottles are sent and one is hidden, so each place is checked both for the bottle that must
// stay and the one that must go. After unhide the same places are asked again, which shows that
// hiding marks a bottle and deletes nothing.
TEST(Moderation, AHiddenBottleLeavesTheLogThePagesTheStatisticsAndTheVotesUntilBroughtBack) {
  TestServer s;
  std::unique_ptr<StreamClient> st;
  std::string luid = s.JoinedUser(st, {Sj("雑談")});
  std::string voter = s.NewLuid();
  std::string kept = Value(Send(s, luid, "\\h\\s[0]残るボトル\\e"), "MID");
  std::string gone = Value(Send(s, luid, "\\h\\s[0]消えるボトル\\e"), "MID");
  ASSERT_EQ(Value(Vote(s, voter, gone), "Result"), "OK");
  // The stream got it before it was hidden, and keeps it: nothing is taken back.
  ASSERT_NE(st->NextNamed("broadcastMessage").find(kept), std::string::npos);
  ASSERT_NE(st->NextNamed("broadcastMessage").find(gone), std::string::npos);
  // The vote sends this block to the stream. It is read here, with both bottles, so that the later
  // check for silence can only be about the hiding.
  ASSERT_NE(st->NextNamed("forceBroadcastInformation").find(gone), std::string::npos);

  EXPECT_EQ(s.Admin("hide " + gone), "OK");
  std::string log = FetchLog(s.ports().http, "sort=time&recent=10");
  EXPECT_NE(log.find(kept), std::string::npos) << log;
  EXPECT_EQ(log.find(gone), std::string::npos) << "fetchLog still lists the hidden bottle: " << log;
  std::string home = Body(Get(s.ports().http, "/"));
  EXPECT_NE(home.find("残るボトル"), std::string::npos);
  EXPECT_EQ(home.find("消えるボトル"), std::string::npos) << "the home page still shows the hidden bottle";
  std::string stats = Body(Get(s.ports().http, "/luidstat.cgi?luid=" + luid));
  // One of two bottles is counted, and no votes, because the one vote cast was for the hidden
  // bottle.
  EXPECT_NE(stats.find("<th>送ったボトル</th><td class=\"num\">1</td>"), std::string::npos) << stats;
  EXPECT_NE(stats.find("<th>受けた投票</th><td class=\"num\">0</td>"), std::string::npos) << stats;
  // A new user votes, so the refusal cannot come from having voted before.
  EXPECT_EQ(Extra(Vote(s, s.NewLuid(), gone, "Agree")), Sj("ボトルが見つかりません。"));
  EXPECT_EQ(s.Admin("hide " + gone), "NG hidden already");
  EXPECT_EQ(st->NextBlock(300), "") << "hiding pushed something to the streams";

  EXPECT_EQ(s.Admin("unhide " + gone), "OK");
  EXPECT_NE(FetchLog(s.ports().http, "sort=time&recent=10").find(gone), std::string::npos);
  // The vote cast before the hiding counts again, so it was kept all the while.
  EXPECT_NE(Body(Get(s.ports().http, "/luidstat.cgi?luid=" + luid)).find("<th>受けた投票</th><td class=\"num\">1</td>"),
            std::string::npos);
  EXPECT_EQ(Value(Vote(s, s.NewLuid(), gone, "Agree"), "Result"), "OK");
  EXPECT_EQ(s.Admin("unhide " + gone), "NG not hidden");
  EXPECT_EQ(s.Admin("hide 0123456789abcdef"), "NG no such bottle");
}

TEST(Moderation, AHiddenBottleLeavesThePagesOfSavedLogs) {
  // Saved logs are files, not rows of the database, so their pages have to look up the MIDs in the
  // file against what is hidden. A first server stores and hides the bottles, and a second one on
  // the same folder shows the file.
  std::string folder = TempFolder();
  std::string logs = folder + "/logs";
  ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
  TestServer first(folder);  // the bottles to hide, stored on this folder's database
  std::unique_ptr<StreamClient> st;
  std::string luid = first.JoinedUser(st, {Sj("雑談")});
  std::string kept = Value(Send(first, luid, "\\h\\s[0]x\\e"), "MID"),
              gone = Value(Send(first, luid, "\\h\\s[0]y\\e"), "MID");
  ASSERT_EQ(first.Admin("hide " + gone), "OK");
  // Stopped before the second server starts on the same database; the hidden mark must therefore
  // survive a restart.
  first.Stop();
  std::string log = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<bottlelog saved=\"x\" generator=\"y\">\r\n";
  // Writes both bottles into the file under the MIDs the first server gave them. The text of a
  // bottle contains its MID, so the page shows which of them it lists.
  for (const std::string& mid : {kept, gone})
    log += "<message mid=\"" + mid + "\"><date>26/01/01 00:00:00</date><channel>" + Sj("雑談") +
           "</channel><script>\\h\\s[0]bottle " + mid +
           "\\e</script><votes></votes><agrees></agrees><ghost></ghost></message>\r\n";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the second server starts.
  std::ofstream(logs + "/saved.xml", std::ios::binary) << log + "</bottlelog>\r\n";
  bsv::ServerOptions o = TestServer::Defaults();
  o.logs_dir = logs;
  TestServer s(folder, o);
  std::string page = Body(Get(s.ports().http, "/logs/saved.html"));
  EXPECT_NE(page.find("bottle " + kept), std::string::npos) << page;
  EXPECT_EQ(page.find("bottle " + gone), std::string::npos) << "the page of a saved log shows the hidden bottle";
  // The count on the page leaves the hidden bottle out as well: the file has two, the page says
  // one.
  EXPECT_NE(page.find("1 件のボトル"), std::string::npos);
  ASSERT_EQ(s.Admin("unhide " + gone), "OK");
  EXPECT_NE(Body(Get(s.ports().http, "/logs/saved.html")).find("bottle " + gone), std::string::npos);
}

// Takes one user through a ban that runs out and one for ever that is lifted, while a second user
// shows that others are not affected. The server's clock is the test's now_, so hours and years
// pass without waiting.
TEST(Moderation, ABannedUserIsRefusedWithTheReasonAndTheEndUntilTheBanEndsOrIsLifted) {
  TestServer s;
  std::unique_ptr<StreamClient> st, other_st;
  std::string luid = s.JoinedUser(st, {Sj("雑談")});
  std::string other = s.JoinedUser(other_st, {Sj("雑談")});
  std::string mid = Value(Send(s, other, "\\h\\s[0]投票先\\e"), "MID");
  // 2026-01-01 00:00:00 UTC on the test's clock; an hour's ban ends at 01:00.
  EXPECT_EQ(s.Admin("ban user " + luid + " 3600 荒らし行為"),
            "OK " + bsv::LuidTag(luid) + " banned until 2026/01/01 01:00 UTC");
  const std::string message =
      Sj("このユーザーIDは利用を停止されています（理由: 荒らし行為、期限: 2026/01/01 01:00 UTC）。");
  std::string refused = Send(s, luid, "\\h\\s[0]まだ送れる？\\e");
  EXPECT_EQ(Value(refused, "Result"), "NG");
  EXPECT_EQ(Extra(refused), message);
  EXPECT_EQ(Extra(Vote(s, luid, mid)), message);
  // A banned client sending on and on fills no log: the first refusal and every 100th are logged.
  for (int i = 0; i < 150; ++i) ASSERT_EQ(Value(Send(s, luid, "x"), "Result"), "NG");
  std::size_t lines = 0;
  for (const std::string& l : s.LogLines()) lines += l.find(" is banned") != std::string::npos;
  EXPECT_EQ(lines, 2u);
  EXPECT_EQ(Value(Send(s, other, "\\h\\s[0]ほかの人は送れる\\e"), "Result"), "OK");
  std::string bans = s.Admin("bans");
  // Compared up to the colon only, since the port of the admin connection differs from run to run.
  // The list names the user by tag, and the LUID must not appear in it.
  EXPECT_EQ(bans.rfind("OK 1 ban\tuser " + bsv::LuidTag(luid) + " until 2026/01/01 01:00 UTC by 127.0.0.1:", 0), 0u)
      << bans;
  EXPECT_NE(bans.find(": 荒らし行為"), std::string::npos) << bans;
  EXPECT_EQ(bans.find(luid), std::string::npos) << "the LUID itself was shown";

  // The clock now stands exactly at the end of the ban, and the send must pass: the end itself is
  // no longer part of the ban.
  s.now_ += 3600;  // the ban's end
  EXPECT_EQ(Value(Send(s, luid, "\\h\\s[0]期限が過ぎた\\e"), "Result"), "OK");
  EXPECT_EQ(s.Admin("bans"), "OK 0 bans");

  // 0 seconds means a ban without an end, which must still hold when the clock is moved on ten
  // years.
  EXPECT_EQ(s.Admin("ban user " + luid + " 0 スパム"), "OK " + bsv::LuidTag(luid) + " banned for ever");
  s.now_ += 10LL * 365 * 24 * 3600;
  EXPECT_EQ(Extra(Send(s, luid, "\\h\\s[0]十年後\\e")),
            Sj("このユーザーIDは利用を停止されています（理由: スパム、期限: 無期限）。"));
  EXPECT_EQ(s.Admin("unban user " + luid), "OK");
  EXPECT_EQ(Value(Send(s, luid, "\\h\\s[0]解除された\\e"), "Result"), "OK");
  EXPECT_EQ(s.Admin("unban user " + luid), "NG no such ban");
  // This id has the right form but was never given out, so the answer differs from the one for a
  // malformed id.
  EXPECT_EQ(s.Admin("ban user 0123456789abcdef0123456789abcdef 60 x"), "NG no such user");
  EXPECT_FALSE(Logged(s, luid)) << "a LUID reached the event log";
  EXPECT_TRUE(Logged(s, "admin: 127.0.0.1:")) << "no admin line names the connection";
  EXPECT_TRUE(Logged(s, "banned " + bsv::LuidTag(luid) + " for ever (スパム)"));
}

TEST(Moderation, AnAddressBanRefusesNewIdsBottlesAndVotesFromItsRangeOnly) {
  TestServer s;
  std::unique_ptr<StreamClient> st;
  std::string luid = s.JoinedUser(st, {Sj("雑談")});
  std::string mid = Value(Send(s, luid, "\\h\\s[0]投票先\\e"), "MID");
  EXPECT_EQ(s.Admin("ban address 127.0.0.4/30 600 連投"), "OK address 127.0.0.4/30 banned until 2026/01/01 00:10 UTC");
  const std::string message = Sj("この接続元からの利用は停止されています（理由: 連投、期限: 2026/01/01 00:10 UTC）。");
  struct Case {
    const char* from;
    bool banned;
  } cases[] = {
      {"127.0.0.1", false}, {"127.0.0.3", false}, {"127.0.0.4", true}, {"127.0.0.7", true}, {"127.0.0.8", false}};
  for (const Case& c : cases) {
    std::string id = Bottle2(s.ports().http, {"Command: getNewId", "Agent: t"}, c.from);
    // The same user sends from inside and outside the range, so the address alone decides the
    // answer.
    std::string sent = Send(s, luid, "\\h\\s[0]from\\e", c.from);
    // A new user for each vote, because a second vote by the same one would be refused for another
    // reason.
    std::string voted = Vote(s, s.NewLuid(), mid, "Vote", c.from);
    for (const std::string* r : {&id, &sent, &voted}) {
      EXPECT_EQ(Value(*r, "Result"), c.banned ? "NG" : "OK") << c.from << ": " << *r;
      if (c.banned) {
        EXPECT_EQ(Extra(*r), message) << c.from;
      }
    }
  }
  EXPECT_EQ(s.Admin("unban address 127.0.0.5/30"), "OK");  // the same range, written another way
  EXPECT_EQ(Value(Bottle2(s.ports().http, {"Command: getNewId", "Agent: t"}, "127.0.0.5"), "Result"), "OK");
}

// Words and bottles are compared in a folded form, in which upper and lower case and full and half
// width are the same.
TEST(Moderation, NgWordsRefuseABottleHoweverTheWordIsTyped) {
  TestServer s;
  std::unique_ptr<StreamClient> st;
  std::string luid = s.JoinedUser(st, {Sj("雑談")});
  EXPECT_EQ(s.Admin("ngword add ＳＰＡＭ"), "OK");
  EXPECT_EQ(s.Admin("ngword add テスト"), "OK");
  const std::string refusal = Sj("禁止されている語句が含まれているため、このボトルは送信できません。");
  // Folding has limits, which the last three cases fix. A space inside the word and hiragana for
  // katakana are not folded, and half-width ﾃﾞ joins its voiced mark to become デ, so that text
  // holds デスト and not テスト.
  struct Case {
    const char* talk;
    bool refused;
  } cases[] = {{"\\h\\s[0]spamです\\e", true},
               {"\\h\\s[0]SpAm\\e", true},
               {"\\h\\s[0]ｓｐａｍ\\e", true},
               {"\\h\\s[0]ﾃｽﾄです\\e", true},
               {"\\h\\s[0]テストです\\e", true},
               {"\\h\\s[0]spa m\\e", false},
               {"\\h\\s[0]てすと（ひらがな）\\e", false},
               {"\\h\\s[0]ﾃﾞｽﾄ\\e", false}};
  for (const Case& c : cases) {
    std::string r = Send(s, luid, c.talk);
    EXPECT_EQ(Value(r, "Result"), c.refused ? "NG" : "OK") << c.talk;
    if (c.refused) {
      EXPECT_EQ(Extra(r), refusal) << c.talk;
    }
  }
  // The list shows the words as the operator typed them; the folded form serves for comparing.
  EXPECT_EQ(s.Admin("ngwords"), "OK 2 NG words\tＳＰＡＭ\tテスト");
  // Duplicates are judged by the folded form, so "spam" is the ＳＰＡＭ listed before, and the answer
  // names the word as listed.
  EXPECT_EQ(s.Admin("ngword add spam"), "NG listed already as ＳＰＡＭ");
  EXPECT_EQ(s.Admin("ngword remove Spam"), "OK");  // folded alike: the listed word goes
  EXPECT_EQ(s.Admin("ngword remove spam"), "NG not listed");
  EXPECT_EQ(Value(Send(s, luid, "\\h\\s[0]spamです\\e"), "Result"), "OK");
  EXPECT_EQ(s.Admin("ngwords"), "OK 1 NG word\tテスト");
}

TEST(Moderation, EveryChangeIsKeptWithWhoWhatAndWhen) {
  TestServer s;
  std::unique_ptr<StreamClient> st;
  std::string luid = s.JoinedUser(st, {Sj("雑談")});
  std::string mid = Value(Send(s, luid, "\\h\\s[0]x\\e"), "MID");
  ASSERT_EQ(s.Admin("hide " + mid), "OK");
  ASSERT_EQ(s.Admin("ban user " + luid + " 60 r1"), "OK " + bsv::LuidTag(luid) + " banned until 2026/01/01 00:01 UTC");
  // An address without a prefix is taken as a range of one, hence the /32 in the answer.
  ASSERT_EQ(s.Admin("ban address 192.0.2.1 0 r2"), "OK address 192.0.2.1/32 banned for ever");
  ASSERT_EQ(s.Admin("ngword add abc"), "OK");
  ASSERT_EQ(s.Admin("ngword remove abc"), "OK");
  ASSERT_EQ(s.Admin("unban address 192.0.2.1"), "OK");
  // Ordered by id, so the rows come in the order of the six commands and can be matched with the
  // actions by index.
  std::vector<std::string> rows = Rows(s, "SELECT at, made_by, action, changed FROM moderation_log ORDER BY id");
  ASSERT_EQ(rows.size(), 6u) << (rows.empty() ? "" : rows[0]);
  const char* actions[] = {"hide", "ban user", "ban address", "ngword add", "ngword remove", "unban address"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // 1767225600 is 2026-01-01 00:00:00 UTC, where the test's clock stands still. The maker is the
    // admin connection's address, whose port varies, so the comparison stops before it.
    EXPECT_EQ(rows[i].rfind("1767225600|127.0.0.1:", 0), 0u) << rows[i];
    // The bar before the action matters: without it "ban address" would also be found in a row of
    // "unban address".
    EXPECT_NE(rows[i].find(std::string("|") + actions[i] + "|1"), std::string::npos) << rows[i];
  }
  std::string luid_hash = bsv::LuidHash(luid);
  // One row is left: the address ban was lifted, and the user's ends at 1767225600 + 60 =
  // 1767225660. The table holds the hash of the LUID, not the LUID.
  EXPECT_EQ(Rows(s, "SELECT kind, target, until FROM bans"),
            std::vector<std::string>{"user|" + luid_hash + "|1767225660"});
}

TEST(Moderation, ABadCommandChangesNothingAndSaysWhy) {
  TestServer s;
  std::string luid = s.NewLuid();
  // Three malformed ban commands share this answer: too few words, no reason, and a kind that is
  // neither user nor address.
  const char* usage = "NG usage: ban user LUID SECONDS REASON, ban address ADDR[/PREFIX] SECONDS REASON";
  // Limits are tried just past their edge: -1 and 3162240001 seconds around the allowed 0 to
  // 3162240000, a prefix of 33 or 129 bits, and a reason of 201 bytes where 200 fit. The user id
  // is a real one, so those lines can fail for the intended fault alone.
  struct Case {
    std::string line, answer;
  } cases[] = {
      {"ban", usage},
      {"ban user " + luid + " 60", usage},
      {"ban someone " + luid + " 60 x", usage},
      {"ban user " + luid + " -1 x", "NG SECONDS must be 0 (for ever) to 3162240000"},
      {"ban user " + luid + " 3162240001 x", "NG SECONDS must be 0 (for ever) to 3162240000"},
      {"ban user bad! 60 x", "NG not a user id: bad!"},
      {"ban address 300.1.1.1 60 x", "NG not an address or a range: 300.1.1.1"},
      {"ban address 10.0.0.0/33 60 x", "NG not an address or a range: 10.0.0.0/33"},
      {"ban address 2001:db8::/129 60 x", "NG not an address or a range: 2001:db8::/129"},
      {"ban user " + luid + " 60 " + std::string(201, 'x'),
       "NG the reason must be Shift-JIS text of at most 200 bytes"},
      {"ban user " + luid + " 60 \xF0\x9F\x98\x80", "NG the reason must be Shift-JIS text of at most 200 bytes"},
      {"unban user", "NG usage: unban user LUID, unban address ADDR[/PREFIX]"},
      {"hide", "NG usage: hide MID"},
      {"hide a b", "NG usage: hide MID"},
      {"unhide ../x", "NG usage: unhide MID"},
      {"ngword add", "NG usage: ngword add TEXT, ngword remove TEXT"},
      {"ngword frob x", "NG usage: ngword add TEXT, ngword remove TEXT"},
      {"ngword add \xF0\x9F\x98\x80", "NG the word must be Shift-JIS text of at most 200 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(s.Admin(c.line), c.answer) << c.line;
  // After all the refusals there is no ban, no word and no row in the log, so the log records
  // changes and not attempts.
  EXPECT_EQ(s.Admin("bans"), "OK 0 bans");
  EXPECT_EQ(s.Admin("ngwords"), "OK 0 NG words");
  EXPECT_EQ(Rows(s, "SELECT COUNT(*) FROM moderation_log"), std::vector<std::string>{"0"});
}

// Address ranges as bans take them, and which addresses each holds.
TEST(ModerationAddresses, RangesParseCanonicallyAndHoldTheirAddresses) {
  struct Parse {
    const char* text;
    const char* canonical;  // "" when refused
  } parses[] = {
      {"192.0.2.1", "192.0.2.1/32"},
      {"192.0.2.77/24", "192.0.2.0/24"},
      {"0.0.0.0/0", "0.0.0.0/0"},
      {"2001:db8::1", "2001:db8::1/128"},
      {"2001:DB8:1:2:3::/48", "2001:db8:1::/48"},
      {"::ffff:192.0.2.1", "192.0.2.1/32"},
      {"::ffff:192.0.2.0/120", "192.0.2.0/24"},
      {"192.0.2.1/33", ""},
      {"192.0.2.1/", ""},
      {"192.0.2/24", ""},
      {"2001:db8::/129", ""},
      {"[::1]", ""},
      {"example.org", ""},
      {"", ""},
      {"::ffff:192.0.2.0/95", ""},
  };
  for (const Parse& p : parses) {
    auto r = bsv::ParseAddressRange(p.text);
    EXPECT_EQ(r ? r->Text() : std::string(), p.canonical) << p.text;
  }
  // A peer is an address with its port after the last colon, without brackets for IPv6:
  // "2001:db8::1:5000" is port 5000 of 2001:db8::1. The last case shows that even the widest IPv4
  // range holds no IPv6 address.
  struct Holds {
    const char* range;
    const char* peer;
    bool holds;
  } holds[] = {
      {"192.0.2.0/24", "192.0.2.200:80", true},        {"192.0.2.0/24", "192.0.3.1:80", false},
      {"192.0.2.0/24", "::ffff:192.0.2.9:4000", true}, {"2001:db8:1::/48", "2001:db8:1:ffff::9:443", true},
      {"2001:db8:1::/48", "2001:db8:2::9:443", false}, {"2001:db8::1", "2001:db8::1:5000", true},
      {"2001:db8::1", "2001:db8::2:5000", false},      {"0.0.0.0/0", "::1:80", false},
  };
  for (const Holds& h : holds) {
    auto range = bsv::ParseAddressRange(h.range);
    auto peer = bsv::PeerAddress(h.peer);
    // Both must have parsed before they are dereferenced below.
    ASSERT_TRUE(range && peer) << h.range << " " << h.peer;
    EXPECT_EQ(range->Contains(*peer), h.holds) << h.range << " " << h.peer;
  }
  // An IPv6 source known only by its counted /64 is held by a /64 or a shorter range only.
  auto counted = bsv::ParseAddressRange("2001:db8:1:2::/64");
  EXPECT_TRUE(bsv::ParseAddressRange("2001:db8:1::/48")->Contains(*counted));
  EXPECT_FALSE(bsv::ParseAddressRange("2001:db8:1:2::5")->Contains(*counted));
}

}  // namespace
