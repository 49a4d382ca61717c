#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/script_reader.h"

namespace {

using K = PlayerTokenKind;
using T = PlayerTag;

struct Case {
    std::u16string script;
    std::size_t position;
    K kind;
    std::size_t length;
    char16_t unit;  // Character and Unknown
    T tag;          // Tag
    std::int32_t number;
};

std::string Show(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "<U+" + std::to_string(static_cast<unsigned>(c)) + ">";
        }
    }
    return out;
}

TEST(PlayerScriptReader, TokenAtAPosition) {
    const std::u16string smile = u"\U0001F600";  // a surrogate pair
    const Case cases[] = {
        // The end: the end of the text, a NUL inside it, a position past it.
        {u"", 0, K::End, 0, 0, T::Tab, 0},
        {std::u16string(u"a\0b", 3), 1, K::End, 0, 0, T::Tab, 0},
        {u"ab", 2, K::End, 0, 0, T::Tab, 0},
        {u"ab", 7, K::End, 0, 0, T::Tab, 0},
        // Characters, one code unit each, a surrogate pair as two.
        {u"abc", 0, K::Character, 1, u'a', T::Tab, 0},
        {u"a\\hb", 3, K::Character, 1, u'b', T::Tab, 0},
        {smile, 0, K::Character, 1, smile[0], T::Tab, 0},
        {smile, 1, K::Character, 1, smile[1], T::Tab, 0},
        {u"[]", 0, K::Character, 1, u'[', T::Tab, 0},
        // The escapes draw their second character.
        {u"\\\\e", 0, K::Character, 2, u'\\', T::Tab, 0},
        {u"\\%x", 0, K::Character, 2, u'%', T::Tab, 0},
        // Tags without arguments.
        {u"\\hab", 0, K::Tag, 2, 0, T::Sakura, 0},
        {u"ab\\u", 2, K::Tag, 2, 0, T::Unyu, 0},
        {u"\\_s", 0, K::Tag, 3, 0, T::BothSides, 0},
        {u"\\_qx", 0, K::Tag, 3, 0, T::QuickMode, 0},
        {u"\\c", 0, K::Tag, 2, 0, T::Clear, 0},
        {u"\\t", 0, K::Tag, 2, 0, T::Tab, 0},
        // \e takes the rest of the script.
        {u"\\eabc", 0, K::Tag, 5, 0, T::EndScript, 0},
        {u"ab\\e\\h", 2, K::Tag, 4, 0, T::EndScript, 0},
        // \n, and [half] after it only when exactly so.
        {u"\\n", 0, K::Tag, 2, 0, T::Break, 0},
        {u"\\n[half]x", 0, K::Tag, 8, 0, T::Break, 0},
        {u"\\n[hal", 0, K::Tag, 2, 0, T::Break, 0},
        {u"\\n[HALF]", 0, K::Tag, 2, 0, T::Break, 0},
        {u"\\n[1]", 0, K::Tag, 2, 0, T::Break, 0},
        // \w with any one code unit.
        {u"\\w5", 0, K::Tag, 3, 0, T::Wait, 5},
        {u"\\wa", 0, K::Tag, 3, 0, T::Wait, 97 - 48},
        {u"\\w!", 0, K::Tag, 3, 0, T::Wait, 33 - 48},
        {u"\\w[5]", 0, K::Tag, 3, 0, T::Wait, u'[' - 48},
        {u"\\w" + smile, 0, K::Tag, 3, 0, T::Wait, static_cast<std::int32_t>(smile[0]) - 48},
        // \s with one code unit, with digits in brackets, with -1.
        {u"\\s5", 0, K::Tag, 3, 0, T::Surface, 5},
        {u"\\sa", 0, K::Tag, 3, 0, T::Surface, 97 - 48},
        {u"\\s]", 0, K::Tag, 3, 0, T::Surface, u']' - 48},
        {u"\\s[5]abc", 0, K::Tag, 5, 0, T::Surface, 5},
        {u"\\s[0010]", 0, K::Tag, 8, 0, T::Surface, 10},
        {u"\\s[-1]", 0, K::Tag, 6, 0, T::Surface, -1},
        {u"\\s[4294967306]", 0, K::Tag, 14, 0, T::Surface, 10},  // past 32 bits it wraps round
        // Cut short: \w or \s at the end of the script, or before a NUL.
        {u"ab\\w", 2, K::CutShort, 2, 0, T::Tab, 0},
        {u"\\s", 0, K::CutShort, 2, 0, T::Tab, 0},
        {std::u16string(u"\\w\0xy", 5), 0, K::CutShort, 5, 0, T::Tab, 0},
        // Unknown: the backslash alone is drawn, the rest is text.
        {u"\\", 0, K::Unknown, 1, u'\\', T::Tab, 0},
        {std::u16string(u"\\\0", 2), 0, K::Unknown, 1, u'\\', T::Tab, 0},
        {u"\\0", 0, K::Unknown, 1, u'\\', T::Tab, 0},
        {u"\\H", 0, K::Unknown, 1, u'\\', T::Tab, 0},
        {u"\\[", 0, K::Unknown, 1, u'\\', T::Tab, 0},
        {u"\\_", 0, K::Unknown, 1, u'\\', T::Tab, 0},
        {u"\\_w[500]", 0, K::Unknown, 1, u'\\', T::Tab, 0},
        {u"\\" + smile, 0, K::Unknown, 1, u'\\', T::Tab, 0},
        {u"\\s[12", 0, K::Unknown, 1, u'\\', T::Tab, 0},
        {u"\\s[", 0, K::Unknown, 1, u'\\', T::Tab, 0},
        {u"\\s[]", 0, K::Unknown, 1, u'\\', T::Tab, 0},
        {u"\\s[-2]", 0, K::Unknown, 1, u'\\', T::Tab, 0},
        {u"\\s[-1", 0, K::Unknown, 1, u'\\', T::Tab, 0},
        {u"\\s[1a]", 0, K::Unknown, 1, u'\\', T::Tab, 0},
        {u"\\s[+1]", 0, K::Unknown, 1, u'\\', T::Tab, 0},
    };
    for (const Case& c : cases) {
        const PlayerToken t = ReadPlayerToken(c.script, c.position);
        const std::string what = Show(c.script) + " at " + std::to_string(c.position);
        EXPECT_EQ(t.kind, c.kind) << what;
        EXPECT_EQ(t.length, c.length) << what;
        if (c.kind == K::Character || c.kind == K::Unknown) {
            EXPECT_EQ(t.unit, c.unit) << what;
        }
        if (c.kind == K::Tag) {
            EXPECT_EQ(t.tag, c.tag) << what;
            EXPECT_EQ(t.number, c.number) << what;
        }
    }
}

