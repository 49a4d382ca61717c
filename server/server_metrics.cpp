/*
 * Turns the server's replies and storage timings into labelled counts and prints them, with a
 * snapshot of other figures, as a text page for monitoring. A reply's lines are searched for the
 * command, the result and the message; the message is matched against known beginnings to get a
 * short reason word, and the three words together key one counter. Storage calls go into histogram
 * buckets that stay separate until the page is written, where they are added up. MetricsText only
 * reads its snapshot, so the process figures must have been put into it beforehand.
 */
#include "server/server_metrics.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <utility>

#include "server/sjis_text.h"

namespace bsv {
namespace {

// The beginnings of the NG messages the service answers with, and their reason words.
struct ReasonText {
  // Kept as UTF-8 here; NgReason converts it once, because the replies it is compared with are
  // Shift-JIS.
  const char* utf8;
  const char* reason;
};
// Matched as prefixes in this order, the first hit winning, so a text that begins another must
// come after the longer one if their words differ. Entries that stop in mid-sentence leave room
// for endings that vary, and several texts may share one word to keep the number of labels small.
constexpr ReasonText kReasons[] = {
    {"短い間にボトルを送りすぎました。", "flood"},
    {"短い間に投票や同意をしすぎました。", "flood"},
    {"新しいユーザーIDの発行が多すぎます。", "new_id_limit"},
    {"サーバーが混雑しています。", "busy"},
    {"ユーザーIDが登録されていません。", "unknown_user"},
    {"ユーザーIDを発行できませんでした。", "store_failed"},
    {"ボトルを保存できませんでした。", "store_failed"},
    {"投票を保存できませんでした。", "store_failed"},
    {"リクエストの形式が正しくありません。", "bad_request"},
    {"投票の種類が正しくありません。", "bad_request"},
    {"ログの検索条件が正しくありません。", "bad_request"},
    {"不明なコマンドです。", "unknown_command"},
    {"ストリームに接続していません。", "no_stream"},
    {"チャンネル数が正しくありません。", "bad_channels"},
    {"チャンネルが多すぎます。", "bad_channels"},
    {"チャンネル名が足りません。", "bad_channels"},
    {"存在しないチャンネルが指定されました。", "bad_channels"},
    {"存在しないチャンネルです。", "unknown_channel"},
    {"このチャンネルには投稿できません。", "receive_only"},
    {"このチャンネルに参加していません。", "not_joined"},
    {"このユーザーIDは利用を停止されています", "ban"},
    {"この接続元からの利用は停止されています", "ban"},
    {"禁止されている語句が含まれている", "ng_word"},
    {"スクリプト", "bad_script"},  // がありません、が空です、が長すぎます、に改行やタブは使えません
    {"ゴースト名が正しくありません。", "bad_script"},
    {"ボトルが見つかりません。", "unknown_bottle"},
    {"このボトルには既に", "already_voted"},
};

// Only a command equal to one of these becomes a label. A new command missing here is counted as
// "unknown_command".
const char* const kCommands[] = {"getNewId", "sendBroadcast", "voteMessage", "getChannels", "setChannels"};

// The value of "Name: value" in the body of a key/value reply (after its HTTP head).
std::string_view ReplyValue(std::string_view reply, std::string_view name) {
  // Without a blank line the whole text is searched, so a bare body works too. The result points
  // into the caller's reply and must not outlive it.
  std::size_t body = reply.find("\r\n\r\n");
  reply.remove_prefix(body == std::string_view::npos ? 0 : body + 4);
  for (std::size_t at = 0; at < reply.size();) {
    std::size_t end = reply.find('\n', at);
    if (end == std::string_view::npos) end = reply.size();
    std::string_view line = reply.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // At least one byte must follow the colon. "Result: OK" has 10 bytes against a name of 6:
    // cutting 7 leaves " OK", and dropping one space leaves "OK". A line "Result:" is passed over
    // and the search goes on; with no later match the value is empty, the same as for a missing
    // name.
    if (line.size() > name.size() + 1 && line.substr(0, name.size()) == name && line[name.size()] == ':') {
      line.remove_prefix(name.size() + 1);
      if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      return line;
    }
    at = end + 1;
  }
  return {};
}

// A label value with the format's escapes.
std::string Escaped(std::string_view v) {
  // One pass over the input, so a backslash added for a quote or a line feed is not escaped again.
  std::string out;
  for (char c : v) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out.push_back(c);
  }
  return out;
}

// The shortest text that reads back as the same number.
std::string Number(double v) {
  char buffer[64];
  // Seventeen significant digits are enough to bring any finite double back exactly, so the loop
  // ends with a faithful text at the latest there. 0.00025 already matches at precision 2, while
  // 100000 matches at precision 1 and is written "1e+05".
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, v);
    if (std::strtod(buffer, nullptr) == v) break;
  }
  return buffer;
}

