// The find of the log view without a window: which entries a typed text finds (script, ghost
// or channel; ASCII case and full/half width alike), when a longer text may narrow what a
// shorter one found, where the found text stands in a script, and the find bar's strip.
#include "client/log/log_find.h"

#include <vector>

#include "client/log/log_panel_view.h"
#include "tests/log/log_test_support.h"

namespace {

class LogFindTest : public LogTest {};

TEST_F(LogFindTest, AnEntryIsFoundByItsScriptGhostOrChannelWhateverTheCaseOrWidth) {
    CLOGENTRY* e = LogEntry_New(u"07/03/04 05:06:07", u"ﾁｬｯﾄ Room", u"さくら", u"12", u"3",
                                u"\\h\\s[0]Hello ワールド、ｶﾞｯｺｳ\\e", u"0123456789abcdef", 0);
    ASSERT_NE(e, nullptr);
    struct Case {
        const char16_t* typed;
        bool found;
    };
    for (const Case& c : {
             Case{u"", true}, Case{u"hello", true},               // ASCII case
             Case{u"ＨＥＬＬＯ", true},                           // full-width letters
             Case{u"ﾜｰﾙﾄﾞ", true},                                // half-width kana with its voiced mark
             Case{u"ガッコウ", true},                             // full-width for a half-width script
             Case{u"さくら", true},                               // the ghost
             Case{u"チャット　room", true},                       // the channel, an ideographic space
             Case{u"Hello さくら", false},                        // never across two fields
             Case{u"ハロー", false}, Case{u"0123456789", false},  // the mid is not looked through
             Case{u"12", false},                                  // nor the counts
             Case{u"05:06", false},                               // nor the date
             Case{u"\\s[0]", true},                               // the mark-up is text like any other
             Case{u"ｶﾞｯｺｳ\\e!", false},                           // longer than anything there
         }) {
        CLOGFIND find;
        find.SetText(c.typed);
        EXPECT_EQ(find.Matches(*e), c.found) << Utf8(c.typed);
        EXPECT_EQ(find.Active(), c.typed[0] != 0);
    }
}

TEST_F(LogFindTest, KeepLeavesTheMatchesInTheirOrder) {
    std::vector<CLOGENTRY*> entries;
    for (const char16_t* script : {u"abc", u"xyz", u"ABx", u"ａｂ", u"b"})
        entries.push_back(LogEntry_New(nullptr, u"ch", u"g", nullptr, nullptr, script, nullptr, 0));
    const std::vector<CLOGENTRY*> all = entries;
    CLOGFIND find;
    find.Keep(entries);
    EXPECT_EQ(entries, all) << "an empty text keeps every entry";
    find.SetText(u"AB");
    find.Keep(entries);
    EXPECT_EQ(entries, (std::vector<CLOGENTRY*>{all[0], all[2], all[3]}));
}

TEST_F(LogFindTest, ALongerTextNarrowsOnlyWhenItHoldsTheShorterOnce) {
    struct Case {
        const char16_t *before, *now;
        bool narrows;
    };
    for (const Case& c : {
             Case{u"ab", u"abc", true}, Case{u"ab", u"xab", true}, Case{u"AB", u"abc", true},  // folded on both sides
             Case{u"ab", u"a", false},                           // a letter taken away finds more
             Case{u"ab", u"ac", false}, Case{u"", u"a", false},  // nothing was filtered: the whole tab
             Case{u"ｶ", u"ｶﾞ", false},                           // the mark makes another kana: カ is not in ガ
         }) {
        CLOGFIND find;
        find.SetText(c.now);
        CLOGFIND before;
        before.SetText(c.before);
        EXPECT_EQ(find.Narrows(before.Folded()), c.narrows) << Utf8(c.before) << " -> " << Utf8(c.now);
    }
}

TEST_F(LogFindTest, PlacesAreInTheScriptsOwnUnits) {
    using Places = std::vector<std::pair<std::size_t, std::size_t>>;
    struct Case {
        const char16_t *typed, *text;
        Places places;
    };
    for (const Case& c : {
             Case{u"ab", u"xxABxab", Places{{2, 4}, {5, 7}}},
             Case{u"aa", u"aaaa", Places{{0, 2}, {2, 4}}},  // one after the other, no overlap
             Case{u"ガ", u"xｶﾞy", Places{{1, 3}}},          // two half-width units for one kana
             Case{u"ｶﾞy", u"xｶﾞy", Places{{1, 4}}},
             Case{u"カ", u"ｶﾞ", Places{}},  // the mark joined: not カ
             Case{u"z", u"xｶﾞy", Places{}},
             Case{u"", u"abc", Places{}},
             Case{u"ｙ", u"xｶﾞy", Places{{3, 4}}},
         }) {
        CLOGFIND find;
        find.SetText(c.typed);
        EXPECT_EQ(find.Places(c.text), c.places) << Utf8(c.typed) << " in " << Utf8(c.text);
    }
}

TEST_F(LogFindTest, TheStripTakesTheTopOfTheListAndLeavesItTheRest) {
    LogPanelRect list{0, 22, 240, 122};
    const LogFindStrip strip = LogFind_TakeStrip(list);
    EXPECT_EQ(strip.y, 22);
    EXPECT_EQ(strip.height, kLogFindStripHeight);
    EXPECT_EQ(strip.editWidth + strip.countWidth + strip.closeWidth, 240);
    EXPECT_EQ(list.y, 22 + kLogFindStripHeight);
    EXPECT_EQ(list.height, 122 - kLogFindStripHeight);
    LogPanelRect low{0, 22, 240, 5};
    LogFind_TakeStrip(low);
    EXPECT_EQ(low.height, 0) << "a list lower than the strip is left no height, never a negative one";
}

}  // namespace
