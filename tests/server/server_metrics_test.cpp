// The metrics page: its text read by a strict reader of the Prometheus format (which the first
// test shows refusing malformed text), and the figures of a real server after a known set of
// requests, on SQLite and on one node of a cluster on PostgreSQL (each node with its own
// node label).
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "server/server_metrics.h"
#include "tests/server/cluster_processes.h"
#include "tests/server/prometheus_text.h"
#include "tests/server/server_harness.h"

using namespace bsvtest;

namespace {

using Labels = std::map<std::string, std::string>;

// The good text must pass first, or a reader that refuses everything would pass all the cases
// below. ParsePrometheusText answers with an empty string when it accepts the text and with a
// complaint when it does not.
TEST(PrometheusText, TheTestsReaderRefusesMalformedText) {
  const std::string good =
      "# HELP a_total Things.\n# TYPE a_total counter\na_total{kind=\"x\"} 3\na_total{kind=\"y\\\"\\\\\\n\"} 4\n"
      "# TYPE h_seconds histogram\nh_seconds_bucket{le=\"0.1\"} 1\nh_seconds_bucket{le=\"+Inf\"} 2\n"
      "h_seconds_sum 0.5\nh_seconds_count 2\n# TYPE g_bytes gauge\ng_bytes 1e+06\n";
  std::map<std::string, PromFamily> families;
  ASSERT_EQ(ParsePrometheusText(good, families), "");
  // The page holds the value in escaped form: a backslash before the quote, a doubled backslash,
  // and a backslash with n for the line end. The reader must give back the three plain characters,
  // so the lookup uses those.
  EXPECT_EQ(PromValue(families, "a_total", {{"kind", "y\"\\\n"}}), 4);
  EXPECT_EQ(PromValue(families, "g_bytes"), 1e6);
  // Most of these texts have one fault in an otherwise small page, so a complaint can be traced to
  // the rule named beside it.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"no line end at the end", "# TYPE g gauge\ng 1"},
      {"a sample before its TYPE", "g 1\n# TYPE g gauge\n"},
      {"no TYPE at all", "g 1\n"},
      {"TYPE twice", "# TYPE g gauge\n# TYPE g gauge\ng 1\n"},
      {"an unknown type", "# TYPE g gauges\ng 1\n"},
      {"a counter without _total", "# TYPE requests counter\nrequests 1\n"},
      {"a negative counter", "# TYPE r_total counter\nr_total -1\n"},
      {"a bad metric name", "# TYPE g gauge\n1g 1\n"},
      {"an unquoted label value", "# TYPE g gauge\ng{a=b} 1\n"},
      {"a label value left open", "# TYPE g gauge\ng{a=\"b} 1\n"},
      {"a bad escape", "# TYPE g gauge\ng{a=\"\\t\"} 1\n"},
      {"a reserved label name", "# TYPE g gauge\ng{__a=\"b\"} 1\n"},
      {"a value that is no number", "# TYPE g gauge\ng one\n"},
      {"no value", "# TYPE g gauge\ng\n"},
      {"a series twice", "# TYPE g gauge\ng{a=\"1\"} 1\ng{a=\"1\"} 2\n"},
      {"a family split by another", "# TYPE g gauge\ng{a=\"1\"} 1\n# TYPE h gauge\nh 1\ng{a=\"2\"} 1\n"},
      {"a CR LF line end", "# TYPE g gauge\r\ng 1\r\n"},
      {"milliseconds", "# TYPE wait_milliseconds gauge\nwait_milliseconds 1\n"},
      {"the unit inside the name", "# TYPE wait_seconds_max gauge\nwait_seconds_max 1\n"},
      {"buckets not cumulative",
       "# TYPE h histogram\nh_bucket{le=\"1\"} 2\nh_bucket{le=\"+Inf\"} 1\nh_sum 1\nh_count 1\n"},
      {"no +Inf bucket", "# TYPE h histogram\nh_bucket{le=\"1\"} 1\nh_sum 1\nh_count 1\n"},
      {"_count not the +Inf bucket", "# TYPE h histogram\nh_bucket{le=\"+Inf\"} 2\nh_sum 1\nh_count 3\n"},
      {"no _sum", "# TYPE h histogram\nh_bucket{le=\"+Inf\"} 1\nh_count 1\n"},
      {"a bucket without le", "# TYPE h histogram\nh_bucket 1\nh_sum 1\nh_count 1\n"},
  };
  // The test checks that there is a complaint, not its wording. The name of the case is printed
  // when a malformed text gets through.
  for (const Case& c : cases) EXPECT_NE(ParsePrometheusText(c.text, families), "") << c.what;
}

