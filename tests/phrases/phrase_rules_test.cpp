// The small rules of template phrases: the shortcut grammar, the ghost filters, the caret
// mark and what the phrase popup and the six buttons show.
#include <gtest/gtest.h>

#include <utility>

#include "client/app/phrases/phrase_book.h"
#include "client/app/phrases/phrase_rules.h"
#include "tests/phrases/phrase_test_support.h"

namespace {

constexpr std::uint8_t V = kPhraseKeyVirtual, S = kPhraseKeyShift, C = kPhraseKeyCtrl, A = kPhraseKeyAlt;

TEST(PhraseKeys, Grammar) {
    struct Case {
        const char16_t* keys;
        std::uint8_t flags;
        std::uint16_t key;
    } cases[] = {
        {u"ctrl+shift+F5", V | C | S, 116},
        {u"alt+a", V | A, 97},  // lower-case letters give other codes than their keys
        {u"ALT+A", V | A, 65},
        {u"Ctrl+Alt+Shift+F12", V | C | A | S, 123},
        {u"F1", V, 112},
        {u"f10", V, 121},
        {u"fx", V, 111},   // F and more, without digits
        {u"f3x", V, 114},  // the digits that follow the letter
        {u"f", V, 102},    // F alone is a letter: its code
        {u"F", V, 70},
        {u"f99999", V, static_cast<std::uint16_t>((111 + 99999) & 0xFFFF)},
        {u"space", V, 32},
        {u"SHIFT+Space", V | S, 32},
        {u"ctrl+enter", V | C, 13},
        {u"ctrl+1", V | C, 49},
        {u"ctrl+shift", V | C | S, 0},  // no key part
        {u"a+B", V, 66},                // a later key replaces an earlier one
        {u"F2+ctrl", V | C, 113},
        {u"ctrl++", V | C, 0},  // empty parts read nothing
        {u"+ctrl+Z+", V | C, 90},
        {u"controlx+1", V, 49},  // not a modifier word: a key, replaced by "1"
        {u"あ", V, 0x3042},
    };
    for (const Case& c : cases) {
        CPHRASEKEYS read = ReadPhraseKeys(c.keys);
        EXPECT_EQ(read.flags, c.flags) << "case " << (&c - cases);
        EXPECT_EQ(read.key, c.key) << "case " << (&c - cases);
    }
}

TEST(PhraseFilter, FirstMatchDecidesElseTheLastEntryTheOppositeWay) {
    struct Case {
        const char16_t* filter;
        const char16_t* ghost;
        bool accepted;
    } cases[] = {
        {u"さくら,まゆら", u"さくら", true},
        {u"さくら,まゆら", u"まゆら", true},
        {u"さくら,まゆら", u"せりこ", false},
        {u"さくら,まゆら", u"", false},
        {u"!さくら", u"さくら", false},
        {u"!さくら", u"せりこ", true},
        {u"!さくら", u"", true},
        {u"!さくら,まゆら", u"まゆら", true},
        {u"!さくら,まゆら", u"さくら", false},
        {u"!さくら,まゆら", u"せりこ", false},  // no match, last entry including
        {u"まゆら,!さくら", u"せりこ", true},   // no match, last entry excluding
        {u"さくら,!さくら", u"さくら", true},   // the first match decides
        {u"", u"", true},                       // an empty filter matches only the empty name
        {u"", u"さくら", false},
        {u"Sakura", u"sakura", false},   // exact, case-sensitive
        {u" さくら", u"さくら", false},  // no trimming either
        {u"さくら,", u"", true},         // the empty entry after the comma
        {u"!", u"", false},
        {u"!", u"さくら", true},
        {u"(CH推奨)", u"(CH推奨)", true},
    };
    for (const Case& c : cases) EXPECT_EQ(GhostFilterAccepts(c.filter, c.ghost), c.accepted) << "case " << (&c - cases);
}

TEST(PhraseInsertion, FirstBarMarksTheCaretAndGoes) {
    struct Case {
        const char16_t* phrase;
        std::size_t start;
        const char16_t* text;
        std::optional<std::size_t> caret;
    } cases[] = {
        {u"\\h|\\e", 5, u"\\h\\e", 7},           {u"|\\e", 0, u"\\e", 0},     {u"a|b|c", 10, u"ab|c", 11},
        {u"\\s[0]", 3, u"\\s[0]", std::nullopt}, {u"", 3, u"", std::nullopt}, {u"|", 2, u"", 2},
    };
    for (const Case& c : cases) {
        CPHRASEINSERTION plan = PlanPhraseInsertion(c.phrase, c.start);
        EXPECT_EQ(plan.text, c.text) << "case " << (&c - cases);
        EXPECT_EQ(plan.caret, c.caret) << "case " << (&c - cases);
    }
}

class CBUTTONLOG : public IPhraseButtons {
public:
    void SetGroupButton(int position, bool enabled, const std::u16string& toolTip) override {
        calls.push_back({position, enabled, toolTip});
    }
    struct Call {
        int position;
        bool enabled;
        std::u16string toolTip;
        bool operator==(const Call& o) const {
            return position == o.position && enabled == o.enabled && toolTip == o.toolTip;
        }
    };
    std::vector<Call> calls;
};

// Groups "g1".."gN", each with one phrase; the odd ones limited to the ghost "x".
void LoadGroups(int count) {
    FreePhrases();
    std::string bytes;
    for (int i = 1; i <= count; ++i) {
        std::u16string name = u"g" + std::u16string(1, static_cast<char16_t>(u'0' + i / 10)) +
                              std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
        bytes += PhraseFileBytes({i % 2 ? name + u"\tx" : name, u"\t\tlabel\ttext"});
    }
    ASSERT_EQ(ReadPhraseBytes(bytes), kPhraseFileOk);
}

TEST(PhrasePopupPlan, NoActiveGroup) {
    for (bool loaded : {false, true}) {
        FreePhrases();
        if (loaded) {
            LoadGroups(1);  // g01, limited to "x"
            ASSERT_EQ(ActivatePhrases(u""), 0);
        }
        CBUTTONLOG buttons;
        auto items = PlanPhrasePopup(buttons);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].command, 49990);
        EXPECT_EQ(items[0].text, u"定型句はありません");
        EXPECT_TRUE(items[0].grayed);
        ASSERT_EQ(buttons.calls.size(), 6u);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(buttons.calls[i], (CBUTTONLOG::Call{i, false, u""}));
    }
    FreePhrases();
}

