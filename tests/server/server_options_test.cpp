// The server's command line: every option reaches its own member within its range, and the
// README's option tables and --help say the same flags with the same defaults as the values,
// the options only the tests use apart from those an operator sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "server/server_options.h"

using namespace bsv;

namespace {

// One parsed table row. cell is later compared whole with Cell(row), so the README must match both
// the flag and the wording of its value, not the flag alone.
struct ReadmeRow {
  std::string cell;          // the option cell without its backticks: "--http-port N"
  std::string default_text;  // the default cell
  bool for_tests = false;    // in the table of the tests' faults, not the operator's
};

// Both headings are compared with the whole line, so even a trailing space in the README keeps
// their section from being read.
constexpr const char* kOperatorSection = "## Command line";
constexpr const char* kTestSection = "## Faults for the client's tests";

// The first row of each flag in the option tables of the README's "Command line" section and
// of its section on the tests' faults.
std::map<std::string, ReadmeRow> ReadmeOptionRows() {
  // A file that cannot be opened gives no lines and so an empty map; the caller's check on the
  // number of rows turns that into a failure.
  std::ifstream f(BSV_SERVER_README);
  std::string line;
  bool in_section = false, for_tests = false;
  std::map<std::string, ReadmeRow> rows;
  while (std::getline(f, line)) {
    // Only second-level headings open or close a section. A "### " line does not match, since its
    // third character is '#' and not a space, so tables under subheadings still count.
    if (line.rfind("## ", 0) == 0) {
      for_tests = line == kTestSection;
      in_section = for_tests || line == kOperatorSection;
    }
    // The heading and separator rows of a table do not start with a backtick and "--", so only
    // option rows pass.
    if (!in_section || line.rfind("| `--", 0) != 0) continue;
    // The search starts at 3, just past "| `". For "| `--x N` | 5 |" the closing backtick is at 8,
    // the cell is "--x N", and the text between the next two bars is " 5 ", trimmed below to "5".
    std::size_t end = line.find('`', 3);
    std::string cell = line.substr(3, end - 3);
    // A bar inside a Markdown table cell is written "\|". Each pass erases only the backslash, so
    // "on\|off" becomes "on|off" and the loop ends once no such pair is left.
    for (std::size_t at; (at = cell.find("\\|")) != std::string::npos;) cell.erase(at, 1);
    std::size_t open = line.find('|', end) + 1, close = line.find('|', open);
    std::string default_text = line.substr(open, close - open);
    // In a blank cell find_first_not_of gives npos, which min turns into the cell's length, so
    // everything is erased. On the next line npos + 1 wraps to 0, and erasing from 0 in an empty
    // string is allowed.
    default_text.erase(0, std::min(default_text.size(), default_text.find_first_not_of(' ')));
    default_text.erase(default_text.find_last_not_of(' ') + 1);
    // With no space in the cell find gives npos and the whole cell is the flag, as for an option
    // that takes no value.
    std::string flag = cell.substr(0, cell.find(' '));
    // emplace leaves an existing entry alone, so a flag listed twice keeps its first row.
    rows.emplace(flag, ReadmeRow{cell, default_text, for_tests});
  }
  return rows;
}

// Builds the text that both the README cell and the help line must carry. An empty value string
// marks an option that takes none, so value must point to a string, not be null.
std::string Cell(const OptionRow& row) {
  return std::string(row.flag) + (*row.value ? std::string(" ") + row.value : "");
}

// Walks the program's own rows and looks each up in the README and in --help. Matched rows are
// erased from the map, so whatever is left at the end is a flag the README has and the program
// does not.
TEST(ServerOptions, ReadmeTablesAndHelpNameEveryOptionWithTheDefaultOfItsValue) {
  std::map<std::string, ReadmeRow> readme = ReadmeOptionRows();
  // Stops here when the file or its headings were not found, instead of reporting each option as
  // missing.
  ASSERT_GT(readme.size(), 20u) << "no option table read from " << BSV_SERVER_README;
  std::string help = HelpText();
  // The options an operator sets come before the heading of those for the tests, which follow it.
  std::size_t tests_at = help.find(std::string("\n") + kTestOptionsHeading);
  ASSERT_NE(tests_at, std::string::npos) << "--help has no heading for the options of the tests:\n" << help;
  for (const OptionRow& row : ServerOptionRows()) {
    auto it = readme.find(row.flag);
    if (it == readme.end()) {
      ADD_FAILURE() << row.flag << " is missing from the option tables of server/README.md";
      continue;
    }
    EXPECT_EQ(it->second.cell, Cell(row)) << "server/README.md names " << row.flag << "'s value otherwise";
    EXPECT_EQ(it->second.default_text, DefaultText(row)) << "server/README.md gives " << row.flag << " another default";
    EXPECT_EQ(it->second.for_tests, row.for_tests) << "server/README.md lists " << row.flag << " under "
                                                   << (it->second.for_tests ? kTestSection : kOperatorSection);
    // The newline, the two spaces and the space after the value pin the search to a whole entry: a
    // flag that begins a longer flag, or one mentioned in another option's description, does not
    // match.
    std::string line = "\n  " + Cell(row) + " ";
    std::size_t at = help.find(line);
    ASSERT_NE(at, std::string::npos) << row.flag << " is missing from --help";
    // The heading's position divides the help text, so an entry found after it counts as one for
    // the tests.
    EXPECT_EQ(at > tests_at, row.for_tests)
        << "--help lists " << row.flag << (row.for_tests ? " among" : " apart from") << " the options an operator sets";
    // at is the newline before the entry, so the line starts at at + 1 and runs to the next
    // newline. The default must stand on this line, not on a continuation line.
    std::string help_line = help.substr(at + 1, help.find('\n', at + 1) - at - 1);
    EXPECT_NE(help_line.find("(default " + it->second.default_text + ")"), std::string::npos) << help_line;
    readme.erase(it);
  }
  const auto& rows = ServerOptionRows();
  // The loop only compares the README and the help with the rows. If a row's for_tests changed
  // together with both texts it would still pass, so this check fixes the answer for --fault
  // itself.
  auto fault =
      std::find_if(rows.begin(), rows.end(), [](const OptionRow& r) { return std::string(r.flag) == "--fault"; });
  ASSERT_NE(fault, rows.end());
  EXPECT_TRUE(fault->for_tests) << "--fault is listed among the options an operator sets";
  for (const auto& [flag, row] : readme) ADD_FAILURE() << "server/README.md has " << flag << ", which is no option";
}

// A value within the row's range that is not its default, and how it reads back.
std::pair<std::string, std::string> SampleValue(const OptionRow& row) {
  // Only the pointer type held by the slot matters here: it tells what kind of member the row
  // sets. The values in c are not read.
  ServerCommandLine c;
  OptionSlot slot = row.member(c);
  if (std::holds_alternative<RateLimit*>(slot)) return {"7/9", "7/9"};
  // A list of faults reads back as "none" even after one is given, so the reading cannot prove it
  // was stored; StoresWhatTheValuesMean looks at the list itself.
  if (std::holds_alternative<std::vector<Fault>*>(slot)) return {"http-status=500", "none"};
  if (std::holds_alternative<std::string*>(slot)) return {"x", "x"};
  if (std::holds_alternative<bool*>(slot)) {
    // The second of two words is taken: "a|b" gives "b". For a switch without a value the text is
    // empty, npos + 1 is 0 and the sample is empty too; the caller then passes the flag alone and
    // expects "on".
    std::string words = row.value;
    std::string no = words.substr(words.find('|') + 1);
    return {no, no};
  }
  // The upper bound is a valid sample for a number. It proves something only while the row's
  // default is not that same bound.
  return {std::to_string(row.range.most), std::to_string(row.range.most)};
}

// Gives one option at a time and reads back every row, so a row wired to another row's member
// shows up twice: its own value did not change and the other's did.
TEST(ServerOptions, EachOptionSetsItsOwnMemberAndNoOther) {
  const std::vector<OptionRow>& rows = ServerOptionRows();
  for (const OptionRow& row : rows) {
    std::vector<const char*> argv{"bottle-server", row.flag};
    auto [given, shown] = SampleValue(row);
    if (*row.value) argv.push_back(given.c_str());
    // Both start from the same defaults, so a difference between them can only come from the
    // parsing.
    ServerCommandLine parsed = DefaultCommandLine(), defaults = DefaultCommandLine();
    std::string error;
    ASSERT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), parsed, error), CommandLineResult::kRun)
        << row.flag << " " << given << ": " << error;
    EXPECT_EQ(ValueText(row, parsed), *row.value ? shown : "on") << row.flag;
    for (const OptionRow& other : rows) {
      // Rows are told apart by address, which works because both loops walk the same vector by
      // reference.
      if (&other == &row) continue;
      EXPECT_EQ(ValueText(other, parsed), ValueText(other, defaults)) << row.flag << " changed " << other.flag;
    }
  }
}

