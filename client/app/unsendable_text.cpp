/*
 * Walks a UTF-16 text one character at a time to find what Shift-JIS would lose, word the warning
 * and locate the first such character. Both walks step by the unit count from CharacterAt, so a
 * surrogate pair is never split and positions stay in UTF-16 units. The vector from
 * UnsendableCharacters is the input of the other two functions; no state is kept between calls.
 */
#include "client/app/unsendable_text.h"

#include <algorithm>

#include "common/util/sjis.h"

namespace {

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The character at `i` and the number of units it takes.
std::pair<char32_t, int> CharacterAt(std::u16string_view text, std::size_t i) {
    if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
        // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return {0x10000 + ((static_cast<char32_t>(text[i]) - 0xD800) << 10) + (text[i + 1] - 0xDC00), 2};
    }
    return {text[i], 1};
}

std::u16string Hex(char32_t c) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string out;
    // Starting at shift 12 pads small codes to four digits: 0x41 becomes "0041".
    for (int shift = c > 0xFFFF ? 16 : 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 0xF];
    return out;
}

std::u16string Units(char32_t c) {
    if (c > 0xFFFF) {
        c -= 0x10000;
        return {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
    }
    return std::u16string(1, static_cast<char16_t>(c));
}

}  // namespace

std::vector<char32_t> UnsendableCharacters(std::u16string_view text) {
    std::vector<char32_t> found;
    // Most scripts convert without a "?" that was not there: nothing to look for one by one.
    const std::string whole = dm::Utf16ToSjis(text);
    // Counting bytes works because a Shift-JIS trail byte is 0x40 or higher, so 0x3F is never half
    // of a character.
    if (std::count(whole.begin(), whole.end(), '?') == std::count(text.begin(), text.end(), u'?')) return found;
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, units] = CharacterAt(text, i);
        // A real "?" also converts to "?", so it has to be ruled out before the comparison.
        if (c != u'?' && dm::Utf16ToSjis(text.substr(i, static_cast<std::size_t>(units))) == "?" &&
            std::find(found.begin(), found.end(), c) == found.end()) {
            found.push_back(c);
        }
        i += static_cast<std::size_t>(units);
    }
    return found;
}

std::u16string UnsendableWarning(const std::vector<char32_t>& characters) {
    std::u16string list;
    for (std::size_t i = 0; i < characters.size() && i < kUnsendableShown; ++i) {
        const char32_t c = characters[i];
        // A lone surrogate or a control character would show as nothing: its code alone.
        const bool visible = c >= 0x20 && !(c >= 0xD800 && c <= 0xDFFF);
        list += u"\r\n　" + (visible ? Units(c) + u" " : std::u16string()) + u"(U+" + Hex(c) + u")";
    }
    // With 12 characters, ten are listed and this line counts the other 2.
    if (characters.size() > kUnsendableShown) {
        list += u"\r\n　ほか " + dm::SjisToUtf16(std::to_string(characters.size() - kUnsendableShown)) + u" 文字";
    }
    return u"次の文字はボトルで送れません。" + list +
           u"\r\n\r\nこのまま送信すると「?」に置き換わります。\r\n置き換えて送信しますか？\r\n"
           u"（「いいえ」で本文に戻ります）";
}

std::pair<int, int> FirstUnsendable(std::u16string_view text, const std::vector<char32_t>& characters) {
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, units] = CharacterAt(text, i);
        if (std::find(characters.begin(), characters.end(), c) != characters.end()) return {static_cast<int>(i), units};
        i += static_cast<std::size_t>(units);
    }
    return {-1, 0};
}