TEST(PhrasePopupPlan, SevenActiveGroupsGiveSevenItemsAndSixButtons) {
    LoadGroups(14);  // g02, g04, .. g14 active without a ghost: seven
    ASSERT_EQ(ActivatePhrases(u""), 7);
    CBUTTONLOG buttons;
    auto items = PlanPhrasePopup(buttons);
    ASSERT_EQ(items.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(items[i].command, 49990 + i);
        EXPECT_EQ(items[i].text, PhraseGroups()[2 * i + 1].name);
        EXPECT_FALSE(items[i].grayed);
    }
    ASSERT_EQ(buttons.calls.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(buttons.calls[i], (CBUTTONLOG::Call{i, true, PhraseGroups()[2 * i + 1].name}));
    FreePhrases();
}

TEST(PhrasePopupPlan, AtMostTenItems) {
    LoadGroups(12);
    ASSERT_EQ(ActivatePhrases(u"x"), 12);
    CBUTTONLOG buttons;
    auto items = PlanPhrasePopup(buttons);
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items.back().command, 49999);
    EXPECT_EQ(items.back().text, u"g10");
    EXPECT_EQ(buttons.calls.size(), 6u);
    EXPECT_EQ(buttons.calls.back(), (CBUTTONLOG::Call{5, true, u"g06"}));

    // Fewer active groups later: the buttons past them are disabled and lose their text.
    ActivatePhrases(u"");
    buttons.calls.clear();
    items = PlanPhrasePopup(buttons);
    ASSERT_EQ(items.size(), 6u);
    ActivatePhrases(u"y");
    buttons.calls.clear();
    items = PlanPhrasePopup(buttons);
    ASSERT_EQ(items.size(), 6u);
    LoadGroups(3);
    ActivatePhrases(u"");  // g02 only
    buttons.calls.clear();
    items = PlanPhrasePopup(buttons);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, u"g02");
    std::vector<CBUTTONLOG::Call> expected{{0, true, u"g02"}, {1, false, u""}, {2, false, u""},
                                           {3, false, u""},   {4, false, u""}, {5, false, u""}};
    EXPECT_EQ(buttons.calls, expected);
    FreePhrases();
}

}  // namespace
