/*
 * Turns the script text at one position into a single token and keeps nothing between calls. The
 * caller moves on by the token's length, so every token but End takes at least one code unit. All
 * looking ahead goes through a lambda that gives NUL beyond the end, so the tag cases need no size
 * checks of their own.
 */
#include "viewer/script_reader.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

PlayerToken Character(char16_t unit, std::size_t length) {
    PlayerToken t;
    t.kind = PlayerTokenKind::Character;
    t.unit = unit;
    t.length = length;
    return t;
}

PlayerToken Tag(PlayerTag tag, std::size_t length, std::int32_t number = 0) {
    PlayerToken t;
    t.kind = PlayerTokenKind::Tag;
    t.tag = tag;
    t.length = length;
    t.number = number;
    return t;
}

PlayerToken Unknown() {
    PlayerToken t;
    t.kind = PlayerTokenKind::Unknown;
    t.unit = u'\\';
    t.length = 1;
    return t;
}

}  // namespace

PlayerToken ReadPlayerToken(std::u16string_view script, std::size_t position) {
    // Past the end reads as NUL, as the player always read the script.
    auto at = [&](std::size_t offset) -> char16_t {
        const std::size_t i = position + offset;
        return i < script.size() ? script[i] : u'\0';
    };
    const std::size_t rest = position < script.size() ? script.size() - position : 0;
    const char16_t unit = at(0);
    if (unit == u'\0') return PlayerToken{};
    if (unit != u'\\') return Character(unit, 1);

    // A lone backslash at the end of the script gives NUL here and reaches the default, so it is
    // drawn.
    switch (at(1)) {
    case u'\\':
    case u'%':
        return Character(at(1), 2);
    case u'h':
        return Tag(PlayerTag::Sakura, 2);
    case u'u':
        return Tag(PlayerTag::Unyu, 2);
    case u'_':
        if (at(2) == u's') return Tag(PlayerTag::BothSides, 3);
        if (at(2) == u'q') return Tag(PlayerTag::QuickMode, 3);
        return Unknown();
    case u'c':
        return Tag(PlayerTag::Clear, 2);
    case u'e':
        return Tag(PlayerTag::EndScript, rest);
    case u'n':
        // The second substr clamps to what is left, so a short tail compares unequal. The first
        // cannot throw, since both units before it were read as non-NUL.
        return Tag(PlayerTag::Break, script.substr(position + 2).substr(0, 6) == u"[half]" ? 8 : 2);
    case u't':
        return Tag(PlayerTag::Tab, 2);
    case u'w':
    case u's': {
        const char16_t x = at(2);
        // Tested before the arithmetic below, so that NUL never becomes the number -48.
        if (x == u'\0') {
            PlayerToken t;
            t.kind = PlayerTokenKind::CutShort;
            t.length = rest;
            return t;
        }
        // \w5 gives 5, and \w[ gives 91 - 48 = 43, with whatever follows the bracket read as text.
        if (at(1) == u'w') return Tag(PlayerTag::Wait, 3, static_cast<std::int32_t>(x) - u'0');
        if (x != u'[') return Tag(PlayerTag::Surface, 3, static_cast<std::int32_t>(x) - u'0');
        if (at(3) == u'-' && at(4) == u'1' && at(5) == u']') return Tag(PlayerTag::Surface, 6, -1);
        // Decimal digits to the closing bracket; a number past 32 bits wraps round.
        std::size_t i = 3;
        std::uint32_t number = 0;
        while (IsDigit(at(i))) number = number * 10 + (at(i++) - u'0');
        // i > 3 demands at least one digit, so \s[] is unknown. For \s[12] the closing bracket is
        // at i = 5 and the length is 6.
        if (i > 3 && at(i) == u']') return Tag(PlayerTag::Surface, i + 1, static_cast<std::int32_t>(number));
        return Unknown();
    }
    default:
        return Unknown();
    }
}
