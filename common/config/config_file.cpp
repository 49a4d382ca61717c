#include "common/config/config_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/util/file_io.h"
#include "common/util/unquote.h"

namespace {

constexpr int kKindMask = 0xFF;

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view TrimLeadingSpaces(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

std::string_view TrimTrailingSpaces(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return s.substr(0, n);
}

// Reads a decimal integer from `text` at `start` as strtol does with base 10, the result kept
// within the 32-bit range. Returns the offset after the number, or `start` when there are
// no digits (as strtol leaves its end pointer at the start of what it was given).
std::size_t ReadInteger(std::string_view text, std::size_t start, std::int32_t& value,
                        std::size_t* numberStart = nullptr) {
    value = 0;
    std::size_t i = start;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    if (numberStart) *numberStart = i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::size_t firstDigit = i;
    constexpr std::int64_t kMagnitudeLimit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), kMagnitudeLimit);
        ++i;
    }
    if (i == firstDigit) return start;
    std::int64_t signedValue = negative ? -magnitude : magnitude;
    signedValue = std::clamp<std::int64_t>(signedValue, std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max());
    value = static_cast<std::int32_t>(signedValue);
    return i;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the decimal number ([sign] digits [. digits] [e [sign] digits]) at `at`, or 0.
std::size_t DecimalLength(std::string_view text, std::size_t at) {
    std::size_t i = at;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t k = i + 1;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
        if (k < text.size() && IsDigit(text[k])) {
            while (k < text.size() && IsDigit(text[k])) ++k;
            i = k;
        }
    }
    return i - at;
}

// Reads a real as strtod does from `text` at `start`; same end rule as ReadInteger. strtod
// only ever sees a bounded copy, and a number longer than the bound reads as 0.
std::size_t ReadReal(std::string_view text, std::size_t start, double& value, std::size_t* numberStart = nullptr) {
    value = 0.0;
    std::size_t at = start;
    while (at < text.size() && IsCSpace(text[at])) ++at;
    if (numberStart) *numberStart = at;
    if (at >= text.size()) return start;
    std::size_t decimal = DecimalLength(text, at);
    if (decimal > CCONFIGFILE::kMaxNumberChars) return at + decimal;
    std::string copy(text.substr(at, CCONFIGFILE::kMaxNumberChars));
    char* end = nullptr;
    double parsed = std::strtod(copy.c_str(), &end);
    std::size_t used = static_cast<std::size_t>(end - copy.c_str());
    if (used == 0) return start;
    value = parsed;
    return at + used;
}

// Kinds 3 and 6: `count` numbers, each read starting one byte past the end of the previous
// one. A read that finds no number also fails from every start inside the blanks it
// skipped, so those reads are counted at once: a long run of blanks is not scanned again
// for every byte of it.
template <typename T, typename Reader>
void ReadNumberList(std::string_view raw, std::vector<T>& out, std::size_t count, Reader read) {
    out.assign(count, T{});
    std::size_t at = 0;
    std::size_t i = 0;
    while (i < count && at <= raw.size()) {
        std::size_t numberStart = at;
        std::size_t end = read(raw, at, out[i], &numberStart);
        if (end == at) {
            i += std::min(numberStart - at + 1, count - i);
            at = numberStart + 1;
        } else {
            ++i;
            at = end + 1;
        }
    }
}

std::size_t CountCommas(std::string_view s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), ',')); }

std::string Unquote(std::string_view s) {
    std::string out;
    UnquoteValue(s, out);  // an unterminated quote still gives the text decoded so far
    return out;
}

// Rule L: the items of a list value.
std::vector<std::string> SplitList(std::string_view raw) {
    std::vector<std::string> items;
    if (!raw.empty() && raw.front() == '"') {
        std::size_t at = 0;
        while (items.size() < CCONFIGFILE::kMaxListItems) {
            std::string_view rest = raw.substr(at);
            std::string item;
            std::size_t end = 0;
            bool quoted = !rest.empty() && rest.front() == '"';
            UnquoteValue(rest, item, &end);
            items.push_back(std::move(item));
            if (!quoted) break;  // an unquoted item took the rest of the value
            std::size_t comma = raw.find(',', at + end);
            if (comma == std::string_view::npos) break;
            at = comma + 1;
            while (at < raw.size() && raw[at] == ' ') ++at;
        }
        return items;
    }
    std::size_t at = 0;
    while (items.size() < CCONFIGFILE::kMaxListItems) {
        std::size_t comma = raw.find(',', at);
        std::string_view piece = raw.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        items.push_back(Unquote(piece));
        if (comma == std::string_view::npos) break;
        at = comma + 1;
        while (at < raw.size() && raw[at] == ' ') ++at;
    }
    return items;
}

std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        out.push_back(c);
        if (c == '"') out.push_back('"');
    }
    out.push_back('"');
    return out;
}

