// The player's script reader at every position of a script: each token keeps to the reader's
// rules (what it covers, what it draws), and reading on from the start reaches the end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "viewer/script_reader.h"

namespace {
void Check(bool held) {
    if (!held) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string script;
    for (std::size_t i = 0; i + 1 < size; i += 2) script += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    const std::size_t n = script.size();
    for (std::size_t at = 0; at <= n + 1; ++at) {
        const PlayerToken t = ReadPlayerToken(script, at);
        const bool ends = at >= n || script[at] == u'\0';
        Check((t.kind == PlayerTokenKind::End) == ends);
        if (ends) {
            Check(t.length == 0);
            continue;
        }
        Check(t.length >= 1 && at + t.length <= n);
        const bool tag = script[at] == u'\\';
        switch (t.kind) {
        case PlayerTokenKind::End:
            break;
        case PlayerTokenKind::Character:
            Check(t.unit == script[at + t.length - 1]);
            Check(t.length == (tag ? 2u : 1u));
            if (tag) Check(t.unit == u'\\' || t.unit == u'%');
            break;
        case PlayerTokenKind::Unknown:
            Check(tag && t.length == 1 && t.unit == u'\\');
            break;
        case PlayerTokenKind::CutShort:
            Check(tag && (script[at + 1] == u'w' || script[at + 1] == u's'));
            Check(at + 2 == n || script[at + 2] == u'\0');
            Check(t.length == n - at);
            break;
        case PlayerTokenKind::Tag:
            Check(tag);
            if (t.tag == PlayerTag::EndScript) Check(t.length == n - at);
            if (t.tag == PlayerTag::Wait) Check(t.length == 3 && t.number == script[at + 2] - u'0');
            if (t.tag == PlayerTag::Surface && t.length > 3) Check(script[at + t.length - 1] == u']');
            break;
        }
    }
    // Token after token from the start, as the player reads: every step moves on.
    std::size_t at = 0, steps = 0;
    for (PlayerToken t; (t = ReadPlayerToken(script, at)).kind != PlayerTokenKind::End; at += t.length) {
        Check(++steps <= n);
    }
    return 0;
}