// The page of a snapshot with every part filled: well-formed, every sample with the node
// label, label values escaped.
TEST(MetricsText, IsWellFormedAndLabelsEverySampleWithTheNode) {
  bsv::RequestCounters requests;
  // The same kind is counted once as accepted and once as refused, so result and reason must keep
  // the two series apart. CountStatus takes an HTTP status instead: 404 is expected below as
  // result NG with reason http_404.
  requests.Count("sendBroadcast", true, "");
  requests.Count("sendBroadcast", false, "flood");
  requests.CountStatus("page", 404);
  bsv::StatementTimes times;
  // The three times fall on different sides of the bounds checked below. 0.0003 is under 0.0005,
  // 0.2 is under 2.5, and 9 is above 2.5, so it shows up in +Inf alone. Buckets are cumulative,
  // which gives 1, 2 and 3, with a sum of 9.2003.
  times.Add("store_bottle", 0.0003);
  times.Add("store_bottle", 0.2);
  times.Add("store_bottle", 9);
  bsv::MetricsSnapshot s;
  // The quote and the backslash here, and the line end in a channel name below, would break the
  // page or come back changed if a label value were written without escapes.
  s.node = "node \"a\"\\1";
  // The snapshot keeps pointers to the counters and the times, so both must outlive it and each
  // MetricsText call made with it.
  s.requests = &requests;
  s.statements = &times;
  s.bottles_stored = 7;
  s.members = {{"雑談", 3}, {"a\"b\\c\nd", 1}};
  s.process = bsv::ReadProcessFigures();
  std::string text = bsv::MetricsText(s);
  std::map<std::string, PromFamily> families;
  ASSERT_EQ(ParsePrometheusText(text, families), "") << text;
  for (const auto& [name, f] : families) {
    EXPECT_FALSE(f.help.empty()) << name;
    for (const PromSample& sample : f.samples) EXPECT_EQ(sample.labels.at("node"), "node \"a\"\\1") << sample.name;
  }
  const Labels node{{"node", s.node}};
  // Takes its labels by value, so the caller's set is untouched, and adds the node label that the
  // samples of this page must carry.
  auto with = [&](Labels more) {
    more.insert(node.begin(), node.end());
    return more;
  };
  EXPECT_EQ(PromValue(families, "bottle_server_bottles_stored_total", node), 7);
  EXPECT_EQ(PromValue(families, "bottle_server_channel_members", with({{"channel", "a\"b\\c\nd"}})), 1);
  EXPECT_EQ(PromValue(families, "bottle_server_requests_total",
                      with({{"kind", "sendBroadcast"}, {"result", "NG"}, {"reason", "flood"}})),
            1);
  EXPECT_EQ(PromValue(families, "bottle_server_requests_total",
                      with({{"kind", "page"}, {"result", "NG"}, {"reason", "http_404"}})),
            1);
  Labels op = with({{"operation", "store_bottle"}});
  EXPECT_EQ(PromValue(families, "bottle_server_storage_statement_seconds_count", op), 3);
  // A sum of binary fractions need not equal 9.2003 to the last bit, so this compares with the
  // small tolerance of EXPECT_DOUBLE_EQ.
  EXPECT_DOUBLE_EQ(PromValue(families, "bottle_server_storage_statement_seconds_sum", op), 9.2003);
  EXPECT_EQ(PromValue(families, "bottle_server_storage_statement_seconds_bucket",
                      with({{"operation", "store_bottle"}, {"le", "0.0005"}})),
            1);
  EXPECT_EQ(PromValue(families, "bottle_server_storage_statement_seconds_bucket",
                      with({{"operation", "store_bottle"}, {"le", "2.5"}})),
            2);
  EXPECT_EQ(PromValue(families, "bottle_server_storage_statement_seconds_bucket",
                      with({{"operation", "store_bottle"}, {"le", "+Inf"}})),
            3);
  // One server alone: no node label.
  s.node.clear();
  ASSERT_EQ(ParsePrometheusText(bsv::MetricsText(s), families), "");
  EXPECT_EQ(PromValue(families, "bottle_server_bottles_stored_total"), 7);
}

