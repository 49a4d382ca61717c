/*
 * Checks through two tables that text differing only in case or character width folds to one
 * common form, and that a search on folded text finds a needle accordingly. The search cases build
 * on the folding the first table pins down.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/util/find_fold.h"

namespace {

struct FoldCase {
    const char16_t* text;
    const char16_t* folded;
};

TEST(FindFold, FoldsCaseWidthAndHalfWidthKana) {
    // Folding can shorten text: ｶﾞ is two code units, kana and mark, but folds to the single ガ.
    const FoldCase cases[] = {
        {u"", u""},
        {u"Hello World", u"hello world"},
        {u"ＡＢＣｘｙｚ０９！～", u"abcxyz09!~"},  // full-width ASCII, U+FF01 to U+FF5E
        {u"ａ　ｂ", u"a b"},                       // the ideographic space
        {u"ｶﾀｶﾅ", u"カタカナ"},
        {u"ｶﾞｷﾞﾂﾞﾃﾞﾄﾞﾊﾞﾊﾟﾎﾞﾎﾟｳﾞﾜﾞｦﾞ", u"ガギヅデドバパボポヴヷヺ"},
        {u"ﾁﾞﾁ", u"ヂチ"},
        {u"ｱﾞﾝﾟ", u"ア゛ン゜"},  // a kana without a voiced form keeps the mark apart
        {u"ﾞﾟｰ｡｢｣､･", u"゛゜ー。「」、・"},
        {u"ｧｨｩｪｫｬｭｮｯ", u"ァィゥェォャュョッ"},
        {u"ガ漢字ひらがなＺ", u"ガ漢字ひらがなz"},  // full-width kana, kanji and hiragana stay
        {u"[\\h\\s[0]]", u"[\\h\\s[0]]"},
        {u"\xFF00\xFF5F\xFF60\xFFA0", u"\xFF00\xFF5F\xFF60\xFFA0"},  // just outside each range
    };
    // The loop variable must stay a reference, since the case number is its address minus the
    // table's start.
    for (const FoldCase& c : cases)
        EXPECT_EQ(dm::FoldForFind(c.text), std::u16string(c.folded)) << "case " << &c - cases;
}

TEST(FindFold, ContainsComparesTheFoldedForms) {
    struct Case {
        const char16_t* haystack;
        const char16_t* needle;
        bool found;
    } cases[] = {
        {u"\\h\\s[0]ＳＰＡＭです\\e", u"spam", true},
        {u"\\h\\s[0]SpAm\\e", u"ｓｐａｍ", true},
        {u"ﾃｽﾄﾊﾟﾀｰﾝ", u"テストパターン", true},
        {u"テストパターン", u"ﾊﾟﾀｰﾝ", true},
        {u"ハタ", u"ﾊﾟ", false},
        {u"spa m", u"spam", false},
        {u"anything", u"", true},
        {u"", u"a", false},
    };
    // The caller folds the needle but passes the haystack raw: ﾊﾟ becomes パ, which ハタ does not
    // contain.
    for (const Case& c : cases)
        EXPECT_EQ(dm::ContainsFolded(c.haystack, dm::FoldForFind(c.needle)), c.found) << "case " << &c - cases;
}

}  // namespace
