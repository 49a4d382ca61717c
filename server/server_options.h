// The server's command line from one table: each option is a row {flag, member, range, help},
// and parsing, `--help` (with the defaults printed from the members' own values) and the
// check of README.md's option table all read the rows. A new option is one row here, its
// default in limits.h (or the struct) and one row of the README.
#pragma once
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
// text of least to most bytes (most 0: any length). Unused by switches, limits and faults.
struct OptionRange {
  long long least = 0, most = 0, scale = 1;
};

struct OptionRow {
  const char* flag;   // "--http-port"
  const char* value;  // "N" ("" for a switch)
  OptionSlot (*member)(ServerCommandLine&);
  OptionRange range;
  const char* help;
  const char* worked_out = nullptr;  // a default the program works out when it starts, in words
  bool for_tests = false;            // listed apart, after the options an operator sets
};

const std::vector<OptionRow>& ServerOptionRows();

// The defaults: ServerCommandLine's own, the event loops worked out from the cores.
ServerCommandLine DefaultCommandLine();

// A row's value in `c` as the README says it ("80", "5/3", "none", "off"); its default is the
// value in DefaultCommandLine(), or the words of a default worked out at start.
std::string ValueText(const OptionRow& row, ServerCommandLine& c);
std::string DefaultText(const OptionRow& row);

enum class CommandLineResult { kRun, kHelp, kBadOption, kBadFault };

// Parses the options after the program's name into `out`, which starts as DefaultCommandLine().
// kBadOption and kBadFault set `error` ("bad option --x", or what is wrong with the fault).
CommandLineResult ParseCommandLine(int argc, const char* const* argv, ServerCommandLine& out, std::string& error);

// The heading above the options for the tests in the usage text.
constexpr const char* kTestOptionsHeading = "options for the client's tests only, never for a community's server:\n";

// The usage text: a line for each row an operator sets, with its default, then the
// subcommands, then under kTestOptionsHeading the rows for the tests.
std::string HelpText();

}  // namespace bsv
