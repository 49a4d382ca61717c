// What the log panel decides without its window: cell texts, the column and view tables, the
// layout, the detail delay, and the row index behind the list.
#include "client/log/log_panel_view.h"

#include <algorithm>
#include <vector>

#include "client/log/log_row_index.h"
#include "common/ui/list_logic.h"
#include "tests/log/log_test_support.h"

namespace {

// Adds nothing to LogTest, which empties the log and the rules before and after each test. The
// tests free none of the entries they create.
class LogPanelViewTest : public LogTest {};

// The date column alone depends on the last argument. With false it drops the nine characters of
// "YY/MM/DD " and shows the rest, so "07/03/04 05:06:07" becomes "05:06:07".
TEST_F(LogPanelViewTest, CellsShowTheEntrysTextsAndTheTimeOnlyUnlessTheWholeDateIsAsked) {
    CLOGENTRY* e = LogEntry_New(u"07/03/04 05:06:07", u"チャンネル", u"さくら", u"12", u"3", u"\\h\\e", u"m", 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(LogPanel_CellText(*e, kLogColumnDate, false), u"05:06:07");
    EXPECT_EQ(LogPanel_CellText(*e, kLogColumnDate, true), u"07/03/04 05:06:07");
    EXPECT_EQ(LogPanel_CellText(*e, kLogColumnChannel, false), u"チャンネル");
    EXPECT_EQ(LogPanel_CellText(*e, kLogColumnGhost, false), u"さくら");
    EXPECT_EQ(LogPanel_CellText(*e, kLogColumnVotes, false), u"12");
    EXPECT_EQ(LogPanel_CellText(*e, kLogColumnAgrees, false), u"3");
    EXPECT_EQ(LogPanel_CellText(*e, kLogColumnScript, false), u"\\h\\e");
    EXPECT_EQ(LogPanel_CellText(*e, 6, false), u"");
    // A date shorter than "YY/MM/DD " and a time (a hand-made file) shows nothing as time.
    CLOGENTRY* shortDate = LogEntry_New(u"07/03/04", nullptr, nullptr, nullptr, nullptr, u"s", nullptr, 0);
    EXPECT_EQ(LogPanel_CellText(*shortDate, kLogColumnDate, false), u"");
    CLOGENTRY* noDate = LogEntry_New(nullptr, nullptr, nullptr, nullptr, nullptr, u"s", nullptr, 0);
    EXPECT_EQ(LogPanel_CellText(*noDate, kLogColumnDate, false), u"");
    CLOGENTRY* tenth = LogEntry_New(u"07/03/04 x", nullptr, nullptr, nullptr, nullptr, u"s", nullptr, 0);
    EXPECT_EQ(LogPanel_CellText(*tenth, kLogColumnDate, false), u"x") << "from the tenth character";
}

TEST_F(LogPanelViewTest, TheScriptColumnTakesWhatTheOtherColumnsOfAViewSetLeave) {
    // 225 pixels, less 55 for each column shown at 55 and 55 for the two counts together.
    for (const LogViewSet& set : kLogViewSets) {
        // A set that shows the date at 55 and both counts at 27 leaves 225 - 55 - 55 = 115 for the
        // script. The counts add up to 54 but are charged as 55. A column of another width takes
        // nothing off here.
        int script = 225;
        for (int c = 0; c < kLogColumnScript; ++c) script -= set.widths[c] == 55 ? 55 : 0;
        if (set.widths[kLogColumnVotes] == 27 && set.widths[kLogColumnAgrees] == 27) script -= 55;
        EXPECT_EQ(set.widths[kLogColumnScript], script) << Utf8(set.text);
    }
    EXPECT_EQ(kLogColumns[kLogColumnDate].sortKind, LVSK_TEXT | LVSK_DESCFIRST);
    EXPECT_EQ(kLogColumns[kLogColumnVotes].sortKind, LVSK_NUMBER | LVSK_DESCFIRST);
    EXPECT_EQ(kLogColumns[kLogColumnScript].sortKind, LVSK_TEXT);
}

// The list begins at 22 and is as high as the border says; the detail box begins at border + 23
// and ends one pixel above the bottom. Height 294 with border 122 gives 122 + 23 = 145 and 294 -
// 145 - 1 = 148.
TEST_F(LogPanelViewTest, TheLayoutFollowsTheBorderOrHalfThePanel) {
    struct Case {
        int height, border, listHeight, detailTop, detailHeight;
    };
    // The border -1 asks for half the panel, rounded down: 295 gives 147. The border -7 counts as
    // 0. A border too low for the panel is kept, and the detail height stops at 0, where 294 - 303
    // - 1 would be -10.
    for (const Case& c : {Case{294, 122, 122, 145, 148}, Case{294, -1, 147, 170, 123}, Case{295, -1, 147, 170, 124},
                          Case{294, 0, 0, 23, 270}, Case{294, 280, 280, 303, 0}, Case{100, 400, 400, 423, 0},
                          Case{294, -7, 0, 23, 270}}) {
        const LogPanelLayout l = LogPanel_Layout(c.height, c.border);
        EXPECT_EQ(l.list.y, 22);
        EXPECT_EQ(l.list.height, c.listHeight) << c.border;
        EXPECT_EQ(l.detail.y, c.detailTop) << c.border;
        EXPECT_EQ(l.detail.height, c.detailHeight) << c.border;
        EXPECT_EQ(l.list.width, 240);
        EXPECT_EQ(l.detail.width, 240);
    }
    const LogPanelLayout l = LogPanel_Layout(294, 122);
    EXPECT_EQ(l.tabBox.x, 0);
    EXPECT_EQ(l.tabBox.width, 119);
    EXPECT_EQ(l.viewBox.x, 120);
    EXPECT_EQ(l.viewBox.width, 120);
    EXPECT_EQ(l.tabBox.height, 240);
}

// A panel larger than designed: the boxes share the extra width, the list and the pane share
// the extra height as the border shares the designed one; at 144 dots per inch every designed
// length is 1.5 times as long.
TEST_F(LogPanelViewTest, TheLayoutStretchesWithThePanelAndScalesWithTheScreen) {
    struct Case {
        int width, height, designedHeight, dpi, border;
        LogPanelRect tabBox, viewBox, list, detail;
    };
    const Case cases[] = {
        // The designed panel (268 high under a 26-pixel menu bar): the design's places.
        {240, 268, 268, 96, 122, {0, 1, 119, 240}, {120, 1, 120, 240}, {0, 22, 240, 122}, {0, 145, 240, 122}},
        // Wider only: the list and the pane take all of the width, the boxes half each.
        {801, 268, 268, 96, 122, {0, 1, 399, 240}, {400, 1, 401, 240}, {0, 22, 801, 122}, {0, 145, 801, 122}},
        // Taller: 122 of the designed 244 shared: half of the 544 now.
        {240, 568, 268, 96, 122, {0, 1, 119, 240}, {120, 1, 120, 240}, {0, 22, 240, 272}, {0, 295, 240, 272}},
        // Narrower and lower than designed: the design's places, the pane cut.
        {200, 200, 268, 96, 122, {0, 1, 119, 240}, {120, 1, 120, 240}, {0, 22, 240, 122}, {0, 145, 240, 54}},
        // Half the panel (-1) stays half whatever the size.
        {240, 568, 268, 96, -1, {0, 1, 119, 240}, {120, 1, 120, 240}, {0, 22, 240, 284}, {0, 307, 240, 260}},
        // 144 dots per inch, the designed size there: 1.5 times.
        {360, 402, 402, 144, 122, {0, 2, 179, 360}, {180, 2, 180, 360}, {0, 33, 360, 183}, {0, 35 + 183, 360, 183}},
        // Without a designed height the panel's own height is the designed one.
        {240, 568, 0, 96, 122, {0, 1, 119, 240}, {120, 1, 120, 240}, {0, 22, 240, 122}, {0, 145, 240, 422}},
    };
    auto same = [](const LogPanelRect& a, const LogPanelRect& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    for (const Case& c : cases) {
        LogPanelFrame frame;
        frame.width = c.width;
        frame.height = c.height;
        frame.designedHeight = c.designedHeight;
        frame.dpi = c.dpi;
        const LogPanelLayout l = LogPanel_Layout(frame, c.border);
        const std::string at =
            std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.dpi);
        EXPECT_TRUE(same(l.tabBox, c.tabBox)) << at << " tab box " << l.tabBox.x << "," << l.tabBox.width;
        EXPECT_TRUE(same(l.viewBox, c.viewBox)) << at << " view box " << l.viewBox.x << "," << l.viewBox.width;
        EXPECT_TRUE(same(l.list, c.list)) << at << " list " << l.list.y << "," << l.list.width << "," << l.list.height;
        EXPECT_TRUE(same(l.detail, c.detail))
            << at << " pane " << l.detail.y << "," << l.detail.width << "," << l.detail.height;
    }
}

TEST_F(LogPanelViewTest, TheColumnsKeepTheirWidthsAndTheScriptColumnTakesTheRest) {
    // Set 0: 55, 0, 55, 0, 0, 115.
    EXPECT_EQ(LogPanel_ColumnWidth(0, kLogColumnDate, 240, 96), 55);
    EXPECT_EQ(LogPanel_ColumnWidth(0, kLogColumnDate, 800, 96), 55);
    EXPECT_EQ(LogPanel_ColumnWidth(0, kLogColumnChannel, 800, 96), 0) << "a hidden column stays hidden";
    EXPECT_EQ(LogPanel_ColumnWidth(0, kLogColumnScript, 240, 96), 115);
    EXPECT_EQ(LogPanel_ColumnWidth(0, kLogColumnScript, 800, 96), 675);
    EXPECT_EQ(LogPanel_ColumnWidth(0, kLogColumnScript, 200, 96), 115) << "never below the design";
    EXPECT_EQ(LogPanel_ColumnWidth(2, kLogColumnVotes, 800, 144), 41);
    EXPECT_EQ(LogPanel_ColumnWidth(5, kLogColumnScript, 360, 144), 338);
    EXPECT_EQ(LogPanel_ColumnWidth(5, kLogColumnScript, 560, 144), 538);
    EXPECT_EQ(LogPanel_ColumnWidth(6, kLogColumnScript, 800, 96), 0);
}

// Start sets a deadline 100 ms ahead and answers whether the timer has to be started. Tick answers
// true once, when the deadline is reached, and ends the delay, so changes in quick succession cost
// one refresh.
TEST_F(LogPanelViewTest, TheDetailDelayRefreshesOnceAtTheFirstTickAHundredMillisecondsAfterTheLastChange) {
    // Ticks every 30 ms from a start near the wrap of the tick count.
    for (std::uint32_t start : {1000u, 0xFFFFFFF0u}) {
        // The second start lies 16 below the wrap, so start + 30 is 14. A direct comparison of
        // tick counts fails there; a difference does not.
        CDETAILDELAY delay;
        EXPECT_TRUE(delay.Start(start)) << "the timer starts";
        EXPECT_FALSE(delay.Tick(start + 30));
        EXPECT_FALSE(delay.Start(start + 50)) << "already running: only the deadline moves";
        std::vector<std::uint32_t> refreshes;
        // For the second start both bounds have already wrapped, to 44 and 284, so the plain
        // comparison still works. The second Start moved the deadline to 150, which the ticks at
        // 60, 90 and 120 do not reach.
        for (std::uint32_t t = start + 60; t <= start + 300; t += 30) {
            if (delay.Tick(t)) refreshes.push_back(t - start);
        }
        EXPECT_EQ(refreshes, (std::vector<std::uint32_t>{150})) << "one refresh, at the first tick at 150 or later";
        EXPECT_FALSE(delay.Running());
        EXPECT_TRUE(delay.Start(start + 400)) << "a new change starts the timer again";
    }
    CDETAILDELAY idle;
    EXPECT_FALSE(idle.Tick(5000)) << "a stray tick refreshes nothing";
}

// CLOGROWINDEX answers in two directions that must agree: At gives the entry of a row, Find the
// row of an entry, or -1 when no row has it. Insert shifts the rows below, and their answers from
// Find with them.
TEST_F(LogPanelViewTest, TheRowIndexFindsRowsAsTheyComeAndGo) {
    std::vector<CLOGENTRY*> e;
    for (int i = 0; i < 6; ++i)
        e.push_back(LogEntry_New(nullptr, nullptr, nullptr, nullptr, nullptr, u"s", nullptr, 0));
    CLOGROWINDEX rows;
    rows.Assign({e[2], e[1], e[0]});
    EXPECT_EQ(rows.Count(), 3);
    EXPECT_EQ(rows.At(0), e[2]);
    EXPECT_EQ(rows.Find(e[0]), 2);
    rows.Insert(0, e[3]);  // the usual: a new bottle at the top
    EXPECT_EQ(rows.Find(e[3]), 0);
    EXPECT_EQ(rows.Find(e[0]), 3);
    rows.Insert(2, e[4]);
    std::vector<CLOGENTRY*> order;
    for (int r = 0; r < rows.Count(); ++r) order.push_back(rows.At(r));
    EXPECT_EQ(order, (std::vector<CLOGENTRY*>{e[3], e[2], e[4], e[1], e[0]}));
    for (int r = 0; r < rows.Count(); ++r) EXPECT_EQ(rows.Find(rows.At(r)), r);
    rows.Insert(99, e[5]);
    EXPECT_EQ(rows.Find(e[5]), 5) << "out of range: at the end";
    // Overwriting: a row may briefly show an entry that another row shows too.
    rows.Set(0, e[1]);
    // e[1] now stands in rows 0 and 3, and Find answers with the row written last. e[3] was
    // overwritten and is gone.
    EXPECT_EQ(rows.Find(e[1]), 0);
    EXPECT_EQ(rows.Find(e[3]), -1);
    // Row 3 gives up e[1], but Find already answers row 0 for it. Dropping the entry here would
    // lose a row that still shows it.
    rows.Set(3, e[0]);
    EXPECT_EQ(rows.Find(e[1]), 0) << "the row set last keeps the entry";
    rows.Set(9, e[2]);
    EXPECT_EQ(rows.At(9), nullptr);
    rows.Clear();
    EXPECT_EQ(rows.Count(), 0);
    EXPECT_EQ(rows.Find(e[0]), -1);
}

// Many rows coming and going, the index's table growing and losing entries on the way: every
// entry is found at its row, and one that no row shows any more is not found.
TEST_F(LogPanelViewTest, TheRowIndexKeepsFindingRowsThroughManyChanges) {
    std::vector<CLOGENTRY*> pool;
    for (int i = 0; i < 3000; ++i)
        pool.push_back(LogEntry_New(nullptr, nullptr, nullptr, nullptr, nullptr, u"s", nullptr, 0));
    CLOGROWINDEX rows;
    std::vector<CLOGENTRY*> model;  // the rows, top first
    std::size_t next = 0;
    unsigned seed = 12345;
    auto random = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 2500 && next < pool.size(); ++step) {
        const unsigned what = random(10);
        if (what < 6 || model.empty()) {  // a new row, mostly at the top
            const int row = what < 4 ? 0 : static_cast<int>(random(static_cast<unsigned>(model.size()) + 1));
            rows.Insert(row, pool[next]);
            model.insert(model.begin() + row, pool[next++]);
        } else if (what < 9) {  // a row shows another entry
            const int row = static_cast<int>(random(static_cast<unsigned>(model.size())));
            rows.Set(row, pool[next]);
            model[static_cast<std::size_t>(row)] = pool[next++];
        } else if (step % 500 == 0) {  // shown again from scratch
            rows.Assign(model);
        }
    }
    ASSERT_EQ(rows.Count(), static_cast<int>(model.size()));
    for (std::size_t i = 0; i < next; ++i) {
        const auto at = std::find(model.begin(), model.end(), pool[i]);
        const int expected = at == model.end() ? -1 : static_cast<int>(at - model.begin());
        ASSERT_EQ(rows.Find(pool[i]), expected) << "entry " << i;
        if (expected >= 0) {
            ASSERT_EQ(rows.At(expected), pool[i]);
        }
    }
    EXPECT_EQ(rows.Find(pool.back()), -1) << "never shown";
    EXPECT_EQ(rows.Find(nullptr), -1);
}

// The breaks of a detail text: offsets of the CR LF pairs that were put in, and the lengths
// of the lines between line breaks of any kind.
std::vector<std::size_t> LineLengths(const std::u16string& text) {
    std::vector<std::size_t> lengths;
    std::size_t start = 0;
    // Runs one step past the last unit so that the text after the final break counts as a line: an
    // empty text gives one line of length 0, and "ab\r\n" gives 2 and 0.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\n') {
            std::size_t end = i > start && text[i - 1] == u'\r' ? i - 1 : i;
            lengths.push_back(end - start);
            start = i + 1;
        }
    }
    return lengths;
}

