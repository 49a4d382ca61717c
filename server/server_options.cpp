/*
 * Reads the command lines of the server and of its post and admin commands from tables of rows,
 * and writes the help text from the server's table. A row names its flag, its permitted range and
 * a function that returns a pointer into the caller's settings. Visiting that pointer with Take
 * parses a text and stores it; visiting it with Show turns the stored value back into text, which
 * is how the help gets its defaults. Adding a server option therefore means adding a row, plus an
 * overload in both visitors if the target has a new type.
 */
#include "server/server_options.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <utility>

#include "server/request_parsers.h"

namespace bsv {

namespace {

// One day. It fits in an int, which Take relies on when it narrows a parsed value without another
// check.
constexpr long long kMs = 86400000;      // the longest time an option takes, in milliseconds
// A row scaled by 1 << 20 can reach about 1.05e14 with this limit, which fits a long long but not
// an int, so such a row needs a std::size_t target.
constexpr long long kCount = 100000000;  // the largest count
constexpr long long kBurst = 1000000;    // the largest burst of a limit "B/S"
constexpr long long kDay = 86400;        // the longest interval of a limit "B/S", in seconds

using C = ServerCommandLine;

// The rows in the order of README.md's table.
const std::vector<OptionRow> kRows = {
    {"--bind", "ADDR", [](C& c) -> OptionSlot { return &c.options.bind; }, {}, "address of the three public ports"},
    {"--http-port",
     "N",
     [](C& c) -> OptionSlot { return &c.options.http_port; },
     {0, 65535},
     "bottle2.cgi and fetchlog.cgi; 0 picks a free port"},
    {"--stream-port",
     "N",
     [](C& c) -> OptionSlot { return &c.options.stream_port; },
     {0, 65535},
     "push stream; 0 picks a free port"},
    {"--keep-port",
     "N",
     [](C& c) -> OptionSlot { return &c.options.keep_port; },
     {0, 65535},
     "keep-alive datagrams (UDP); 0 picks a free port"},
    {"--admin-port",
     "N",
     [](C& c) -> OptionSlot { return &c.options.admin_port; },
     {-1, 65535},
     "loopback admin port, no login; -1 none, 0 picks a free port"},
    {"--metrics-port",
     "N",
     [](C& c) -> OptionSlot { return &c.metrics_port; },
     {-1, 65535},
     "GET /metrics in the Prometheus text format; -1 none, 0 picks a free port"},
    {"--metrics-bind", "ADDR", [](C& c) -> OptionSlot { return &c.metrics_bind; }, {}, "address of the metrics port"},
    {"--ports-file",
     "FILE",
     [](C& c) -> OptionSlot { return &c.ports_file; },
     {},
     "write the chosen ports there: http=N stream=N keep=N admin=N"},
    {"--db",
     "FILE",
     [](C& c) -> OptionSlot { return &c.db; },
     {},
     "SQLite database, or postgresql://USER@HOST:PORT/DBNAME: a node of a cluster on PostgreSQL"},
    {"--proxy-protocol",
     "",
     [](C& c) -> OptionSlot { return &c.options.proxy_protocol; },
     {},
     "HTTP and stream connections start with a PROXY v2 header (behind a proxy)"},
    {"--node",
     "NAME",
     [](C& c) -> OptionSlot { return &c.node; },
     {1, 48},
     "the node's name in the database",
     "host name and stream port"},
    {"--channels",
     "FILE",
     [](C& c) -> OptionSlot { return &c.channels; },
     {},
     "channel set",
     "channels.conf beside the program, else PREFIX/etc/bottle-server/channels.conf, else a built-in set"},
    {"--sync",
     "full|normal",
     [](C& c) -> OptionSlot { return &c.full_sync; },
     {},
     "fsync every commit (full) or survive only process kills (normal)"},
    {"--demo", "", [](C& c) -> OptionSlot { return &c.options.demo; }, {}, "a bot posts sample bottles"},
    {"--demo-interval",
     "MS",
     [](C& c) -> OptionSlot { return &c.options.demo_interval_ms; },
     {1, kMs},
     "time between sample bottles"},
    {"--status-interval",
     "MS",
     [](C& c) -> OptionSlot { return &c.options.status_interval_ms; },
     {1, kMs},
     "time between status lines"},
    {"--fault",
     "SPEC",
     [](C& c) -> OptionSlot { return &c.faults; },
     {},
     "queue a fault for the client's tests (see README.md); repeatable",
     nullptr,
     true},
    {"--threads",
     "N",
     [](C& c) -> OptionSlot { return &c.options.threads; },
     {1, 256},
     "event loops",
     "cores, at most 4"},
    {"--max-http",
     "N",
     [](C& c) -> OptionSlot { return &c.options.max_http_connections; },
     {1, kCount},
     "HTTP connections open at once"},
    {"--max-streams",
     "N",
     [](C& c) -> OptionSlot { return &c.options.max_stream_connections; },
     {1, kCount},
     "streams open at once"},
    {"--max-http-per-address",
     "N",
     [](C& c) -> OptionSlot { return &c.options.max_http_per_address; },
     {1, kCount},
     "HTTP connections of one source address"},
    {"--max-streams-per-address",
     "N",
     [](C& c) -> OptionSlot { return &c.options.max_streams_per_address; },
     {1, kCount},
     "streams of one source address"},
    {"--max-streams-per-id",
     "N",
     [](C& c) -> OptionSlot { return &c.options.service.streams_per_user; },
     {1, kCount},
     "streams of one user id; a newer one replaces the oldest"},
    {"--new-id-burst",
     "N",
     [](C& c) -> OptionSlot { return &c.options.service.new_id_burst; },
     {1, kCount},
     "getNewId per source address at once"},
    {"--new-id-interval",
     "S",
     [](C& c) -> OptionSlot { return &c.options.service.new_id_refill_seconds; },
     {0, kDay},
     "and one more every S seconds; 0 turns the limit off"},
    {"--channel-users-interval",
     "MS",
     [](C& c) -> OptionSlot { return &c.options.service.channel_users_interval_ms; },
     {0, kMs},
     "at most one member count per channel in MS; 0 sends every change"},
    {"--http-output-mb",
     "N",
     [](C& c) -> OptionSlot { return &c.options.max_http_output; },
     {1, kCount, 1 << 20},
     "unsent HTTP reply bytes of all connections together"},
    {"--stream-output-mb",
     "N",
     [](C& c) -> OptionSlot { return &c.options.max_stream_output; },
     {1, kCount, 1 << 20},
     "unsent stream bytes of all streams together"},
    {"--http-timeout",
     "MS",
     [](C& c) -> OptionSlot { return &c.options.http_timeout_ms; },
     {1, kMs},
     "a request must arrive in MS; a reply may stall no longer"},
    {"--logs-dir",
     "DIR",
     [](C& c) -> OptionSlot { return &c.options.logs_dir; },
     {},
     "serve the saved logs (*.xml) of DIR read-only under /logs/"},
    {"--post-limit",
     "B/S",
     [](C& c) -> OptionSlot { return &c.options.service.posts_per_user; },
     {1, kBurst, 1, 1, kDay},
     "bottles of one user id: B at once, then one every S seconds; off: none"},
    {"--post-limit-per-address",
     "B/S",
     [](C& c) -> OptionSlot { return &c.options.service.posts_per_address; },
     {1, kBurst, 1, 1, kDay},
     "bottles of one source address"},
    {"--vote-limit",
     "B/S",
     [](C& c) -> OptionSlot { return &c.options.service.votes_per_user; },
     {1, kBurst, 1, 1, kDay},
     "votes and agreements of one user id"},
    {"--vote-limit-per-address",
     "B/S",
     [](C& c) -> OptionSlot { return &c.options.service.votes_per_address; },
     {1, kBurst, 1, 1, kDay},
     "votes and agreements of one source address"},
    {"--ipv6-prefix",
     "N",
     [](C& c) -> OptionSlot { return &c.options.ipv6_prefix; },
     {1, 128},
     "per-address limits count IPv6 sources by their first N bits"},
    {"--dist-zip",
     "FILE",
     [](C& c) -> OptionSlot { return &c.options.dist_zip; },
     {},
     "offer FILE (the program's zip) at /drifmar/Drifmar.zip"},
    {"--public-host",
     "NAME",
     [](C& c) -> OptionSlot { return &c.options.public_host; },
     {1, 253},
     "host name or IPv4 address users reach the server by; the page names it and the zip connects to it"},
    {"--public-http-port",
     "N",
     [](C& c) -> OptionSlot { return &c.options.public_http_port; },
     {0, 65535},
     "HTTP port users reach, when not the bound one; 0: the bound one"},
    {"--public-stream-port",
     "N",
     [](C& c) -> OptionSlot { return &c.options.public_stream_port; },
     {0, 65535},
     "stream port users reach, when not the bound one; 0: the bound one"},
};

// A whole number within the row's range; a negative one only where the range allows it.
std::optional<long long> Number(const std::string& text, const OptionRange& range) {
  // The minus is split off only for rows whose range goes below zero, such as a port where -1
  // means none. In other rows it stays in the digits handed to ParseDecimal.
  bool negative = !text.empty() && text[0] == '-' && range.least < 0;
  std::string digits = negative ? text.substr(1) : text;
  // Refuses "-0" and "-01", so a negative number has one spelling.
  if (negative && !digits.empty() && digits[0] == '0') return std::nullopt;
  auto n = ParseDecimal(digits);
  if (!n) return std::nullopt;
  long long v = negative ? -*n : *n;
  // The range is in the units the user types and is checked before scaling: 64 in a megabyte row
  // is compared as 64 and returned as 67108864.
  if (v < range.least || v > range.most) return std::nullopt;
  return v * range.scale;
}

// "B/S" (B at once, then one every S seconds) within the row's ranges, or "off".
bool ParseRateLimit(const std::string& t, const OptionRange& range, RateLimit& out) {
  // An interval of 0 seconds is the mark for no limit, which Show turns back into "off". The B/S
  // rows start their intervals at 1, so "5/0" is refused and cannot switch a limit off by
  // accident.
  if (t == "off" || t == "0") {
    out = RateLimit{1, 0};
    return true;
  }
  std::size_t slash = t.find('/');
  if (slash == std::string::npos) return false;
  // Each half has its own bounds: "5/30" checks 5 against the burst range and 30 against the
  // interval range. Nothing is stored unless both pass.
  auto burst = Number(t.substr(0, slash), OptionRange{range.least, range.most});
  auto seconds = Number(t.substr(slash + 1), OptionRange{range.least_every, range.most_every});
  if (!burst || !seconds) return false;
  out = RateLimit{static_cast<int>(*burst), static_cast<int>(*seconds)};
  return true;
}

// The two words of a "A|B" value name.
std::pair<std::string, std::string> Words(const char* value) {
  // "full|normal" gives "full" and "normal". A value name without a bar gives itself and an empty
  // word.
  std::string v = value;
  std::size_t bar = v.find('|');
  return {v.substr(0, bar), bar == std::string::npos ? std::string() : v.substr(bar + 1)};
}

// One overload for each type a row can point to. A refused text leaves the target as it was. The
// references are to the caller's objects, so a Take must not be kept beyond the visit.
struct Take {
  const char* value;
  const OptionRange& range;
  const std::string& text;
  std::string& error;

