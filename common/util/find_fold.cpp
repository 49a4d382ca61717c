#include "common/util/find_fold.h"

#include <algorithm>

namespace dm {
namespace {

// U+FF61-U+FF9F in their full-width forms: punctuation, then katakana, then the two marks.
constexpr char16_t kHalfKana[] = {
    u'。', u'「', u'」', u'、', u'・', u'ヲ', u'ァ', u'ィ', u'ゥ', u'ェ', u'ォ', u'ャ', u'ュ', u'ョ', u'ッ', u'ー',
    u'ア', u'イ', u'ウ', u'エ', u'オ', u'カ', u'キ', u'ク', u'ケ', u'コ', u'サ', u'シ', u'ス', u'セ', u'ソ', u'タ',
    u'チ', u'ツ', u'テ', u'ト', u'ナ', u'ニ', u'ヌ', u'ネ', u'ノ', u'ハ', u'ヒ', u'フ', u'ヘ', u'ホ', u'マ', u'ミ',
    u'ム', u'メ', u'モ', u'ヤ', u'ユ', u'ヨ', u'ラ', u'リ', u'ル', u'レ', u'ロ', u'ワ', u'ン', u'゛', u'゜'};
static_assert(sizeof kHalfKana / sizeof kHalfKana[0] == 0xFF9F - 0xFF61 + 1, "one entry per half-width unit");

constexpr char16_t kHalfVoiced = 0xFF9E, kHalfSemiVoiced = 0xFF9F;

// The kana with a voiced mark joined (カ and ガ are next to each other in the block), or 0.
char16_t Voiced(char16_t kana) {
    if ((kana >= u'カ' && kana <= u'ヂ' && (kana - u'カ') % 2 == 0) || kana == u'ツ' || kana == u'テ' || kana == u'ト')
        return static_cast<char16_t>(kana + 1);
    if (kana >= u'ハ' && kana <= u'ホ' && (kana - u'ハ') % 3 == 0) return static_cast<char16_t>(kana + 1);
    if (kana == u'ウ') return u'ヴ';
    if (kana == u'ワ') return u'ヷ';
    if (kana == u'ヲ') return u'ヺ';
    return 0;
}

char16_t SemiVoiced(char16_t kana) {
    if (kana >= u'ハ' && kana <= u'ホ' && (kana - u'ハ') % 3 == 0) return static_cast<char16_t>(kana + 2);
    return 0;
}

char16_t FoldUnit(char16_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E) c = static_cast<char16_t>(c - 0xFF01 + 0x21);
    else if (c == 0x3000) c = u' ';
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c >= 0xFF61 && c <= 0xFF9F) c = kHalfKana[c - 0xFF61];
    return c;
}

}  // namespace

std::u16string FoldForFind(std::u16string_view text) {
    std::u16string out;
    FoldForFindInto(text, out);
    return out;
}

void FoldForFindInto(std::u16string_view text, std::u16string& out, std::vector<std::size_t>* from) {
    out.clear();
    out.reserve(text.size());
    if (from) {
        from->clear();
        from->reserve(text.size());
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (from) from->push_back(i);
        char16_t c = text[i];
        char16_t folded = FoldUnit(c);
        // A half-width kana followed by a half-width mark is one full-width kana.
        if (c >= 0xFF66 && c <= 0xFF9D && i + 1 < text.size()) {
            char16_t next = text[i + 1];
            char16_t joined = next == kHalfVoiced ? Voiced(folded) : next == kHalfSemiVoiced ? SemiVoiced(folded) : 0;
            if (joined) {
                out.push_back(joined);
                ++i;
                continue;
            }
        }
        out.push_back(folded);
    }
}

bool ContainsFolded(std::u16string_view haystack, std::u16string_view folded_needle) {
    if (folded_needle.empty()) return true;
    std::u16string folded = FoldForFind(haystack);
    return std::search(folded.begin(), folded.end(), folded_needle.begin(), folded_needle.end()) != folded.end();
}

}  // namespace dm