// LogPanel_DetailText puts CR LF pairs into a long script and reports their offsets;
// LogPanel_DetailOriginal takes those pairs out again. The script's own breaks are not reported
// and must survive.
TEST_F(LogPanelViewTest, TheDetailTextWrapsToTheWidthAndGivesTheScriptBackWhole) {
    // Narrow characters 6 pixels, wide ones 12, pairs 14, in a line of 100 pixels.
    auto width = [](char32_t c) { return c >= 0x10000 ? 14 : c >= 0x3000 ? 12 : 6; };
    constexpr int kLine = 100;
    std::u16string pairs;  // a surrogate pair across every possible cut
    while (pairs.size() < 1000) pairs += u"a\U0001F600";
    std::u16string ownBreaks;
    for (int i = 0; i < 6; ++i) ownBreaks += std::u16string(10, u'x') + u"\r\n";
    const struct {
        const char* name;
        std::u16string script;
        // Zero leaves the count unchecked. Six breaks give seven lines, as the empty text after
        // the last one counts. In the kana case the first line holds 7 x 6 + 4 x 12 = 90 pixels,
        // and the next kana would make 102.
        std::size_t lines;  // of the text shown, the script's own breaks included
    } cases[] = {
        {"empty", u"", 1},
        {"fits", std::u16string(16, u'x'), 1},  // 96 pixels
        {"one past", std::u16string(17, u'x'), 2},
        {"wide", std::u16string(9, u'あ'), 2},  // 8 fit in 100
        {"tags and kana", u"\\h\\s[0]こんにちは\\n\\u\\s[10]やあ\\e", 3},
        {"surrogate pairs", pairs, 0},
        {"its own line breaks, short lines", ownBreaks, 7},
        {"100,000 units", std::u16string(100000, u'あ'), 12500},
        {"zero widths: at most kDetailLineUnits a line", std::u16string(1000, u'\u200B'), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::size_t> inserted;
        // The first letter of the name picks the width function: a case named with "z" gets zero
        // for every character, and the checks below branch on the same letter.
        const std::u16string text = LogPanel_DetailText(
            c.script, kLine, c.name[0] == 'z' ? [](char32_t) { return 0; } : std::function<int(char32_t)>(width),
            &inserted);
        EXPECT_EQ(text.size(), c.script.size() + 2 * inserted.size());
        const std::vector<std::size_t> lengths = LineLengths(text);
        if (c.lines) {
            EXPECT_EQ(lengths.size(), c.lines);
        }
        for (std::size_t at : inserted) {
            ASSERT_LT(at + 1, text.size());
            EXPECT_EQ(text.substr(at, 2), u"\r\n");
            EXPECT_FALSE(at > 0 && text[at - 1] >= 0xD800 && text[at - 1] <= 0xDBFF) << "inside a pair at " << at;
        }
        // Every line fits, and none could have taken the next character.
        std::size_t start = 0;
        // Measures from one inserted break to the next. A script's own breaks would be measured as
        // characters, but the case that has them needs no inserted ones.
        for (std::size_t at : inserted) {
            int pixels = 0;
            std::u16string_view line(text.data() + start, at - start);
            for (std::size_t i = 0; i < line.size(); ++i) {
                const bool pair = line[i] >= 0xD800 && line[i] <= 0xDBFF;
                pixels += pair ? 14 : width(line[i]);
                if (pair) ++i;
            }
            if (c.name[0] != 'z') {
                EXPECT_LE(pixels, kLine);
                const char16_t next = text[at + 2];
                // In "one past" the line has 16 x 6 = 96 pixels, and the next character would make
                // 102.
                EXPECT_GT(pixels + (next >= 0xD800 && next <= 0xDBFF ? 14 : width(next)), kLine);
            } else {
                EXPECT_EQ(line.size(), kDetailLineUnits);
            }
            start = at + 2;
        }
        // The whole text, and pieces of it, copy as the script's own text.
        EXPECT_EQ(LogPanel_DetailOriginal(text, inserted, 0, text.size()), c.script);
        if (!inserted.empty()) {
            // Up to the first break, offsets in the text and in the script agree, so the same
            // number serves both. Eight units around the break are six of the script's. In "one
            // past" the end, 21, lies beyond the 19 units of the text, and the copy stops there.
            const std::size_t at = inserted[0];
            EXPECT_EQ(LogPanel_DetailOriginal(text, inserted, at - 3, at + 5), c.script.substr(at - 3, 6))
                << "across a break";
            EXPECT_EQ(LogPanel_DetailOriginal(text, inserted, at + 1, at + 2), u"") << "half a break";
            EXPECT_EQ(LogPanel_DetailOriginal(text, inserted, at, text.size()), c.script.substr(at));
        }
    }
}

TEST_F(LogPanelViewTest, EntriesSortByTheWholeDateInTheDateColumnAndByTextElsewhere) {
    // nextDay has the earliest time but the latest date, so it comes first in descending order
    // only when the whole date is compared and not the time in the cell.
    CLOGENTRY* noon = LogEntry_New(u"07/01/01 12:00:00", u"b", nullptr, u"5", nullptr, u"昼", nullptr, 0);
    CLOGENTRY* nextDay = LogEntry_New(u"07/01/02 01:00:00", u"a", nullptr, u"10", nullptr, u"翌日", nullptr, 0);
    CLOGENTRY* night = LogEntry_New(u"07/01/01 23:00:00", u"c", nullptr, u"9", nullptr, u"夜", nullptr, 0);
    CLOGENTRY* sameTime = LogEntry_New(u"07/01/01 23:00:00", u"c", nullptr, u"9", nullptr, u"夜2", nullptr, 0);
    using V = std::vector<CLOGENTRY*>;
    const struct {
        std::uint32_t word;
        V expected;
    } cases[] = {
        {kLogColumnDate | LVSK_TEXT | LVSK_DESC, {nextDay, sameTime, night, noon}},  // ties keep their order
        {kLogColumnDate | LVSK_TEXT | LVSK_ASC, {noon, sameTime, night, nextDay}},
        {kLogColumnChannel | LVSK_TEXT | LVSK_ASC, {nextDay, noon, sameTime, night}},
        {kLogColumnVotes | LVSK_NUMBER | LVSK_DESC, {nextDay, sameTime, night, noon}},
        {kLogColumnVotes | LVSK_TEXT | LVSK_ASC, {nextDay, noon, sameTime, night}},  // "10" < "5" as text
        {kLogColumnDate | LVSK_TEXT, {sameTime, night, nextDay, noon}},              // no direction: as they are
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, since the entries are sorted in place. sameTime stands
        // before night, so a sort that is not stable would show in the ties.
        V entries{sameTime, night, nextDay, noon};  // newest first
        LogPanel_SortEntries(c.word, entries);
        EXPECT_EQ(entries, c.expected) << std::hex << c.word;
    }
}

// A tab in the reverse of its order (a download sent newest first) comes out as the stable
// sort gives it, ties in the log's order, whatever the direction and the mix of ties.
TEST_F(LogPanelViewTest, ATabInReverseOrderSortsAsTheStableSortDoes) {
    const char16_t* dates[] = {u"07/01/01 10:00:00", u"07/01/01 11:00:00", u"07/01/01 11:00:00", u"07/01/01 12:00:00",
                               u"07/01/01 12:00:00", u"07/01/01 12:00:00", u"07/01/02 00:00:00"};
    using V = std::vector<CLOGENTRY*>;
    V ascending;  // oldest date first, a new entry each
    for (const char16_t* d : dates)
        ascending.push_back(LogEntry_New(d, u"c", nullptr, nullptr, nullptr, u"s", nullptr, 0));
    const V descending(ascending.rbegin(), ascending.rend());
    for (const std::uint32_t word : {kLogColumnDate | LVSK_TEXT | LVSK_DESC, kLogColumnDate | LVSK_TEXT | LVSK_ASC}) {
        for (const V& given : {ascending, descending}) {
            V expected = given;
            std::stable_sort(expected.begin(), expected.end(), [word](const CLOGENTRY* a, const CLOGENTRY* b) {
                return LogPanel_CompareEntries(word, *a, *b) < 0;
            });
            V entries = given;
            LogPanel_SortEntries(word, entries);
            EXPECT_EQ(entries, expected) << std::hex << word << (given == ascending ? " ascending" : " descending");
        }
    }
}

}  // namespace