  bool operator()(bool* b) const {
    // The first word stands for true, so the order in the row's value name matters. A plain switch
    // has an empty value name: both words are empty, and an empty text turns it on.
    auto [yes, no] = Words(value);
    if (text != yes && text != no) return false;
    *b = text == yes;
    return true;
  }
  bool operator()(int* n) const {
    // The cast is sound only while the row's greatest value times its scale fits an int.
    auto v = Number(text, range);
    if (v) *n = static_cast<int>(*v);
    return v.has_value();
  }
  bool operator()(std::size_t* n) const {
    auto v = Number(text, range);
    if (v) *n = static_cast<std::size_t>(*v);
    return v.has_value();
  }
  bool operator()(std::string* s) const {
    // For texts the range limits the length in bytes, and a greatest value of 0 means no upper
    // bound. With {1, 48} an empty name and one of 49 bytes are both refused.
    if (text.size() < static_cast<std::size_t>(range.least)) return false;
    if (range.most && text.size() > static_cast<std::size_t>(range.most)) return false;
    *s = text;
    return true;
  }
  bool operator()(RateLimit* r) const { return ParseRateLimit(text, range, *r); }
  bool operator()(std::vector<Fault>* faults) const {
    // Appending lets the option be repeated, with the faults kept in the order given. On failure
    // ParseFault's message is left for TakeValue to pass on.
    auto f = ParseFault(text, error);
    if (f) faults->push_back(*f);
    return f.has_value();
  }
};

// The reverse of Take: the text is in the form the option accepts, apart from words such as "none"
// and "on" that are meant for the reader.
struct Show {
  const OptionRow& row;

