// The rule file Action_cfg.txt: loaded once at start-up into an ordered list of nodes and
// evaluated against every new entry (and again after a vote update). The evaluation knows
// nothing of tabs or sounds; it hands each action that fires to the caller's handler.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CLOGENTRY;

// One meaningful line of the rule file.
struct CACTIONNODE {
    std::uint32_t level = 0;            // kActionLevel*
    std::uint32_t code = 0;             // rule head: its number from 1; else the code read from the line
    std::u16string argument;            // rule head: its name; else the items joined by U+0001
    std::vector<std::u16string> items;  // the items of `argument` (one empty item when empty)
    bool hasPlaceholder = false;        // argument holds a '%', so expansion is worth doing
};

enum : std::uint32_t { kActionLevelRule = 1, kActionLevelCondition = 2, kActionLevelAction = 3 };
constexpr char16_t kActionItemSeparator = u'\x0001';

// Action codes the evaluation itself understands or announces.
enum : std::uint32_t {
    kActionTab = 0x1,
    kActionSound = 0x2,
    kActionNoAutoPlay = 0x3,
    kActionStop = 0x5,
    kActionSkip = 0x6,
    kActionMark1 = 0x7,
    kActionMark2 = 0x8,
    kActionModeOr = 0x101,
    kActionModeAnd = 0x102,
    kActionRowRefresh = 0x201,  // handed to the handler before any rule, with no text
};

// The largest rule file that is read; a larger one is left alone and the default rules are
// used for this run.
constexpr std::size_t kMaxActionFileBytes = 1u << 20;

// Handler of the actions that fire. `text` is the expanded argument, null for the row
// refresh call. The result is ignored by the evaluation.
using ActionHandler = int (*)(CLOGENTRY* entry, std::uint32_t code, const char16_t* text, void* context);

// Reads and parses the rule file; a missing or empty file gets the default rules written to
// it (a file that cannot be written is left alone and the defaults are used anyway).
// `instance` is the program instance of the platform and is not needed here. Returns 1 when
// no path is given, else 0. Replaces any rules loaded before.
int ActionFile_Load(const char16_t* path, void* instance);
// Parses rule file text (Shift-JIS bytes) and replaces the loaded rules with it.
void ActionFile_Parse(std::string_view bytes);
// Evaluates every rule for the entry, calling `handler` for each action that fires; sets
// LOGF_ROUTED at the end. Does nothing without an entry or a handler. Returns 0.
int ActionFile_Evaluate(CLOGENTRY* entry, ActionHandler handler, void* context);
// Frees every node.
void ActionFile_Clear();
// The loaded nodes in file order.
const std::vector<CACTIONNODE>& ActionFile_Nodes();

// The default rule file as wide text; ActionFile_DefaultBytes gives it as written to disk.
std::u16string_view ActionFile_DefaultText();
std::string ActionFile_DefaultBytes();

// Expands the entry placeholders of a rule argument (channel, ghost, date and its parts);
// "%owner%" is left for the tab action.
std::u16string ActionFile_Expand(std::u16string_view argument, const CLOGENTRY& entry);
// Reads an unsigned hexadecimal number up to the first character that is not a hex digit
// (saturating at 2^32 - 1); nothing readable gives 0.
std::uint32_t ActionFile_HexValue(std::u16string_view text);
// Whether a condition holds for the entry.
bool ActionFile_ConditionHolds(const CACTIONNODE& node, const CLOGENTRY& entry);