// Writes families: HELP and TYPE once, then the samples, each with the node label first.
class Page {
 public:
  // The node label is formatted once and put before the labels of every sample. An empty name
  // leaves it out entirely.
  explicit Page(const std::string& node) : node_(node.empty() ? "" : "node=\"" + Escaped(node) + "\"") {}
  void Family(const char* name, const char* type, const char* help) {
    // Must come before the family's samples, and once per name, as the text format wants a
    // family's lines together.
    out_ << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
  }
  void Sample(const std::string& name, const std::string& labels, double value) {
    std::string all = node_;
    // Labels arrive already quoted and escaped. With node "a" and reason="flood" the braces hold
    // node="a",reason="flood"; when both parts are empty no braces are written.
    if (!labels.empty()) all += (all.empty() ? "" : ",") + labels;
    out_ << name;
    if (!all.empty()) out_ << '{' << all << '}';
    out_ << ' ' << Number(value) << '\n';
  }
  void One(const char* name, const char* type, const char* help, double value) {
    Family(name, type, help);
    Sample(name, "", value);
  }
  std::string Text() const { return out_.str(); }

 private:
  std::string node_;
  std::ostringstream out_;
};

}  // namespace

std::string NgReason(std::string_view sjis_message) {
  // Built on the first call and kept, so the conversion to Shift-JIS is not repeated for each
  // refused request.
  static const std::vector<std::pair<std::string, const char*>> table = [] {
    std::vector<std::pair<std::string, const char*>> t;
    for (const ReasonText& r : kReasons) t.emplace_back(Sj(r.utf8), r.reason);
    return t;
  }();
  for (const auto& [text, reason] : table)
    if (sjis_message.substr(0, text.size()) == text) return reason;
  // The message text itself is not returned, so an unlisted message cannot create a new time
  // series.
  return sjis_message.empty() ? "none_given" : "other";
}

void RequestCounters::Count(std::string_view kind, bool ok, std::string_view reason) {
  // The reason is dropped for an OK, which gives each kind a single OK counter whatever the caller
  // passes.
  ++counts_[Key(std::string(kind), ok ? "OK" : "NG", ok ? std::string() : std::string(reason))];
}

void RequestCounters::CountBottle2(std::string_view reply) {
  std::string_view command = ReplyValue(reply, "Command");
  // The label is taken from kCommands and not from the reply, so an arbitrary command name cannot
  // add a key to the map.
  std::string_view kind = "unknown_command";
  for (const char* c : kCommands)
    if (command == c) kind = c;
  bool ok = ReplyValue(reply, "Result") == "OK";
  Count(kind, ok, ok ? std::string() : NgReason(ReplyValue(reply, "ExtraMessage")));
}

void RequestCounters::CountFetchLog(std::string_view reply_head) {
  bool ok = ReplyValue(reply_head, "Result") == "OK";
  Count("fetchlog", ok, ok ? std::string() : NgReason(ReplyValue(reply_head, "ExtraMessage")));
}

void RequestCounters::CountStatus(std::string_view kind, int status) {
  // Status 200 counts as OK and its "http_200" is discarded by Count; 404 counts as NG with the
  // reason "http_404".
  Count(kind, status == 200, "http_" + std::to_string(status));
}

void StatementTimes::Add(const char* operation, double seconds) {
  Histogram& h = operations_[operation];
  ++h.count;
  h.sum += seconds;
  // The call goes into the first bucket whose bound is not below its time: 0.003 s lands in the
  // bucket of 0.005. A call over the last bound, 2.5 s, is in no bucket and shows only in count
  // and sum.
  for (std::size_t i = 0; i < kBounds.size(); ++i)
    if (seconds <= kBounds[i]) {
      ++h.buckets[i];
      break;
    }
}