template <typename T, typename Format>
std::string JoinNumbers(const std::vector<T>& values, std::int32_t count, Format format) {
    std::size_t n = count > 0 ? std::min<std::size_t>(static_cast<std::size_t>(count), values.size()) : 0;
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ", ";
        out += format(values[i]);
    }
    return out;
}

}  // namespace

std::string FormatReal12(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    constexpr int kDigits = 12;
    char buffer[400];
    // The form follows the decimal exponent of the value itself, before it is rounded to
    // twelve digits, as _gcvt decides it: the exponent form below 0.1 and from 10^12 on.
    // Twenty-one digits never round a double across a power of ten.
    std::snprintf(buffer, sizeof buffer, "%.20e", value);
    const int magnitude = value == 0.0 ? 0 : std::atoi(std::strchr(buffer, 'e') + 1);
    auto dropTrailingZeros = [](std::string& digits) {
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
    };
    if (magnitude < -1 || magnitude >= kDigits) {
        // Twelve digits in the exponent form; the exponent is the rounded value's own
        // (0.0999999999999999 becomes 1.e-001), written with at least three digits.
        std::snprintf(buffer, sizeof buffer, "%#.*e", kDigits - 1, value);
        std::string scientific = buffer;
        const std::size_t e = scientific.find('e');
        const int exponent = std::atoi(scientific.c_str() + e + 1);
        std::string mantissa = scientific.substr(0, e);
        dropTrailingZeros(mantissa);
        char exponentText[16];
        std::snprintf(exponentText, sizeof exponentText, "e%c%03d", exponent < 0 ? '-' : '+',
                      exponent < 0 ? -exponent : exponent);
        return mantissa + exponentText;
    }
    // Fixed form with twelve digits counted from the value's first digit; rounding may carry
    // into a thirteenth (999999999999.5 becomes 1000000000000.).
    std::snprintf(buffer, sizeof buffer, "%#.*f", kDigits - 1 - magnitude, value);
    std::string fixed = buffer;
    dropTrailingZeros(fixed);
    return fixed;
}

CONFIGVALUE CONFIGVALUE::Text(std::string value, bool quoted) {
    CONFIGVALUE v;
    v.kind = CFGV_STRING | (quoted ? CFGV_QUOTED : 0);
    v.text = std::move(value);
    return v;
}

CONFIGVALUE CONFIGVALUE::List(std::vector<std::string> items, bool quoted) {
    CONFIGVALUE v;
    v.kind = CFGV_LIST | (quoted ? CFGV_QUOTED : 0);
    v.list = std::move(items);
    return v;
}

CONFIGVALUE CONFIGVALUE::Int(std::int32_t value) {
    CONFIGVALUE v;
    v.kind = CFGV_INT;
    v.integer = value;
    return v;
}

CONFIGVALUE CONFIGVALUE::Real(double value) {
    CONFIGVALUE v;
    v.kind = CFGV_REAL;
    v.real = value;
    return v;
}

CCONFIGFILE::CCONFIGFILE(std::u16string path) : path_(std::move(path)) { Load(); }

void CCONFIGFILE::Load() {
    entries_.clear();
    std::string data;
    if (dm::ReadWholeFile(path_, data, kMaxFileBytes) != dm::kFileOk) return;
    // The text ends at the first NUL byte, as it does at the end of the file.
    std::string_view text(data.data(), std::min(data.size(), data.find('\0')));
    std::size_t at = 0;
    while (at < text.size() && entries_.size() < kMaxEntries) {
        std::size_t cr = text.find('\r', at);
        bool endsInCr = cr != std::string_view::npos;
        std::string_view line = text.substr(at, endsInCr ? cr - at : std::string_view::npos);
        std::size_t equals = line.find('=');
        if (equals != std::string_view::npos) {
            std::string_view key = TrimTrailingSpaces(TrimLeadingSpaces(line.substr(0, equals)));
            std::string_view value = TrimLeadingSpaces(line.substr(equals + 1));
            // The last line of a file without a final line end keeps its trailing spaces.
            if (endsInCr) value = TrimTrailingSpaces(value);
            entries_.push_back(Entry{std::string(key), std::string(value)});
        }
        if (!endsInCr) break;
        at = cr + 2;  // the byte after the CR is taken to be its LF
    }
}

