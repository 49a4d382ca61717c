// Moderation in a cluster: a ban or an NG word made through one node's admin port refuses
// on every other node within a second, and lifting it there frees it everywhere.
#include <gtest/gtest.h>

#include "server/secret_id.h"
#include "tests/server/cluster_processes.h"
#include "tests/server/server_harness.h"

using namespace bsvtest;

namespace {

using Clock = std::chrono::steady_clock;

// Escapes such as \h\s[0] go in as plain text; only the channel and the talk pass through Sj,
// since the ID is sent as it stands.
std::string Send(int http, const std::string& luid, const std::string& talk) {
  return Bottle2(
      http, {"Command: sendBroadcast", "Agent: t", "LUID: " + luid, "Channel: " + Sj("雑談"), "Talk: " + Sj(talk)});
}

// How long until a post through `http` gets `result` (polled every 10 ms, for at most 5 s);
// -1 when it never did.
double SecondsUntil(int http, const std::string& luid, const std::string& talk, const std::string& result,
                    Clock::time_point since) {
  // The 5 s run from `since`, taken before the admin command, so the result includes that
  // command's own round trip.
  while (Clock::now() - since < std::chrono::seconds(5)) {
    // Each poll is a real post: while a refusal is awaited, every earlier try that got OK has gone
    // out as a bottle.
    if (Value(Send(http, luid, talk), "Result") == result)
      return std::chrono::duration<double>(Clock::now() - since).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

TEST(ClusterModeration, ABanAndAnNgWordMadeOnOneNodeRefuseOnTheOtherWithinASecond) {
  PrivatePostgres& pg = SharedPostgres();
  ASSERT_TRUE(pg.ok()) << pg.error();
  ASSERT_TRUE(pg.CreateDatabase("cluster_moderation")) << pg.error();
  Node a(TempFolder(), pg.Uri("cluster_moderation"), "a", {"--admin-port", "0"});
  Node b(TempFolder(), pg.Uri("cluster_moderation"), "b", {"--admin-port", "0"});
  // A port of 0 here also means the node never wrote its ports file.
  ASSERT_GT(a.admin(), 0);
  ASSERT_GT(b.admin(), 0);
  std::string luid = Value(Bottle2(b.http(), {"Command: getNewId", "Agent: t"}), "NewID");
  StreamClient stream(b.stream(), luid);
  // The status block is read first, so the stream is open before setChannels, which is refused to
  // a user without one.
  stream.NextBlock();
  ASSERT_EQ(
      Value(Bottle2(b.http(), {"Command: setChannels", "Agent: t", "LUID: " + luid, "Num: 1", "Ch1: " + Sj("雑談")}),
            "Result"),
      "OK");
  // Shows that the user may post before the ban, so a later NG does not come from missing
  // membership; Node turns the post limits off, which rules those out too.
  ASSERT_EQ(Value(Send(b.http(), luid, "\\h\\s[0]まだ大丈夫\\e"), "Result"), "OK");

  auto banned = Clock::now();
  // A duration of 0 means no end, hence "for ever" here and 無期限 in the refusal below.
  ASSERT_EQ(AdminLine(a.admin(), "ban user " + luid + " 0 荒らし"), "OK " + bsv::LuidTag(luid) + " banned for ever");
  double took = SecondsUntil(b.http(), luid, "\\h\\s[0]禁止後\\e", "NG", banned);
  // Needed beside the upper bound: a timeout gives -1, which would pass as less than 1.0.
  ASSERT_GE(took, 0) << "node b never refused the user banned on node a";
  EXPECT_LT(took, 1.0) << "node b took " << took << " s to apply node a's ban";
  EXPECT_EQ(Value(Send(b.http(), luid, "x"), "ExtraMessage"),
            Sj("このユーザーIDは利用を停止されています（理由: 荒らし、期限: 無期限）。"));

  // The other direction: the ban made on node a is lifted on node b and the effect is timed on
  // node a.
  auto lifted = Clock::now();
  ASSERT_EQ(AdminLine(b.admin(), "unban user " + luid), "OK");
  took = SecondsUntil(a.http(), luid, "\\h\\s[0]解除後\\e", "OK", lifted);
  EXPECT_GE(took, 0) << "node a never let the user post after node b lifted the ban";
  EXPECT_LT(took, 1.0);

  auto worded = Clock::now();
  ASSERT_EQ(AdminLine(a.admin(), "ngword add 宣伝"), "OK");
  took = SecondsUntil(b.http(), luid, "\\h\\s[0]ｾﾝﾃﾞﾝ じゃなくて 宣伝です\\e", "NG", worded);
  ASSERT_GE(took, 0) << "node b never refused the NG word added on node a";
  EXPECT_LT(took, 1.0) << "node b took " << took << " s to apply node a's NG word";
  // Node b lists the word though it was added on node a.
  EXPECT_EQ(AdminLine(b.admin(), "ngwords"), "OK 1 NG word\t宣伝");
  std::string log = a.Log();
  EXPECT_NE(log.find("admin: 127.0.0.1:"), std::string::npos) << log;
  // The log must not hold the user's full ID.
  EXPECT_EQ(log.find(luid), std::string::npos);
}

}  // namespace