ProcessFigures ReadProcessFigures() {
  ProcessFigures p;
  long page = sysconf(_SC_PAGESIZE);
  {
    // The second number is the resident size in pages: 2500 pages of 4096 bytes give 10240000. The
    // block closes the stream before the descriptors are counted below, so it does not add to
    // them.
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0;
    if (statm >> size >> resident) p.resident_bytes = resident * static_cast<std::uint64_t>(page > 0 ? page : 4096);
  }
  if (DIR* d = opendir("/proc/self/fd")) {
    std::uint64_t n = 0;
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
    p.open_fds = n > 0 ? n - 1 : 0;  // less the one this listing holds
  }
  // The start: clock ticks after boot (field 22 of /proc/self/stat, after the name in
  // parentheses), and the boot time of /proc/stat.
  std::ifstream stat("/proc/self/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The last ')' is searched for because the program name may itself contain spaces and
  // parentheses, which would upset a count of fields from the start.
  std::size_t close = all.rfind(')');
  std::ifstream proc_stat("/proc/stat");
  std::string line;
  double boot = 0;
  while (std::getline(proc_stat, line))
    if (line.rfind("btime ", 0) == 0) boot = std::atof(line.c_str() + 6);
  if (close != std::string::npos && boot > 0) {
    // Skipping ") " makes the first word read field 3, hence the loop's start. With a boot time of
    // 1700000000, 12345 ticks and 100 ticks a second, the start is 1700000123.45. If the boot time
    // was not found, the figure stays 0.
    std::istringstream fields(all.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
      if (i == 22) p.start_time_seconds = boot + std::atof(field.c_str()) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return p;
}

std::string MetricsText(const MetricsSnapshot& s) {
  Page page(s.node);
  // A null pointer leaves the whole family out, heading included.
  if (s.requests) {
    page.Family("bottle_server_requests_total", "counter",
                "Requests answered, by kind, result (OK or NG) and the reason of an NG.");
    for (const auto& [key, n] : s.requests->counts()) {
      const auto& [kind, result, reason] = key;
      page.Sample("bottle_server_requests_total",
                  "kind=\"" + Escaped(kind) + "\",result=\"" + result + "\",reason=\"" + Escaped(reason) + "\"",
                  static_cast<double>(n));
    }
  }
  page.One("bottle_server_bottles_stored_total", "counter", "Bottles stored by this server (posts it took).",
           static_cast<double>(s.bottles_stored));
  page.One("bottle_server_votes_counted_total", "counter", "Votes and agreements counted.",
           static_cast<double>(s.votes_counted));
  page.One("bottle_server_deliveries_total", "counter", "Bottles pushed to streams, one per stream.",
           static_cast<double>(s.deliveries));
  page.One("bottle_server_streams_open", "gauge", "Streams open.", static_cast<double>(s.streams_open));
  page.One("bottle_server_streams_accepted_total", "counter", "Streams accepted.",
           static_cast<double>(s.streams_accepted));
  page.One("bottle_server_streams_dropped_total", "counter",
           "Streams dropped because they fell too far behind (their output bound).",
           static_cast<double>(s.streams_dropped));
  page.One("bottle_server_http_connections_open", "gauge", "HTTP connections open.",
           static_cast<double>(s.http_connections));
  page.One("bottle_server_stream_queued_bytes", "gauge",
           "Bytes queued for streams that have not taken them yet (slow readers).",
           static_cast<double>(s.stream_queued_bytes));
  page.One("bottle_server_http_queued_bytes", "gauge", "Bytes of HTTP replies not yet sent.",
           static_cast<double>(s.http_queued_bytes));
  page.Family("bottle_server_refusals_total", "counter",
              "Bottles, votes and new ids refused by a limit: flood (the per id and per address buckets), "
              "new_id (the getNewId bucket), ban.");
  page.Sample("bottle_server_refusals_total", "reason=\"flood\"", static_cast<double>(s.flood_refusals));
  page.Sample("bottle_server_refusals_total", "reason=\"new_id\"", static_cast<double>(s.new_id_refusals));
  page.Sample("bottle_server_refusals_total", "reason=\"ban\"", static_cast<double>(s.ban_refusals));
  page.Sample("bottle_server_refusals_total", "reason=\"ng_word\"", static_cast<double>(s.ng_word_refusals));
  page.Family("bottle_server_channel_members", "gauge", "Streams of this server that joined the channel.");
  for (const auto& [channel, n] : s.members)
    page.Sample("bottle_server_channel_members", "channel=\"" + Escaped(channel) + "\"", static_cast<double>(n));
  if (s.statements) {
    page.Family("bottle_server_storage_statement_seconds", "histogram",
                "Time from a storage call to its answer, by operation.");
    for (const auto& [operation, h] : s.statements->operations()) {
      std::string op = "operation=\"" + Escaped(operation) + "\"";
      // The format wants each bucket to include the smaller ones. Calls of 0.00005, 0.003 and 4
      // seconds give 1 at le="0.0001", 2 from le="0.005" on to le="2.5", and 3 at "+Inf".
      std::uint64_t cumulative = 0;
      for (std::size_t i = 0; i < StatementTimes::kBounds.size(); ++i) {
        cumulative += h.buckets[i];
        page.Sample("bottle_server_storage_statement_seconds_bucket",
                    op + ",le=\"" + Number(StatementTimes::kBounds[i]) + "\"", static_cast<double>(cumulative));
      }
      // Taken from count and not from the running sum, which lacks the calls slower than the last
      // bound.
      page.Sample("bottle_server_storage_statement_seconds_bucket", op + ",le=\"+Inf\"", static_cast<double>(h.count));
      page.Sample("bottle_server_storage_statement_seconds_sum", op, h.sum);
      page.Sample("bottle_server_storage_statement_seconds_count", op, static_cast<double>(h.count));
    }
  }
  page.One("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
           static_cast<double>(s.process.resident_bytes));
  page.One("process_open_fds", "gauge", "Number of open file descriptors.", static_cast<double>(s.process.open_fds));
  page.One("process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.",
           s.process.start_time_seconds);
  return page.Text();
}

}  // namespace bsv
