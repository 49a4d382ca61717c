#include "client/server/reply_parser.h"

#include <algorithm>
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
    c.p = stop + 1;
    return true;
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
    static const char kBlank[] = "\r\n\r\n";
    const std::size_t end = received.find(kBlank, from >= 3 ? from - 3 : 0);
    if (end == std::string::npos) return false;
    bodyAt = end + 4;
    length = 0;
    const std::string_view header(received.data(), end + 2);
    for (std::size_t at = 0; at < header.size();) {
        std::size_t stop = header.find("\r\n", at);
        if (stop == std::string_view::npos) stop = header.size();
        std::string_view line = header.substr(at, stop - at);
        at = stop + 2;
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

    const char* sep = nullptr;
    {
        static const char kBlank[] = "\r\n\r\n";
        auto it = std::search(begin, end, kBlank, kBlank + 4);
        if (it != end) sep = it;
    }
    if (!sep) return kErrMalformed;
    char* body = begin + (sep - begin) + 4;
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
        name = "fetchLog";
        for (std::size_t i = 0; i < lines; ++i) {
            bool endedAtCr;
            if (i < 2) {
                endedAtCr = SplitPair(c, '\r', keys, values);
            } else {
                keys.push_back(c.p);
                values.push_back(nullptr);
                char* cr = c.Find('\r');
                endedAtCr = cr != nullptr;
                if (!cr) {
                    c.p = end;
                } else {
                    *cr = '\0';
                    c.p = cr + 1;
                }
            }
            // The next line starts two bytes after the CR (the LF is skipped unseen).
            if (endedAtCr && c.p < end) ++c.p;
        }
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    return handler(name, keys.data(), values.data(), user) != 0 ? kErrRejected : kOk;
}

}  // namespace dm