// The cases sit on both sides of each limit: a node of 48 characters is taken and one of 49 is
// not, and -1 is valid for the admin port while -01 is refused. The last two show that words are
// judged in order: --help after a good option gives help, but after an unknown one the error wins.
TEST(ServerOptions, TakesValuesWithinTheirRangesOnly) {
  struct Case {
    std::vector<const char*> args;
    CommandLineResult result;
  } cases[] = {
      {{"--http-port", "65535"}, CommandLineResult::kRun},
      {{"--http-port", "65536"}, CommandLineResult::kBadOption},
      {{"--http-port", "-1"}, CommandLineResult::kBadOption},
      {{"--admin-port", "-1"}, CommandLineResult::kRun},
      {{"--admin-port", "-2"}, CommandLineResult::kBadOption},
      {{"--admin-port", "-01"}, CommandLineResult::kBadOption},
      {{"--ipv6-prefix", "0"}, CommandLineResult::kBadOption},
      {{"--ipv6-prefix", "129"}, CommandLineResult::kBadOption},
      {{"--threads", "257"}, CommandLineResult::kBadOption},
      {{"--demo-interval", "0"}, CommandLineResult::kBadOption},
      {{"--new-id-interval", "0"}, CommandLineResult::kRun},
      {{"--max-http", "0"}, CommandLineResult::kBadOption},
      {{"--max-http", "x"}, CommandLineResult::kBadOption},
      {{"--node", ""}, CommandLineResult::kBadOption},
      {{"--node", "012345678901234567890123456789012345678901234567"}, CommandLineResult::kRun},
      {{"--node", "0123456789012345678901234567890123456789012345678"}, CommandLineResult::kBadOption},
      {{"--sync", "fast"}, CommandLineResult::kBadOption},
      {{"--post-limit", "off"}, CommandLineResult::kRun},
      {{"--post-limit", "5"}, CommandLineResult::kBadOption},
      {{"--post-limit", "0/3"}, CommandLineResult::kBadOption},
      {{"--vote-limit", "5/0"}, CommandLineResult::kBadOption},
      {{"--fault", "http-nonsense"}, CommandLineResult::kBadFault},
      {{"--frobnicate"}, CommandLineResult::kBadOption},
      {{"--http-port"}, CommandLineResult::kBadOption},  // the value is missing
      {{"--demo", "--help"}, CommandLineResult::kHelp},
      {{"--frobnicate", "--help"}, CommandLineResult::kBadOption},
  };
  for (const Case& c : cases) {
    // The program's name takes index 0, as in a real argv, so the words of the case start at 1.
    std::vector<const char*> argv{"bottle-server"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ServerCommandLine parsed = DefaultCommandLine();
    std::string error;
    EXPECT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), parsed, error), c.result)
        << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
  }
}