  std::string operator()(bool* b) const {
    if (!*row.value) return *b ? "on" : "off";
    auto [yes, no] = Words(row.value);
    return *b ? yes : no;
  }
  // Undoes the scale Number applied, so the help shows the unit the user types.
  std::string operator()(int* n) const { return std::to_string(*n / row.range.scale); }
  std::string operator()(std::size_t* n) const {
    return std::to_string(*n / static_cast<std::size_t>(row.range.scale));
  }
  std::string operator()(std::string* s) const { return s->empty() ? "none" : *s; }
  std::string operator()(RateLimit* r) const {
    return r->seconds ? std::to_string(r->burst) + "/" + std::to_string(r->seconds) : "off";
  }
  std::string operator()(std::vector<Fault>*) const { return "none"; }
};

}  // namespace

const std::vector<OptionRow>& ServerOptionRows() { return kRows; }

ServerCommandLine DefaultCommandLine() {
  ServerCommandLine c;
  // hardware_concurrency may return 0 when the number is unknown, and the outer max makes that 1.
  // Two cores give 2 and sixteen give 4.
  c.options.threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  return c;
}

// The settings are not const because a row hands out a pointer that can be written through; Show
// only reads it.
std::string ValueText(const OptionRow& row, ServerCommandLine& c) { return std::visit(Show{row}, row.member(c)); }

std::string DefaultText(const OptionRow& row) {
  // Some defaults depend on the machine or on other settings, so the row describes them in words.
  // The rest are read from a fresh set of settings, which keeps the help in step with the real
  // defaults.
  if (row.worked_out) return row.worked_out;
  ServerCommandLine defaults = DefaultCommandLine();
  return ValueText(row, defaults);
}

CommandLineResult TakeValue(const char* value, const OptionRange& range, OptionSlot slot, const std::string& text,
                            std::string& error) {
  // Kept apart from the caller's error, which is written only when a fault is refused. For other
  // refusals the caller gets kBadOption and its error text is left untouched.
  std::string fault_error;
  if (std::visit(Take{value, range, text, fault_error}, slot)) return CommandLineResult::kRun;
  if (!std::holds_alternative<std::vector<Fault>*>(slot)) return CommandLineResult::kBadOption;
  error = fault_error;
  return CommandLineResult::kBadFault;
}

CommandLineResult ParseCommandLine(int argc, const char* const* argv, ServerCommandLine& out, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Ends the parse at once: later words are not checked, and options before it have already been
    // stored.
    if (a == "-h" || a == "--help") return CommandLineResult::kHelp;
    const OptionRow* taken = nullptr;
    CommandLineResult r = TakeOption(kRows, argc, argv, i, out, error, taken);
    // Stops at the first refusal, so the settings may be partly filled when the result is not
    // kRun.
    if (r != CommandLineResult::kRun) return r;
    // No row claimed the word. A known flag with a refused value has already returned above.
    if (!taken) {
      error = "bad option " + a;
      return CommandLineResult::kBadOption;
    }
  }
  return CommandLineResult::kRun;
}

