#include "client/log/action_file.h"

#include <algorithm>

#include "client/log/log_entry.h"
#include "common/util/file_io.h"
#include "common/util/replace_all.h"
#include "common/util/sjis.h"

namespace {

std::vector<CACTIONNODE> g_nodes;

// Reads a quoted text that starts at `start` (a double quote); two quotes in a row stand for
// one. Without a closing quote the text is empty. `after` receives the offset after the
// closing quote (the end of `line` when there is none).
std::string ReadQuoted(std::string_view line, std::size_t start, std::size_t& after) {
    std::string out;
    for (std::size_t i = start + 1; i < line.size(); ++i) {
        if (line[i] != '"') {
            out += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
            out += '"';
            ++i;
        } else {
            after = i + 1;
            return out;
        }
    }
    after = line.size();
    return {};
}

// A rule name: quoted, or the whole line when it does not begin with a quote.
std::string ReadName(std::string_view line) {
    if (line.empty() || line[0] != '"') return std::string(line);
    std::size_t after = 0;
    return ReadQuoted(line, 0, after);
}

// Items separated by a comma and any spaces after it; a quoted item ignores what follows its
// closing quote up to the next comma, a bare item runs to the end of the line.
std::vector<std::string> ReadItems(std::string_view list) {
    std::vector<std::string> items;
    std::size_t pos = 0;
    for (;;) {
        if (pos < list.size() && list[pos] == '"') {
            std::size_t after = 0;
            items.push_back(ReadQuoted(list, pos, after));
            const std::size_t comma = list.find(',', after);
            if (comma == std::string_view::npos) break;
            pos = comma + 1;
            while (pos < list.size() && list[pos] == ' ') ++pos;
        } else {
            items.emplace_back(list.substr(pos));
            break;
        }
    }
    return items;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

template <typename Char>
int HexValue(Char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Unsigned hexadecimal up to the first character that is not a hex digit, saturating.
template <typename View>
std::uint32_t ReadHex(View text) {
    std::uint64_t value = 0;
    for (auto c : text) {
        const int digit = HexValue(c);
        if (digit < 0) break;
        value = std::min<std::uint64_t>(value * 16 + digit, 0xFFFFFFFFu);
    }
    return static_cast<std::uint32_t>(value);
}

void ParseLine(std::string_view line, std::uint32_t& ruleNumber, std::vector<CACTIONNODE>& out) {
    std::size_t tabs = 0;
    while (tabs < line.size() && line[tabs] == '\t') ++tabs;
    CACTIONNODE node;
    if (tabs == 0) {
        node.level = kActionLevelRule;
        node.code = ++ruleNumber;
        node.argument = dm::SjisToUtf16(ReadName(line));
        node.items.push_back(node.argument);
    } else {
        // Three or more tabs: an action whose code follows the extra tabs.
        node.level = tabs == 1 ? kActionLevelCondition : kActionLevelAction;
        const std::string_view rest = line.substr(tabs);
        std::size_t digits = 0;
        while (digits < rest.size() && IsHexDigit(rest[digits])) ++digits;
        if (digits == rest.size() || rest[digits] != '\t') return;  // no tab after the code
        node.code = ReadHex(rest.substr(0, digits));
        for (const std::string& item : ReadItems(rest.substr(digits + 1))) {
            if (!node.items.empty()) node.argument += kActionItemSeparator;
            node.items.push_back(dm::SjisToUtf16(item));
            node.argument += node.items.back();
        }
    }
    node.hasPlaceholder = node.argument.find(u'%') != std::u16string::npos;
    out.push_back(std::move(node));
}

bool EqualsAny(const std::vector<std::u16string>& items, std::u16string_view value) {
    return std::any_of(items.begin(), items.end(), [&](const std::u16string& item) { return value == item; });
}

bool ContainsAny(const std::vector<std::u16string>& items, std::u16string_view value) {
    return std::any_of(items.begin(), items.end(),
                       [&](const std::u16string& item) { return value.find(item) != std::u16string_view::npos; });
}

bool InRange(const std::vector<std::u16string>& items, std::uint32_t value) {
    const std::uint32_t low = LogEntry_CountValue(items[0]);
    const std::uint32_t high = items.size() > 1 ? LogEntry_CountValue(items[1]) : 0;
    return low <= value && value <= high;
}

std::u16string_view DatePart(std::u16string_view date, std::size_t at) {
    date = date.substr(0, 17);
    return at < date.size() ? date.substr(at, 2) : std::u16string_view();
}

}  // namespace

void ActionFile_Parse(std::string_view bytes) {
    std::vector<CACTIONNODE> nodes;
    std::uint32_t ruleNumber = 0;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t cr = bytes.find('\r', pos);
        const std::size_t end = cr == std::string_view::npos ? bytes.size() : cr;
        const std::string_view line = bytes.substr(pos, end - pos);
        if (line.empty()) break;  // an empty line ends the file
        ParseLine(line, ruleNumber, nodes);
        // A line ends at a CR; the character after it goes with it (a lone LF ends nothing).
        pos = cr == std::string_view::npos ? bytes.size() : std::min(bytes.size(), cr + 2);
    }
    g_nodes = std::move(nodes);
}

int ActionFile_Load(const char16_t* path, void* /*instance*/) {
    if (!path) return 1;
    const std::u16string file(path);
    std::string bytes;
    const int read = dm::ReadWholeFile(file, bytes, kMaxActionFileBytes);
    if (read == dm::kFileOk && !bytes.empty()) {
        ActionFile_Parse(bytes);
        return 0;
    }
    const std::string defaults = ActionFile_DefaultBytes();
    // A missing or empty file gets the default rules for the user to edit. A file that is
    // too large or unreadable is never overwritten: the user's rules stay on disk.
    if (read == dm::kFileOk || read == dm::kFileCannotOpen) dm::WriteWholeFile(file, defaults);
    ActionFile_Parse(defaults);
    return 0;
}

void ActionFile_Clear() { std::vector<CACTIONNODE>().swap(g_nodes); }

const std::vector<CACTIONNODE>& ActionFile_Nodes() { return g_nodes; }

std::uint32_t ActionFile_HexValue(std::u16string_view text) { return ReadHex(text); }

std::u16string ActionFile_Expand(std::u16string_view argument, const CLOGENTRY& entry) {
    std::u16string text(argument);
    if (text.find(u'%') == std::u16string::npos) return text;
    const std::u16string_view date = entry.Date();
    text = ReplaceAllW(std::move(text), u"%channel%", entry.Channel());
    text = ReplaceAllW(std::move(text), u"%ghost%", entry.Ghost());
    text = ReplaceAllW(std::move(text), u"%date%", date);
    text = ReplaceAllW(std::move(text), u"%year%", DatePart(date, 0));
    text = ReplaceAllW(std::move(text), u"%yy%", DatePart(date, 0));
    text = ReplaceAllW(std::move(text), u"%month%", DatePart(date, 3));
    text = ReplaceAllW(std::move(text), u"%day%", DatePart(date, 6));
    text = ReplaceAllW(std::move(text), u"%hour%", DatePart(date, 9));
    text = ReplaceAllW(std::move(text), u"%minute%", DatePart(date, 12));
    text = ReplaceAllW(std::move(text), u"%second%", DatePart(date, 15));
    return text;
}

bool ActionFile_ConditionHolds(const CACTIONNODE& node, const CLOGENTRY& entry) {
    const std::vector<std::u16string>& items = node.items;
    switch (node.code) {
    case 0x1:
        return true;
    case 0x2:
        return EqualsAny(items, entry.Channel());
    case 0x3:
        return !EqualsAny(items, entry.Channel());
    case 0x4:
        return EqualsAny(items, entry.Ghost());
    case 0x5:
        return !EqualsAny(items, entry.Ghost());
    case 0x6:
        return ContainsAny(items, entry.Script());
    case 0x7:
        return !ContainsAny(items, entry.Script());
    case 0x8:
        return InRange(items, static_cast<std::uint32_t>(entry.Script().size()));
    case 0xb:
        return InRange(items, LogEntry_CountValue(entry.Votes()));
    case 0xc:
        return InRange(items, LogEntry_CountValue(entry.Agrees()));
    case 0xd:
        return entry.flags != 0 && (entry.flags & ReadHex(std::u16string_view(items[0])));
    case 0xe:
        return entry.flags != 0 && !(entry.flags & ReadHex(std::u16string_view(items[0])));
    case 0x10:
        return entry.flags != 0;
    default:
        return false;
    }
}

int ActionFile_Evaluate(CLOGENTRY* entry, ActionHandler handler, void* context) {
    if (!entry || !handler) return 0;
    handler(entry, kActionRowRefresh, nullptr, context);

    enum class Mode { Plain, Or, And } mode = Mode::Plain;
    enum class Stop { Running, Requested, Ending } stop = Stop::Running;
    bool result = false;
    std::uint64_t skip = 0;
    for (const CACTIONNODE& node : g_nodes) {
        if (stop == Stop::Ending) break;
        if (node.level == kActionLevelRule) {
            result = false;
            mode = Mode::Plain;
            if (stop == Stop::Requested) {
                stop = Stop::Ending;
            } else if (skip != 0) {
                --skip;
            }
            continue;
        }
        if (skip != 0) continue;
        if (node.level == kActionLevelCondition) {
            const bool holds = ActionFile_ConditionHolds(node, *entry);
            result = mode == Mode::Or ? (result || holds) : mode == Mode::And ? (result && holds) : holds;
            continue;
        }
        if (node.code > 0x100) {  // mode switches apply whatever the result
            mode = node.code == kActionModeOr ? Mode::Or : node.code == kActionModeAnd ? Mode::And : Mode::Plain;
            continue;
        }
        if (!result) continue;
        if (node.code == kActionStop) {
            stop = Stop::Requested;
        } else if (node.code == kActionSkip) {
            skip = std::uint64_t{LogEntry_CountValue(node.items[0])} + 1;
        } else {
            if (node.hasPlaceholder) {
                const std::u16string text = ActionFile_Expand(node.argument, *entry);
                handler(entry, node.code, text.c_str(), context);
            } else {
                handler(entry, node.code, node.argument.c_str(), context);
            }
        }
    }
    LogEntry_SetFlags(entry, entry->flags | LOGF_ROUTED);
    return 0;
}