TEST(ServerOptions, StoresWhatTheValuesMean) {
  std::vector<const char*> argv{"bottle-server",
                                "--http-output-mb",
                                "3",
                                "--sync",
                                "normal",
                                "--post-limit",
                                "off",
                                "--fault",
                                "http-status=500",
                                "--fault",
                                "stream-delay=20",
                                "--admin-port",
                                "-1"};
  ServerCommandLine c = DefaultCommandLine();
  std::string error;
  ASSERT_EQ(ParseCommandLine(static_cast<int>(argv.size()), argv.data(), c, error), CommandLineResult::kRun) << error;
  // The option counts in units of 2^20 bytes, so 3 is stored as 3145728.
  EXPECT_EQ(c.options.max_http_output, 3u << 20);
  EXPECT_FALSE(c.full_sync);
  EXPECT_EQ(c.options.service.posts_per_user.seconds, 0);  // no limit
  // Unlike an option with a single value, a repeated --fault adds to the list in the order given,
  // so index 1 is the stream fault.
  ASSERT_EQ(c.faults.size(), 2u);
  EXPECT_EQ(c.faults[1].side, FaultSide::kStream);
  EXPECT_EQ(c.faults[1].number, 20);
  EXPECT_EQ(c.options.admin_port, -1);
}

// A limit "B/S" and the burst of new ids take the ranges of their rows: B up to a million, S
// up to a day, a burst of ids a count.
TEST(ServerOptions, LimitsTakeTheRangesOfTheirRows) {
  // The first case puts both halves of a limit on their upper bounds; the next two go one past
  // each bound in turn, so a swap of the two ranges would be noticed.
  struct Case {
    const char* flag;
    const char* value;
    CommandLineResult result;
  } cases[] = {
      {"--post-limit", "1000000/86400", CommandLineResult::kRun},
      {"--post-limit", "1000001/1", CommandLineResult::kBadOption},
      {"--vote-limit-per-address", "1/86401", CommandLineResult::kBadOption},
      {"--vote-limit", "-1/3", CommandLineResult::kBadOption},
      {"--new-id-burst", "100000000", CommandLineResult::kRun},
      {"--new-id-burst", "0", CommandLineResult::kBadOption},
      {"--new-id-interval", "86400", CommandLineResult::kRun},
      {"--new-id-interval", "86401", CommandLineResult::kBadOption},
  };
  for (const Case& c : cases) {
    const char* argv[] = {"bottle-server", c.flag, c.value};
    ServerCommandLine parsed = DefaultCommandLine();
    std::string error;
    // Each case has a flag and a value, so the count is fixed at 3.
    EXPECT_EQ(ParseCommandLine(3, argv, parsed, error), c.result) << c.flag << " " << c.value;
  }
}

