// The server's command line from one table: each option is a row {flag, member, range, help},
// and parsing, `--help` (with the defaults printed from the members' own values) and the
// check of README.md's option table all read the rows. A new option is one row here, its
// default in limits.h (or the struct) and one row of the README. The subcommands post and
// admin read a small table of their own through the same rows.
#pragma once
#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "server/bottle_server.h"
#include "server/fault_plan.h"

namespace bsv {

// Everything the command line sets.
struct ServerCommandLine {
  ServerOptions options;
  std::string db = "bottles.db";  // a file, or a postgresql:// URI
  std::string channels;           // empty: the first of ChannelConfigPlaces(), else the built-in set
  std::string ports_file;         // empty: none
  std::string node;               // empty: host name and stream port
  bool full_sync = true;
  std::vector<Fault> faults;
  int metrics_port = -1;  // -1: no metrics port
  std::string metrics_bind = "127.0.0.1";
};

// Where an option's value goes. A bool without a value name is a switch; a bool with the
// value name "A|B" is true for A and false for B.
using OptionSlot = std::variant<bool*, int*, std::size_t*, std::string*, RateLimit*, std::vector<Fault>*>;

// What an option takes: a number from least to most (multiplied by scale when stored), a
// text of least to most bytes (most 0: any length), a limit "B/S" with B from least to most
// and S from least_every to most_every seconds. Unused by switches and faults.
struct OptionRange {
  long long least = 0, most = 0, scale = 1;
  long long least_every = 0, most_every = 0;
};

// A row of a table of options, for the command line type Line.
template <class Line>
struct OptionRowOf {
  const char* flag;   // "--http-port"
  const char* value;  // "N" ("" for a switch)
  OptionSlot (*member)(Line&);
  OptionRange range;
  const char* help;
  const char* worked_out = nullptr;  // a default the program works out when it starts, in words
  bool for_tests = false;            // listed apart, after the options an operator sets
};

using OptionRow = OptionRowOf<ServerCommandLine>;

const std::vector<OptionRow>& ServerOptionRows();

// The defaults: ServerCommandLine's own, the event loops worked out from the cores.
ServerCommandLine DefaultCommandLine();

// A row's value in `c` as the README says it ("80", "5/3", "none", "off"); its default is the
// value in DefaultCommandLine(), or the words of a default worked out at start.
std::string ValueText(const OptionRow& row, ServerCommandLine& c);
std::string DefaultText(const OptionRow& row);

enum class CommandLineResult { kRun, kHelp, kBadOption, kBadFault };

// Stores `text` in `slot` as the row with this value name and range takes it: kRun, or
// kBadFault (with what is wrong in error) or kBadOption when the row refuses it.
CommandLineResult TakeValue(const char* value, const OptionRange& range, OptionSlot slot, const std::string& text,
                            std::string& error);

// Takes the option at argv[i] into `out` when a row of `rows` names it, its value too (i
// then moves past the value). kRun with `taken` set to the row; kRun with `taken` null when
// no row names argv[i] or its value is missing; kBadOption ("bad option --x" in error) or
// kBadFault when the row refuses the value.
template <class Line>
CommandLineResult TakeOption(const std::vector<OptionRowOf<Line>>& rows, int argc, const char* const* argv, int& i,
                             Line& out, std::string& error, const OptionRowOf<Line>*& taken) {
  taken = nullptr;
  std::string a = argv[i];
  auto row = std::find_if(rows.begin(), rows.end(), [&](const OptionRowOf<Line>& r) { return a == r.flag; });
  if (row == rows.end()) return CommandLineResult::kRun;
  OptionSlot slot = row->member(out);
  if (*row->value) {
    if (i + 1 >= argc) return CommandLineResult::kRun;
    CommandLineResult r = TakeValue(row->value, row->range, slot, argv[++i], error);
    if (r == CommandLineResult::kBadOption) error = "bad option " + a;
    if (r != CommandLineResult::kRun) return r;
  } else {  // a switch
    *std::get<bool*>(slot) = true;
  }
  taken = &*row;
  return CommandLineResult::kRun;
}

// Parses the options after the program's name into `out`, which starts as DefaultCommandLine().
// kBadOption and kBadFault set `error` ("bad option --x", or what is wrong with the fault).
CommandLineResult ParseCommandLine(int argc, const char* const* argv, ServerCommandLine& out, std::string& error);

// The heading above the options for the tests in the usage text.
constexpr const char* kTestOptionsHeading = "options for the client's tests only, never for a community's server:\n";

// The usage text: a line for each row an operator sets, with its default, then the
// subcommands, then under kTestOptionsHeading the rows for the tests.
std::string HelpText();

// What the subcommands post and admin take: the admin port, named by the later of
// --ports-file and --admin-port (a port that is no number is passed over), and for post the
// bottle; every other word is a command line for admin.
struct AdminCommandLine {
  std::string ports_file;
  int admin_port = 0;
  bool port_from_file = false;  // --ports-file came after any --admin-port
  std::string channel, script, ghost;
  std::vector<std::string> commands;
};

// Parses the words after "post" (post true) or "admin" into `out`. False when post is given
// a word that is none of its options (the usage is then shown).
bool ParseAdminCommandLine(bool post, int argc, const char* const* argv, AdminCommandLine& out);

}  // namespace bsv
