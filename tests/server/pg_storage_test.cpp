// The PostgreSQL storage on the tests' own PostgreSQL: the schema made once and kept, a newer
// schema refused, and a server that rides out the loss of its database.
#include <gtest/gtest.h>

#include <libpq-fe.h>

#include "tests/server/server_harness.h"

using namespace bsvtest;

namespace {

struct UsePostgres {
  UsePostgres() { setenv("BSV_TEST_STORAGE", "postgresql", 1); }
} use_postgres;

std::string Busy(const std::string& command) {
  return "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\nCommand: " + command +
         "\nResult: NG\nExtraMessage: " + Sj("サーバーが混雑しています。しばらくしてからやり直してください。") + "\n";
}

// Opens a storage on the database on a loop of its own; the error, or "" when it opened.
std::string OpenOn(const std::string& uri) {
  asio::io_context io;
  bsv::PgStorage storage(io, uri);
  std::string error;
  return storage.Open(error) ? std::string() : error;
}

TEST(PgStorage, SchemaIsMadeOnceKeptAndANewerOneRefused) {
  PrivatePostgres& pg = SharedPostgres();
  ASSERT_TRUE(pg.ok()) << pg.error();
  ASSERT_TRUE(pg.CreateDatabase("schema_case")) << pg.error();
  std::string uri = pg.Uri("schema_case");
  EXPECT_EQ(OpenOn(uri), "");
  ASSERT_TRUE(pg.Execute("INSERT INTO users (luid_hash, created) VALUES ('kept', 1)", "schema_case")) << pg.error();
  EXPECT_EQ(OpenOn(uri), "");  // the second start finds the schema and keeps what is in it
  EXPECT_TRUE(
      pg.Execute("DO $$ BEGIN IF (SELECT COUNT(*) FROM users) <> 1 OR (SELECT COUNT(*) FROM schema_version) <> 1"
                 " THEN RAISE 'schema made twice or data lost'; END IF; END $$",
                 "schema_case"))
      << pg.error();
  ASSERT_TRUE(pg.Execute("UPDATE schema_version SET version = 99", "schema_case")) << pg.error();
  EXPECT_NE(OpenOn(uri).find("newer than this server"), std::string::npos) << OpenOn(uri);
}

TEST(PgStorage, NodesStartingTogetherMakeTheSchemaOnce) {
  PrivatePostgres& pg = SharedPostgres();
  ASSERT_TRUE(pg.ok()) << pg.error();
  ASSERT_TRUE(pg.CreateDatabase("together")) << pg.error();
  std::vector<std::future<std::string>> opens;
  for (int i = 0; i < 4; ++i) opens.push_back(std::async(std::launch::async, OpenOn, pg.Uri("together")));
  for (auto& f : opens) EXPECT_EQ(f.get(), "");
}

TEST(PgStorage, RequestsAnswerBusyWhileTheDatabaseIsDownAndStreamsCarryOn) {
  TestServer s;
  std::unique_ptr<StreamClient> st;
  std::string luid = s.JoinedUser(st, {Sj("雑談")});
  std::vector<std::string> send{"Command: sendBroadcast", "Agent: x", "LUID: " + luid, "Channel: " + Sj("雑談"),
                                "Talk: " + Sj("\\h\\s[0]届く？\\e")};
  SharedPostgres().Stop();
  EXPECT_EQ(Bottle2(s.ports().http, send), Busy("sendBroadcast"));
  EXPECT_EQ(Value(Bottle2(s.ports().http, {"Command: getNewId", "Agent: x"}), "Result"), "NG");
  ASSERT_TRUE(SharedPostgres().Restart()) << SharedPostgres().error();
  // The storage connects again by itself; the stream opened before never closed.
  std::string reply;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    reply = Bottle2(s.ports().http, send);
    if (Value(reply, "Result") == "OK") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(Value(reply, "Result"), "OK") << "the server never used the database again after its restart: " << reply;
  std::string block = st->NextNamed("broadcastMessage");
  EXPECT_NE(block.find("MID: " + Value(reply, "MID") + "\r\n"), std::string::npos)
      << "the stream opened before the loss did not get the bottle: " << block;
}

// The member count of the first channel (雑談) in a getChannels reply.
int FirstChannelMembers(int http) {
  std::string v = Value(Bottle2(http, {"Command: getChannels", "Agent: x"}), "CH1_count");
  return v.empty() ? -1 : std::atoi(v.c_str());
}

TEST(PgStorage, AnotherNodesMembersDropOutWhileTheDatabaseIsAway) {
  TestServer s;
  const std::string db = DatabaseOf(s.folder());
  std::string hex;
  for (unsigned char c : Sj("雑談")) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
  // Another node with 5 members, beating until this one counts them.
  const std::string beat = "INSERT INTO node_members VALUES ('elsewhere', decode('" + hex +
                           "', 'hex'), 5, now()) ON CONFLICT (node, channel) DO UPDATE SET beat = now()";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (FirstChannelMembers(s.ports().http) != 5 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(SharedPostgres().Execute(beat, db)) << SharedPostgres().error();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(FirstChannelMembers(s.ports().http), 5) << "the other node's members were never counted";
  // The database goes away; the other node's last heartbeat grows old where no node can see it.
  SharedPostgres().Stop();
  struct Restart {
    ~Restart() { SharedPostgres().Restart(); }
  } restart;
  auto stopped = std::chrono::steady_clock::now();
  deadline = stopped + std::chrono::seconds(12);
  while (FirstChannelMembers(s.ports().http) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(FirstChannelMembers(s.ports().http), 0)
      << "the other node's members still counted 12 s after the database went away";
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(8));
}

}  // namespace