// The reason label is worked out from the text of the refusal, so rewording a message can move its
// count to another reason; keep this table in step with the messages. Some texts carry parts that
// vary, such as the seconds to wait or a ban's reason and end, and must still be recognised. An
// unknown text gives "other" and an empty one "none_given".
TEST(MetricsText, NamesTheReasonOfEveryRefusalTheServiceGives) {
  struct Case {
    const char* message;
    const char* reason;
  } cases[] = {
      {"短い間にボトルを送りすぎました。3秒後にもう一度送ってください。", "flood"},
      {"短い間に投票や同意をしすぎました。1秒後にもう一度お試しください。", "flood"},
      {"新しいユーザーIDの発行が多すぎます。しばらくしてからやり直してください。", "new_id_limit"},
      {"サーバーが混雑しています。しばらくしてからやり直してください。", "busy"},
      {"ユーザーIDが登録されていません。", "unknown_user"},
      {"スクリプトが長すぎます。", "bad_script"},
      {"このボトルには既に投票しています。", "already_voted"},
      {"このチャンネルに参加していません。", "not_joined"},
      {"テスト用のエラーです。", "other"},
      {"このユーザーIDは利用を停止されています（理由: x、期限: 無期限）。", "ban"},
      {"この接続元からの利用は停止されています（理由: x、期限: 無期限）。", "ban"},
      {"禁止されている語句が含まれているため、このボトルは送信できません。", "ng_word"},
      {"", "none_given"},
  };
  for (const Case& c : cases) EXPECT_EQ(bsv::NgReason(Sj(c.message)), c.reason) << c.message;
}

// Sends a bare request without headers and returns the reply with its status line and headers,
// which callers check or cut off themselves.
std::string Scrape(int port, const std::string& path = "/metrics", const std::string& method = "GET") {
  return Exchange(port, method + " " + path + " HTTP/1.0\r\n\r\n");
}

