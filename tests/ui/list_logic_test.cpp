// The list's decisions without a control: sort words on column clicks, the row comparison,
// and the selected row while rows come and go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ui/list_logic.h"

namespace {

std::uint32_t Direction(std::uint32_t word) { return word & LVSK_DIRECTIONS; }

TEST(ListSortState, ClicksFollowTheFirstDirectionThenReverse) {
    CLISTSORTSTATE sort(6);
    sort.SetSortKind(0, LVSK_TEXT | LVSK_DESCFIRST);
    sort.SetSortKind(1, LVSK_TEXT);
    sort.SetSortKind(3, LVSK_NUMBER | LVSK_DESCFIRST);
    EXPECT_EQ(sort.ColumnWord(0), 0u | LVSK_TEXT | LVSK_DESCFIRST | LVSK_ASC);

    struct Step {
        int column;
        std::uint32_t direction;  // 0: the click is ignored
    };
    const std::vector<Step> steps = {
        {0, LVSK_DESC}, {0, LVSK_ASC},  {0, LVSK_DESC},  // descending first, then it flips
        {1, LVSK_ASC},  {1, LVSK_DESC},                  // an ordinary column starts ascending
        {0, LVSK_DESC},                                  // back on column 0: its first direction again
        {2, 0},         {6, 0},         {-1, 0},         // no kind set, out of range
        {3, LVSK_DESC}, {1, LVSK_ASC},  {3, LVSK_DESC},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::uint32_t before = sort.Current();
        std::uint32_t word = sort.Click(steps[i].column);
        if (!steps[i].direction) {
            EXPECT_EQ(word, 0u) << "step " << i;
            EXPECT_EQ(sort.Current(), before) << "an ignored click changes nothing, step " << i;
            continue;
        }
        EXPECT_EQ(CLISTSORTSTATE::ColumnOf(word), steps[i].column) << "step " << i;
        EXPECT_EQ(Direction(word), steps[i].direction) << "step " << i;
        EXPECT_EQ(sort.Current(), word);
        EXPECT_EQ(sort.ColumnWord(steps[i].column), word);
    }
}

TEST(ListSortState, RestoreSortsInTheWordsDirectionOrTheColumnsFirst) {
    CLISTSORTSTATE sort(6);
    sort.SetSortKind(0, LVSK_TEXT | LVSK_DESCFIRST);
    sort.SetSortKind(1, LVSK_TEXT);
    // A new tab's word: column 0, text, descending first, no direction.
    std::uint32_t word = sort.Restore(0x000C0000);
    EXPECT_EQ(Direction(word), LVSK_DESC);
    EXPECT_EQ(sort.Current(), word);
    EXPECT_EQ(Direction(sort.Click(0)), LVSK_ASC) << "the first click reverses what the list shows";

    EXPECT_EQ(Direction(sort.Restore(1 | LVSK_TEXT | LVSK_DESC)), LVSK_DESC);
    EXPECT_EQ(Direction(sort.Click(1)), LVSK_ASC);
}

TEST(ListCompareRows, TextNumbersDataAndDirections) {
    struct Case {
        std::uint32_t word;
        std::u16string a, b;
        std::uintptr_t dataA, dataB;
        int expected;  // sign
    };
    const std::u16string longA = std::u16string(63, u'x') + u"a";
    const std::u16string longB = std::u16string(63, u'x') + u"b";
    const std::vector<Case> cases = {
        {LVSK_NUMBER | LVSK_ASC, u"9", u"10", 0, 0, -1},  // 9 before 10 as numbers
        {LVSK_NUMBER | LVSK_DESC, u"9", u"10", 0, 0, 1},
        {LVSK_TEXT | LVSK_ASC, u"10", u"9", 0, 0, -1},  // "10" before "9" as text
        {LVSK_TEXT | LVSK_DESC, u"10", u"9", 0, 0, 1},
        {LVSK_NUMBER | LVSK_ASC, u"007", u"7", 0, 0, 0},  // equal numbers compare equal
        {LVSK_NUMBER | LVSK_ASC, u"", u"0", 0, 0, 0},
        {LVSK_NUMBER | LVSK_ASC, u"12abc", u"3", 0, 0, 1},
        {LVSK_NUMBER | LVSK_ASC, u"99999999999999999999999", u"1", 0, 0, 1},  // saturates
        {LVSK_TEXT | LVSK_ASC, u"あ", u"ア", 0, 0, -1},                       // code units
        {LVSK_TEXT | LVSK_ASC, u"26/12/24 23:59:59", u"26/12/25 00:00:00", 0, 0, -1},
        {LVSK_TEXT | LVSK_ASC, longA, longB, 0, 0, 0},  // only 63 characters are read
        {LVSK_DATA | LVSK_DESC, u"b", u"a", 1, 2, -1},  // data: ascending whatever the direction
        {LVSK_DATA, u"", u"", 5, 2, 1},
        {LVSK_TEXT, u"a", u"b", 0, 0, 0},  // no direction
        {LVSK_ASC, u"a", u"b", 0, 0, 0},   // no kind
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        int got = ListCompareRows(c.word, c.a, c.b, c.dataA, c.dataB);
        EXPECT_EQ((got > 0) - (got < 0), c.expected) << "case " << i;
    }
}

TEST(ListSelection, FollowsInsertionsDeletionsAndNotifications) {
    CLISTSELECTION sel;
    EXPECT_EQ(sel.Selected(), -1);
    sel.Inserted(0);
    EXPECT_EQ(sel.Selected(), -1) << "no selection stays none";

    sel.Set(2);  // rows 0..4
    sel.Inserted(3);
    EXPECT_EQ(sel.Selected(), 2) << "a row below the selection";
    sel.Inserted(2);
    EXPECT_EQ(sel.Selected(), 3) << "a row at the selection pushes it down";
    sel.Inserted(0);
    EXPECT_EQ(sel.Selected(), 4);

    // Rows 0..6 now; delete above, below, then the selected row itself.
    EXPECT_EQ(sel.Deleted(0, 6), -1);
    EXPECT_EQ(sel.Selected(), 3);
    EXPECT_EQ(sel.Deleted(5, 5), -1);
    EXPECT_EQ(sel.Selected(), 3);
    EXPECT_EQ(sel.Deleted(3, 4), 3) << "the row that moves into its place becomes selected";
    EXPECT_EQ(sel.Selected(), 3);
    EXPECT_EQ(sel.Deleted(3, 3), -1) << "the last row had nothing to take its place";
    EXPECT_EQ(sel.Selected(), -1);

    sel.ItemChanged(1, true, false);
    EXPECT_EQ(sel.Selected(), 1);
    sel.ItemChanged(2, false, false);
    EXPECT_EQ(sel.Selected(), 1) << "another row's focus change";
    sel.ItemChanged(1, false, true);
    EXPECT_EQ(sel.Selected(), -1);
}

}  // namespace