// post and admin read their options through rows of their own: the later of --ports-file and
// --admin-port names the port, a port that is no number is passed over, admin sends every
// other word, and post refuses one.
TEST(ServerOptions, PostAndAdminTakeTheirOwnOptions) {
  // Puts the program's name and the subcommand in front, so the options start at index 2. words is
  // a copy that lives through the call, which keeps the pointers handed to the parser valid.
  auto parse = [](bool post, std::vector<const char*> words, AdminCommandLine& out) {
    words.insert(words.begin(), {"bottle-server", post ? "post" : "admin"});
    return ParseAdminCommandLine(post, static_cast<int>(words.size()), words.data(), out);
  };
  AdminCommandLine a;
  // --channel belongs to post only, so under admin it and "bans" are plain words to send, in their
  // order.
  ASSERT_TRUE(parse(false, {"--admin-port", "7", "--ports-file", "p", "status", "--channel", "bans"}, a));
  EXPECT_TRUE(a.port_from_file);
  EXPECT_EQ(a.ports_file, "p");
  EXPECT_EQ(a.commands, (std::vector<std::string>{"status", "--channel", "bans"}));
  AdminCommandLine b;
  // The port stays 7 because "x" is no number and is skipped, and the closing --ports-file has
  // nothing after it, so it does not take the port back from --admin-port.
  ASSERT_TRUE(parse(false, {"--ports-file", "p", "--admin-port", "7", "--admin-port", "x", "--ports-file"}, b));
  EXPECT_FALSE(b.port_from_file);
  EXPECT_EQ(b.admin_port, 7);
  EXPECT_EQ(b.commands, (std::vector<std::string>{"--ports-file"})) << "a flag without its value is a command";
  AdminCommandLine c;
  ASSERT_TRUE(parse(true, {"--admin-port", "9", "--channel", "c", "--script", "s", "--ghost", "g"}, c));
  EXPECT_EQ(c.admin_port, 9);
  // Joined in this order, "csg" shows that none of the three values landed in another's member.
  EXPECT_EQ(c.channel + c.script + c.ghost, "csg");
  EXPECT_TRUE(c.commands.empty());
  AdminCommandLine d;
  EXPECT_FALSE(parse(true, {"--admin-port", "9", "status"}, d));
  AdminCommandLine e;
  EXPECT_FALSE(parse(true, {"--admin-port", "9", "--channel"}, e)) << "post took a flag without its value";
}

}  // namespace