// A server of `uri` (a file or a PostgreSQL database) with the metrics port, after: a user, a
// stream on 雑談, two bottles and a third refused by the flood limit, a bottle of an unknown
// user, a saved log and a malformed query for one, a web page and a malformed request. Its page must be well-formed and
// count each.
void CheckFiguresAfterKnownRequests(const std::string& uri, const std::string& node_name) {
  // The port is chosen before the start because it goes on the command line; the scrapes and the
  // check of the log line at the end use the same number.
  int port = FreeLoopbackPort();
  // The post limit lets two bottles of a user through, so the third send in the loop below is the
  // one refused for flooding.
  Node node(TempFolder(), uri, node_name,
            {"--metrics-port", std::to_string(port), "--post-limit", "2/600", "--threads", "2", "--admin-port", "0"});
  ASSERT_GT(node.http(), 0) << node.Log();
  const int http = node.http();
  std::string luid = Value(Bottle2(http, {"Command: getNewId", "Agent: t"}), "NewID");
  StreamClient stream(node.stream(), luid);
  // Reads the first block before joining a channel, so the stream is known to be open when
  // setChannels is handled.
  stream.NextBlock();
  ASSERT_EQ(Value(Bottle2(http, {"Command: setChannels", "Agent: t", "LUID: " + luid, "Num: 1", "Ch1: " + Sj("雑談")}),
                  "Result"),
            "OK");
  ASSERT_FALSE(stream.NextNamed("channelList").empty());
  std::vector<std::string> results;
  for (int i = 0; i < 3; ++i)
    results.push_back(Value(Bottle2(http, {"Command: sendBroadcast", "Agent: t", "LUID: " + luid,
                                           "Channel: " + Sj("雑談"), "Talk: m" + std::to_string(i)}),
                            "Result"));
  EXPECT_EQ(results, (std::vector<std::string>{"OK", "OK", "NG"}));
  // Both bottles are read from the stream before the page is fetched, so the expected two
  // deliveries do not depend on timing.
  ASSERT_FALSE(stream.NextNamed("broadcastMessage").empty());
  ASSERT_FALSE(stream.NextNamed("broadcastMessage").empty());
  EXPECT_EQ(Value(Bottle2(http, {"Command: sendBroadcast", "Agent: t", "LUID: 0123456789abcdef0123456789abcdef",
                                 "Channel: " + Sj("雑談"), "Talk: x"}),
                  "Result"),
            "NG");
  // One good query and one with a lone year_lo, so that fetchlog is counted once as OK and once as
  // NG with reason bad_request.
  EXPECT_NE(FetchLog(http, "sort=time&channel=" + Sj("雑談")).find("Result: OK"), std::string::npos);
  EXPECT_NE(FetchLog(http, "sort=time&year_lo=1").find("Result: NG"), std::string::npos);
  // An NG word refuses a bottle, then a ban refuses the user.
  ASSERT_EQ(AdminLine(node.admin(), "ngword add spam").substr(0, 2), "OK");
  // The user has already used up the post limit, yet the page must give ng_word as the reason here
  // and ban for the next send. Both checks therefore have to come before the flood check; in the
  // other order the flood count below would be 2 or 3 instead of 1.
  EXPECT_EQ(Value(Bottle2(http, {"Command: sendBroadcast", "Agent: t", "LUID: " + luid, "Channel: " + Sj("雑談"),
                                 "Talk: spam!"}),
                  "Result"),
            "NG");
  ASSERT_EQ(AdminLine(node.admin(), "ban user " + luid + " 0 test").substr(0, 2), "OK");
  EXPECT_EQ(Value(Bottle2(http, {"Command: sendBroadcast", "Agent: t", "LUID: " + luid, "Channel: " + Sj("雑談"),
                                 "Talk: m9"}),
                  "Result"),
            "NG");
  EXPECT_EQ(Exchange(http, "GET / HTTP/1.0\r\n\r\n").substr(0, 15), "HTTP/1.0 200 OK");
  // An HTTP version the server does not speak is answered with 505, and must be counted under the
  // kind "malformed" with reason http_505.
  EXPECT_EQ(Exchange(http, "GET / HTTP/9.9\r\n\r\n").substr(0, 12), "HTTP/1.0 505");

  std::string reply = Scrape(port);
  ASSERT_EQ(reply.substr(0, 15), "HTTP/1.0 200 OK") << reply.substr(0, 200) << node.Log();
  EXPECT_NE(reply.find("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"), std::string::npos);
  // The body starts after the blank line; 4 is the length of the two line ends that close the
  // headers.
  std::string text = reply.substr(reply.find("\r\n\r\n") + 4);
  std::map<std::string, PromFamily> families;
  ASSERT_EQ(ParsePrometheusText(text, families), "") << text;

  Labels base;
  // The node label is expected on PostgreSQL only. On SQLite the base stays empty and the loop
  // below demands that no sample has the label, although a node name was passed to the process
  // there too.
  if (uri.rfind("postgresql://", 0) == 0) base["node"] = node_name;
  for (const auto& [name, f] : families)
    for (const PromSample& s : f.samples) {
      EXPECT_EQ(s.labels.count("node"), base.count("node")) << s.name;
      if (base.count("node")) {
        EXPECT_EQ(s.labels.at("node"), node_name) << s.name;
      }
    }
  // Adds the node label where there is one, so the same checks serve both storages.
  auto value = [&](const std::string& name, Labels labels = {}) {
    labels.insert(base.begin(), base.end());
    return PromValue(families, name, labels);
  };
  // An accepted request is looked up with an empty reason, since the three labels are always given
  // together.
  auto requests = [&](const char* kind, const char* result, const char* reason) {
    return value("bottle_server_requests_total", {{"kind", kind}, {"result", result}, {"reason", reason}});
  };
  EXPECT_EQ(requests("getNewId", "OK", ""), 1);
  EXPECT_EQ(requests("setChannels", "OK", ""), 1);
  EXPECT_EQ(requests("sendBroadcast", "OK", ""), 2);
  EXPECT_EQ(requests("sendBroadcast", "NG", "flood"), 1);
  EXPECT_EQ(requests("sendBroadcast", "NG", "unknown_user"), 1);
  EXPECT_EQ(requests("page", "OK", ""), 1);
  EXPECT_EQ(requests("fetchlog", "OK", ""), 1);
  EXPECT_EQ(requests("fetchlog", "NG", "bad_request"), 1);
  EXPECT_EQ(requests("malformed", "NG", "http_505"), 1);
  // Six bottles were sent: two were stored, and the others were refused for flood, an unknown
  // user, an NG word and a ban. With one stream on the channel, the two stored ones make two
  // deliveries.
  EXPECT_EQ(value("bottle_server_bottles_stored_total"), 2);
  EXPECT_EQ(value("bottle_server_deliveries_total"), 2);
  EXPECT_EQ(value("bottle_server_refusals_total", {{"reason", "flood"}}), 1);
  EXPECT_EQ(requests("sendBroadcast", "NG", "ng_word"), 1);
  EXPECT_EQ(requests("sendBroadcast", "NG", "ban"), 1);
  EXPECT_EQ(value("bottle_server_refusals_total", {{"reason", "ban"}}), 1);
  EXPECT_EQ(value("bottle_server_refusals_total", {{"reason", "ng_word"}}), 1);
  EXPECT_EQ(value("bottle_server_streams_open"), 1);
  EXPECT_EQ(value("bottle_server_channel_members", {{"channel", "雑談"}}), 1);
  EXPECT_EQ(value("bottle_server_channel_members", {{"channel", "テスト"}}), 0);
  EXPECT_GE(value("bottle_server_stream_queued_bytes"), 0);
  // The storage: two bottles stored, the user looked up for setChannels and four sends.
  EXPECT_EQ(value("bottle_server_storage_statement_seconds_count", {{"operation", "store_bottle"}}), 2);
  EXPECT_EQ(value("bottle_server_storage_statement_seconds_count", {{"operation", "create_user"}}), 1);
  EXPECT_GE(value("bottle_server_storage_statement_seconds_count", {{"operation", "look_up_user"}}), 5);
  // Real time was measured, so the sum has bounds instead of a value: above zero, and under ten
  // seconds for two bottles, which would catch a figure written in milliseconds or smaller units
  // if it grew past that.
  double sum = value("bottle_server_storage_statement_seconds_sum", {{"operation", "store_bottle"}});
  EXPECT_GT(sum, 0);
  EXPECT_LT(sum, 10);
  EXPECT_GT(value("process_resident_memory_bytes"), 1e6);
  EXPECT_GE(value("process_open_fds"), 5);
  // The start must be a Unix time close to now. One second of slack covers rounding, and the lower
  // bound refuses a figure counted from the machine's boot.
  double start = value("process_start_time_seconds");
  EXPECT_LE(start, static_cast<double>(std::time(nullptr)) + 1);
  EXPECT_GT(start, static_cast<double>(std::time(nullptr)) - 600);

  // Only GET /metrics.
  EXPECT_EQ(Scrape(port, "/").substr(0, 12), "HTTP/1.0 404");
  // The request carries no Content-Length, so a POST is refused with 411 before its method
  // matters, while DELETE gets 405.
  EXPECT_EQ(Scrape(port, "/metrics", "POST").substr(0, 12), "HTTP/1.0 411");
  EXPECT_EQ(Scrape(port, "/metrics", "DELETE").substr(0, 12), "HTTP/1.0 405");
  EXPECT_NE(node.Log().find("metrics: http://127.0.0.1:" + std::to_string(port) + "/metrics"), std::string::npos);
}

