#include "client/server/reply_parser.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace dm {

namespace {

// The text is NUL-terminated at `end`; `p` never passes `end`.
struct Cursor {
    char* p;
    char* end;
    char* Find(char c) const {
        void* hit = std::memchr(p, c, static_cast<std::size_t>(end - p));
        return static_cast<char*>(hit);
    }
};

// Splits a "key: value" pair at the cursor. The colon is looked for from the cursor on,
// past the end of the line if need be; the value starts two characters after the colon
// (never past the line end) and runs to `lineEnd`, which becomes a NUL.
// Returns true when the value ended at a `lineEnd` byte.
bool SplitPair(Cursor& c, char lineEnd, std::vector<const char*>& keys, std::vector<const char*>& values) {
    keys.push_back(c.p);
    char* colon = c.Find(':');
    if (!colon) {
        values.push_back(nullptr);
        return false;
    }
    *colon = '\0';
    char* value = colon + 1;
    if (value < c.end && *value != lineEnd) ++value;
    values.push_back(value);
    Cursor rest{value, c.end};
    char* stop = rest.Find(lineEnd);
    if (!stop) {
        c.p = c.end;
        return false;
    }
    *stop = '\0';
    // A line may end in CR LF or in LF alone: the CR is no part of the value.
    if (lineEnd == '\n' && stop > value && stop[-1] == '\r') stop[-1] = '\0';
    c.p = stop + 1;
    return true;
}

// The offset of the body: just after the header's first empty line. The header's lines end in
// CR LF or in LF alone. Bytes before `from` were looked at already (the empty line may
// straddle them). npos while the header is not complete.
std::size_t HeaderEnd(std::string_view text, std::size_t from) {
    for (std::size_t at = from >= 2 ? from - 2 : 0;;) {
        const std::size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos) return std::string_view::npos;
        if (lf + 1 < text.size() && text[lf + 1] == '\n') return lf + 2;
        if (lf + 2 < text.size() && text[lf + 1] == '\r' && text[lf + 2] == '\n') return lf + 3;
        at = lf + 1;
    }
}

bool StartsWithNoCase(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

}  // namespace

bool FindReplyBody(const std::string& received, std::size_t from, std::size_t& bodyAt, std::size_t& length) {
    const std::size_t body = HeaderEnd(received, from);
    if (body == std::string::npos) return false;
    bodyAt = body;
    length = 0;
    const std::string_view header(received.data(), body);
    for (std::size_t at = 0; at < header.size();) {
        std::size_t stop = header.find('\n', at);
        if (stop == std::string_view::npos) stop = header.size();
        std::string_view line = header.substr(at, stop - at);
        at = stop + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        static constexpr std::string_view kName = "content-length:";
        if (!StartsWithNoCase(line, kName)) continue;
        line.remove_prefix(kName.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        std::size_t value = 0;
        bool sound = !line.empty() && line.size() <= 12;
        for (char c : line) {
            if (c < '0' || c > '9') sound = false;
            else value = value * 10 + static_cast<std::size_t>(c - '0');
        }
        length = sound ? value : 0;
        break;
    }
    return true;
}

unsigned ParseHttpReply(std::string& reply, int kind, MessageHandler handler, void* user) {
    char* begin = reply.data();
    char* end = begin + reply.size();  // reply.data()[size] is the string's own NUL
    char* space = static_cast<char*>(std::memchr(begin, ' ', reply.size()));
    if (!space) return kErrMalformed;
    unsigned long status = 0;
    int digits = 0;
    for (char* d = space + 1; d < end && *d >= '0' && *d <= '9' && digits < 4; ++d, ++digits)
        status = status * 10 + static_cast<unsigned>(*d - '0');
    // A status must be a three-digit number: anything else would read as a normal end.
    if (digits != 3 || status < 100) return kErrMalformed;
    if (status < 200 || status > 299) return static_cast<unsigned>(status);

    const std::size_t bodyAt = HeaderEnd(std::string_view(begin, reply.size()), 0);
    if (bodyAt == std::string_view::npos) return kErrMalformed;
    char* body = begin + bodyAt;
    std::size_t lines = 0;
    for (char* p = body; (p = static_cast<char*>(std::memchr(p, '\n', end - p))) != nullptr; ++p) ++lines;
    if (lines == 0) return kErrMalformed;

    std::vector<const char*> keys, values;
    keys.reserve(lines + 1);
    values.reserve(lines + 1);
    const char* name = nullptr;
    Cursor c{body, end};
    if (kind == kReplyKeyValue) {
        for (std::size_t i = 0; i < lines; ++i) {
            char* before = c.p;
            if (!SplitPair(c, '\n', keys, values) && c.p == before) {
                // No colon left at all: every remaining line reads the same way, so
                // fill them in without searching the rest of the reply again.
                for (++i; i < lines; ++i) {
                    keys.push_back(c.p);
                    values.push_back(nullptr);
                }
            }
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (values[i] && std::strcmp(keys[i], "Command") == 0) {
                name = values[i];
                break;
            }
        }
        if (!name) return kErrRejected;
    } else {
        // Lines end in CR LF or in LF alone; the CR is no part of the line.
        name = "fetchLog";
        for (std::size_t i = 0; i < lines; ++i) {
            if (i < 2) {
                SplitPair(c, '\n', keys, values);
                continue;
            }
            keys.push_back(c.p);
            values.push_back(nullptr);
            char* lf = c.Find('\n');
            if (!lf) {
                c.p = end;
                continue;
            }
            *lf = '\0';
            if (lf > c.p && lf[-1] == '\r') lf[-1] = '\0';
            c.p = lf + 1;
        }
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    return handler(name, keys.data(), values.data(), user) != 0 ? kErrRejected : kOk;
}

}  // namespace dm
