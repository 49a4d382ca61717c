// What the log panel decides without its window: cell texts, the column and view tables, the
// layout, the detail delay, and the row index behind the list.
#include "client/log/log_panel_view.h"

#include <vector>

#include "client/log/log_row_index.h"
#include "common/ui/list_logic.h"
#include "tests/log/log_test_support.h"

namespace {

class LogPanelViewTest : public LogTest {};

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
        int script = 225;
        for (int c = 0; c < kLogColumnScript; ++c) script -= set.widths[c] == 55 ? 55 : 0;
        if (set.widths[kLogColumnVotes] == 27 && set.widths[kLogColumnAgrees] == 27) script -= 55;
        EXPECT_EQ(set.widths[kLogColumnScript], script) << Utf8(set.text);
    }
    EXPECT_EQ(kLogColumns[kLogColumnDate].sortKind, LVSK_TEXT | LVSK_DESCFIRST);
    EXPECT_EQ(kLogColumns[kLogColumnVotes].sortKind, LVSK_NUMBER | LVSK_DESCFIRST);
    EXPECT_EQ(kLogColumns[kLogColumnScript].sortKind, LVSK_TEXT);
}

TEST_F(LogPanelViewTest, TheLayoutFollowsTheBorderOrHalfThePanel) {
    struct Case {
        int height, border, listHeight, detailTop, detailHeight;
    };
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

TEST_F(LogPanelViewTest, TheDetailDelayRefreshesOnceAtTheFirstTickAHundredMillisecondsAfterTheLastChange) {
    // Ticks every 30 ms from a start near the wrap of the tick count.
    for (std::uint32_t start : {1000u, 0xFFFFFFF0u}) {
        CDETAILDELAY delay;
        EXPECT_TRUE(delay.Start(start)) << "the timer starts";
        EXPECT_FALSE(delay.Tick(start + 30));
        EXPECT_FALSE(delay.Start(start + 50)) << "already running: only the deadline moves";
        std::vector<std::uint32_t> refreshes;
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

TEST_F(LogPanelViewTest, TheRowIndexFindsRowsAsTheyComeAndGo) {
    std::vector<CLOGENTRY*> e;
    for (int i = 0; i < 6; ++i) e.push_back(LogEntry_New(nullptr, nullptr, nullptr, nullptr, nullptr, u"s", nullptr, 0));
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
    EXPECT_EQ(rows.Find(e[1]), 0);
    EXPECT_EQ(rows.Find(e[3]), -1);
    rows.Set(3, e[0]);
    EXPECT_EQ(rows.Find(e[1]), 0) << "the row set last keeps the entry";
    rows.Set(9, e[2]);
    EXPECT_EQ(rows.At(9), nullptr);
    rows.Clear();
    EXPECT_EQ(rows.Count(), 0);
    EXPECT_EQ(rows.Find(e[0]), -1);
}

}  // namespace