// Read to the end, token after token, as the player steps: what each piece of a script is.
TEST(PlayerScriptReader, AScriptReadToTheEnd) {
    const std::u16string script = u"\\h\\s[5]a\\\\\\_q\\n[half]\\s[12\\0\\e";
    std::vector<std::pair<K, std::size_t>> read;
    std::u16string drawn;
    for (std::size_t at = 0;;) {
        const PlayerToken t = ReadPlayerToken(script, at);
        read.emplace_back(t.kind, t.length);
        if (t.kind == K::Character || t.kind == K::Unknown) drawn += t.unit;
        if (t.kind == K::End) break;
        at += t.length;
        ASSERT_LE(at, script.size());
    }
    const std::vector<std::pair<K, std::size_t>> expected = {
        {K::Tag, 2},       {K::Tag, 5},     {K::Character, 1}, {K::Character, 2}, {K::Tag, 3},
        {K::Tag, 8},       {K::Unknown, 1}, {K::Character, 1}, {K::Character, 1}, {K::Character, 1},
        {K::Character, 1}, {K::Unknown, 1}, {K::Character, 1}, {K::Tag, 2},       {K::End, 0},
    };
    EXPECT_EQ(read, expected);
    EXPECT_EQ(drawn, u"a\\\\s[12\\0");
}

}  // namespace