namespace {

using A = AdminCommandLine;
using AdminRow = OptionRowOf<AdminCommandLine>;

// The rows of post; admin takes the first two.
const std::vector<AdminRow> kPostRows = {
    {"--ports-file",
     "FILE",
     [](A& a) -> OptionSlot { return &a.ports_file; },
     {},
     "the admin port from the server's ports file"},
    {"--admin-port", "N", [](A& a) -> OptionSlot { return &a.admin_port; }, {0, 65535}, "the admin port"},
    {"--channel", "C", [](A& a) -> OptionSlot { return &a.channel; }, {}, "the bottle's channel"},
    {"--script", "S", [](A& a) -> OptionSlot { return &a.script; }, {}, "the bottle's script"},
    {"--ghost", "G", [](A& a) -> OptionSlot { return &a.ghost; }, {}, "the bottle's ghost"},
};
// Must stay below kPostRows, since objects of one source file are initialised in order and this
// copies from it. The two port rows must also stay first there, as both this copy and
// ParseAdminCommandLine go by position.
const std::vector<AdminRow> kAdminRows(kPostRows.begin(), kPostRows.begin() + 2);

}  // namespace

bool ParseAdminCommandLine(bool post, int argc, const char* const* argv, AdminCommandLine& out) {
  const std::vector<AdminRow>& rows = post ? kPostRows : kAdminRows;
  // Starts at 2 because the word at 1 is the command itself, post or admin.
  for (int i = 2; i < argc; ++i) {
    std::string error;
    const AdminRow* taken = nullptr;
    // Remembers where this pass began, so the command stored below is that word whatever
    // TakeOption does with i.
    int word = i;
    // A value the row refuses (a port that is no number) is passed over.
    if (TakeOption(rows, argc, argv, i, out, error, taken) != CommandLineResult::kRun) continue;
    if (!taken) {
      // post takes options alone, so a stray word fails the parse. For admin it is part of the
      // command, and such words are collected in order.
      if (post) return false;
      out.commands.push_back(argv[word]);
    } else if (taken == &rows[0] || taken == &rows[1]) {
      // The later of the two flags decides where the port comes from: "--ports-file F --admin-port
      // 8080" ends with false. A refused value does not get here and leaves the choice as it was.
      out.port_from_file = taken == &rows[0];
    }
  }
  return true;
}

std::string HelpText() {
  // Run twice over the same table, so the test options come under their own heading while both
  // groups keep the table's order.
  auto lines = [](bool for_tests) {
    std::string text;
    for (const OptionRow& row : kRows) {
      if (row.for_tests != for_tests) continue;
      std::string left = std::string("  ") + row.flag + (*row.value ? std::string(" ") + row.value : "");
      // Pads the left column to 32 characters: "  --http-port N" has 15 and gets 17 spaces. One of
      // 32 or more still gets a single space, so the flag and its help do not run together.
      left.resize(std::max<std::size_t>(left.size() + 1, 32), ' ');
      text += left + row.help + " (default " + DefaultText(row) + ")\n";
    }
    return text;
  };
  return "usage: bottle-server [options]\n" + lines(false) +
         "usage: bottle-server --version\n"
         "usage: bottle-server post (--ports-file FILE | --admin-port N) --channel C --script S [--ghost G]\n"
         "usage: bottle-server admin (--ports-file FILE | --admin-port N) COMMAND...\n"
         "\n" +
         kTestOptionsHeading + lines(true);
}

}  // namespace bsv