// The label "s" is passed here too, and the check makes sure it does not reach the page of a
// server on SQLite.
TEST(BottleServerMetrics, CountEveryRequestOnSqlite) { CheckFiguresAfterKnownRequests(TempFolder() + "/b.db", "s"); }

// The PostgreSQL server is shared between tests, so this one creates a database of its own;
// bottles or users of another test would otherwise mix with its figures.
TEST(BottleServerMetrics, CountEveryRequestOnANodeOfAPostgresqlCluster) {
  PrivatePostgres& pg = SharedPostgres();
  ASSERT_TRUE(pg.ok()) << pg.error();
  ASSERT_TRUE(pg.CreateDatabase("metrics_node")) << pg.error();
  CheckFiguresAfterKnownRequests(pg.Uri("metrics_node"), "m0");
}

// Scrapers that connect and send nothing hold at most 16 connections; one more is closed at
// once, and the port serves again as soon as they go.
TEST(BottleServerMetrics, IdleConnectionsCannotHoldThePort) {
  int port = FreeLoopbackPort();
  Node node(TempFolder(), TempFolder() + "/b.db", "s", {"--metrics-port", std::to_string(port)});
  ASSERT_GT(node.http(), 0) << node.Log();
  std::vector<int> idle;
  // These connections send no request, so the server can only wait on them.
  for (int i = 0; i < 16; ++i) idle.push_back(Connect(port));
  // A connect succeeds as soon as the system has queued it, before the server accepts it. Without
  // the pause the next request could be taken while fewer than 16 places are in use.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all accepted
  bool closed = false;
  // An empty reply alone could also mean that the server left the connection hanging; the flag
  // tells a close from a wait.
  std::string refused = Exchange(port, "GET /metrics HTTP/1.0\r\n\r\n", &closed);
  EXPECT_EQ(refused, "") << "a 17th connection was served";
  EXPECT_TRUE(closed) << "a 17th connection was left waiting";
  for (int fd : idle) close(fd);
  std::string reply;
  // The server notices the closed connections in its own time, so this tries up to 40 times, 25 ms
  // apart, which is about a second of pauses. A refused try gives a reply without the status line
  // and the loop goes on.
  for (int i = 0; i < 40 && reply.rfind("HTTP/1.0 200 OK", 0) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    reply = Scrape(port);
  }
  EXPECT_EQ(reply.substr(0, 15), "HTTP/1.0 200 OK") << "the port never served again";
}

}  // namespace
