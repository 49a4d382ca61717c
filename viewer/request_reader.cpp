#include "viewer/request_reader.h"

#include <string_view>

namespace {

bool StartsWith(const char16_t* line, std::size_t length, std::u16string_view header) {
    return length >= header.size() && std::u16string_view(line, header.size()) == header;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The value after the header and the one unit that follows it (the space the client writes),
// cut at kMaxRequestUnits but never inside a surrogate pair.
std::u16string ValueAfter(const char16_t* line, std::size_t length, std::size_t headerLength) {
    if (length <= headerLength + 1) return std::u16string();
    const char16_t* value = line + headerLength + 1;
    std::size_t units = length - headerLength - 1;
    if (units > kMaxRequestUnits) {
        units = kMaxRequestUnits;
        if (IsHighSurrogate(value[units - 1])) --units;
    }
    return std::u16string(value, units);
}

}  // namespace

int ReadRequestText(char16_t* text, SSTPREQUEST& out) {
    out = SSTPREQUEST();
    if (!text) return kRequestMalformed;
    std::size_t total = 0;
    while (text[total] != 0) ++total;
    constexpr std::u16string_view kGhost = u"IfGhost:";
    constexpr std::u16string_view kSender = u"Sender:";
    constexpr std::u16string_view kScript = u"Script:";

    std::size_t pos = 0;
    while (pos < total) {
        char16_t* line = text + pos;
        std::size_t length = 0;
        while (pos + length < total && line[length] != u'\r') ++length;
        const bool hadCr = pos + length < total;
        if (hadCr) line[length] = 0;
        if (StartsWith(line, length, kGhost)) {
            out.ghost = ValueAfter(line, length, kGhost.size());
        } else if (StartsWith(line, length, kSender)) {
            out.sender = ValueAfter(line, length, kSender.size());
        } else if (StartsWith(line, length, kScript)) {
            out.script = ValueAfter(line, length, kScript.size());
        }
        if (!hadCr) break;
        // Two units on: the LF is skipped unseen. A CR that is the text's last unit ends it.
        pos += length + 2;
    }
    if (!out.sender || !out.script) return kRequestMalformed;
    return kRequestOk;
}