const CONFIGVALUE* CCONFIGFILE::GetValue(std::string_view key, int kind) {
    if (holder_.kind & CFGV_OWNED) {
        holder_.text.clear();
        holder_.text.shrink_to_fit();
        holder_.list.clear();
        holder_.list.shrink_to_fit();
        holder_.ints.clear();
        holder_.ints.shrink_to_fit();
        holder_.reals.clear();
        holder_.reals.shrink_to_fit();
        holder_.int4 = {};
        holder_.kind &= ~CFGV_OWNED;
    }
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    if (found == entries_.end()) return nullptr;
    const std::string& raw = found->raw;
    kind &= kKindMask;
    holder_.integer = 0;
    holder_.real = 0.0;
    holder_.count = 0;
    holder_.kind = kind;
    switch (kind) {
    case CFGV_STRING:
        holder_.text = Unquote(raw);
        holder_.kind |= CFGV_OWNED;
        break;
    case CFGV_LIST:
        holder_.list = SplitList(raw);
        holder_.kind |= CFGV_OWNED;
        break;
    case CFGV_INT:
        ReadInteger(raw, 0, holder_.integer);
        break;
    case CFGV_INTLIST: {
        std::size_t count = std::min(CountCommas(raw) + 1, kMaxListItems);
        ReadNumberList(raw, holder_.ints, count, ReadInteger);
        holder_.count = static_cast<std::int32_t>(count);
        holder_.kind |= CFGV_OWNED;
        break;
    }
    case CFGV_INT4: {
        // Numbers missing at the end of the text read as 0.
        std::size_t at = 0;
        for (std::size_t i = 0; i < holder_.int4.size() && at <= raw.size(); ++i)
            at = ReadInteger(raw, at, holder_.int4[i]) + 1;
        holder_.kind |= CFGV_OWNED;
        break;
    }
    case CFGV_REAL:
        ReadReal(raw, 0, holder_.real);
        break;
    case CFGV_REALLIST: {
        std::size_t count = std::min(CountCommas(raw) + 1, kMaxListItems);
        ReadNumberList(raw, holder_.reals, count, ReadReal);
        holder_.count = static_cast<std::int32_t>(count);
        holder_.kind |= CFGV_OWNED;
        break;
    }
    default:
        break;  // an unknown kind only tells that the key exists
    }
    return &holder_;
}

void CCONFIGFILE::SetValue(std::string_view key, const CONFIGVALUE& value, int kindOverride) {
    int kind = kindOverride ? (kindOverride & kKindMask) : (value.kind & kKindMask);
    bool quoted = (value.kind & CFGV_QUOTED) != 0;
    std::string raw;
    switch (kind) {
    case CFGV_STRING:
        raw = quoted ? Quote(value.text) : value.text;
        break;
    case CFGV_LIST:
        // The list ends at its first empty item; a list with no items is written empty.
        for (const std::string& item : value.list) {
            if (item.empty()) break;
            if (!raw.empty()) raw += ", ";
            raw += quoted ? Quote(item) : item;
        }
        break;
    case CFGV_INT:
        raw = std::to_string(value.integer);
        break;
    case CFGV_INTLIST:
        raw = JoinNumbers(value.ints, value.count, [](std::int32_t v) { return std::to_string(v); });
        break;
    case CFGV_INT4:
        for (std::size_t i = 0; i < value.int4.size(); ++i) {
            if (i) raw += ", ";
            raw += std::to_string(value.int4[i]);
        }
        break;
    case CFGV_REAL:
        raw = FormatReal12(value.real);
        break;
    case CFGV_REALLIST:
        raw = JoinNumbers(value.reals, value.count, [](double v) { return FormatReal12(v); });
        break;
    default:
        return;  // not a kind of the store: nothing changes
    }
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    if (found == entries_.end()) {
        entries_.push_back(Entry{std::string(key), std::move(raw)});
    } else {
        found->raw = std::move(raw);
    }
}

void CCONFIGFILE::Save() {
    std::string bytes;
    for (const Entry& e : entries_) {
        bytes += e.key;
        bytes += " = ";
        bytes += e.raw;
        bytes += "\r\n";
    }
    dm::WriteWholeFile(path_, bytes);  // a file that cannot be written stays as it was
}

void CCONFIGFILE::Clear() { entries_.clear(); }

void CCONFIGFILE::Remove(std::string_view key) {
    entries_.remove_if([&](const Entry& e) { return e.key == key; });
}

void CCONFIGFILE::Close() {
    Save();
    Clear();
    holder_ = CONFIGVALUE();
}

bool CCONFIGFILE::Has(std::string_view key) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
}

std::string CCONFIGFILE::GetText(std::string_view key, const std::string& fallback) {
    const CONFIGVALUE* v = GetValue(key, CFGV_STRING);
    return v ? v->text : fallback;
}

std::int32_t CCONFIGFILE::GetInt(std::string_view key, std::int32_t fallback) {
    const CONFIGVALUE* v = GetValue(key, CFGV_INT);
    return v ? v->integer : fallback;
}

double CCONFIGFILE::GetReal(std::string_view key, double fallback) {
    const CONFIGVALUE* v = GetValue(key, CFGV_REAL);
    return v ? v->real : fallback;
}
