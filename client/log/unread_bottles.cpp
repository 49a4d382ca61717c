#include "client/log/unread_bottles.h"

#include <algorithm>

void CUNREADBOTTLES::Arrived(const CLOGENTRY* entry) {
    if (entry) unread_.insert(entry);
}

std::vector<const CLOGENTRY*> CUNREADBOTTLES::Look(const std::vector<const CLOGENTRY*>& onScreen) {
    std::vector<const CLOGENTRY*> seen;
    std::unordered_set<const CLOGENTRY*> now;
    for (const CLOGENTRY* entry : onScreen) {
        if (!IsUnread(entry)) continue;
        if (lastLook_.count(entry)) {
            seen.push_back(entry);
        } else {
            now.insert(entry);
        }
    }
    for (const CLOGENTRY* entry : seen) unread_.erase(entry);
    lastLook_ = std::move(now);
    return seen;
}

std::u16string UnreadTipText(std::size_t count) {
    const std::string digits = std::to_string(count);
    std::u16string tip = u"ドリフマ - 未読 ";
    tip.append(digits.begin(), digits.end());
    tip += u" 件";
    return tip;
}

namespace {

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

std::u16string ScriptFirstLine(std::u16string_view script, std::size_t limit) {
    std::u16string line;
    std::size_t i = 0;
    while (i < script.size()) {
        const char16_t c = script[i];
        if (c == u'\r' || c == u'\n') break;
        if (c != u'\\') {
            line += c;
            ++i;
            continue;
        }
        if (i + 1 >= script.size()) break;
        const char16_t next = script[i + 1];
        if (next == u'\\') {
            line += u'\\';
            i += 2;
            continue;
        }
        if (next == u'n') break;  // the script's line break ends the first line
        // A tag: a backslash and one character (\h, \s, \0), "URL", or "_" or "!" with the
        // letters after it (\_w, \!open); a letter's tag takes the digits after it (\s0, \w9)
        // and the arguments in brackets that follow at once (\s[10], \URL[...]).
        std::size_t j = i + 1;
        if (script.substr(j, 3) == u"URL") {
            j += 3;
        } else if (next == u'_' || next == u'!') {
            ++j;
            while (j < script.size() && IsLetter(script[j])) ++j;
        } else {
            ++j;
            if (IsLetter(next))
                while (j < script.size() && script[j] >= u'0' && script[j] <= u'9') ++j;
        }
        while (j < script.size() && script[j] == u'[') {  // \URL[address][title] has two
            const std::size_t close = script.find(u']', j);
            j = close == std::u16string_view::npos ? script.size() : close + 1;
        }
        i = j;
    }
    if (line.size() > limit) {
        line.resize(limit > 0 ? limit - 1 : 0);
        if (limit > 0) line += u'…';
    }
    return line;
}
