// The unread bottles: which bottles of the intake count as unread (live ones only, not those of
// the history going in again, downloads, files or echoes), when a row on screen becomes seen,
// and the texts of the notification icon.
#include "client/log/unread_bottles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/log/log_entry.h"
#include "client/log/log_intake.h"
#include "client/log/log_panel_model.h"
#include "tests/log/log_test_support.h"

namespace {

class CRECORDEDARRIVALS : public ILOGARRIVALS {
public:
    void BottleArrived(CLOGENTRY& entry) override {
        // Told before the routing: the entry is in no tab yet, so its first row is drawn unread.
        routedBefore.push_back(entry.tabs[0] != 0);
        entries.push_back(&entry);
    }
    std::vector<CLOGENTRY*> entries;
    std::vector<bool> routedBefore;
};

class UnreadIntakeTest : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        ActionFile_Parse(ActionFile_DefaultBytes());
        context.panel = &panel;
        context.arrivals = &arrivals;
    }
    void Take(const char16_t* kind, bool restoring = false) {
        context.restoring = restoring;
        LogIntake(&context, kind, u"27/01/03 12:00:00", u"雑談", u"さくら", u"0", u"0", u"\\h\\s[0]hi\\e",
                  u"0123456789abcdef");
        context.restoring = false;
    }
    CLOGPANELMODEL panel;
    CRECORDEDARRIVALS arrivals;
    LogIntakeContext context;
};

TEST_F(UnreadIntakeTest, OnlyLiveBottlesArriveAndBeforeTheirRouting) {
    Take(u"$broadcastMessage");
    ASSERT_EQ(arrivals.entries.size(), 1u);
    EXPECT_EQ(arrivals.entries[0], LogList_Newest());
    EXPECT_FALSE(arrivals.routedBefore[0]);
    EXPECT_NE(LogList_Newest()->tabs[0], 0u);  // and then routed as ever
    Take(u"$BROADCASTMESSAGE");                // the kind word in any case
    EXPECT_EQ(arrivals.entries.size(), 2u);
    for (const char16_t* kind : {u":DOWNLOAD", u":FILELOAD", u":LOCALECHO", u":SYSTEMNOTIFY", u"other"}) {
        Take(kind);
        EXPECT_EQ(arrivals.entries.size(), 2u) << "a bottle that is not live arrived";
    }
    Take(u"$broadcastMessage", /*restoring=*/true);  // back from the history at start
    EXPECT_EQ(arrivals.entries.size(), 2u);
    LogIntake(&context, u"$broadcastMessage", nullptr, u"雑談", u"さくら", u"0", u"0", nullptr, u"x");
    EXPECT_EQ(arrivals.entries.size(), 2u);  // no script, no entry: nothing arrived
}

TEST(UnreadBottles, ARowBecomesSeenAtItsSecondLookInARow) {
    CLOGENTRY a, b, c;
    CUNREADBOTTLES unread;
    unread.Arrived(&a);
    unread.Arrived(&b);
    unread.Arrived(nullptr);
    EXPECT_EQ(unread.Count(), 2u);
    EXPECT_TRUE(unread.Look({&a, &c}).empty());  // first look: still bold
    EXPECT_TRUE(unread.IsUnread(&a));
    const std::vector<const CLOGENTRY*> seen = unread.Look({&a, &b, &c});
    EXPECT_EQ(seen, std::vector<const CLOGENTRY*>{&a});
    EXPECT_FALSE(unread.IsUnread(&a));
    EXPECT_TRUE(unread.IsUnread(&b));  // on screen once only
    unread.LookAway();                 // the window went out of front in between
    EXPECT_TRUE(unread.Look({&b}).empty());
    EXPECT_TRUE(unread.Look({}).empty());  // scrolled off: the next look starts again
    EXPECT_TRUE(unread.Look({&b}).empty());
    EXPECT_EQ(unread.Look({&b}), std::vector<const CLOGENTRY*>{&b});
    EXPECT_EQ(unread.Count(), 0u);
    unread.Arrived(&c);  // a bottle seen before is not among them again unless it arrives
    EXPECT_TRUE(unread.IsUnread(&c));
}

TEST(UnreadBottles, TipNamesTheCount) {
    EXPECT_EQ(UnreadTipText(1), u"ドリフマ - 未読 1 件");
    EXPECT_EQ(UnreadTipText(12345), u"ドリフマ - 未読 12345 件");
    EXPECT_LT(UnreadTipText(static_cast<std::size_t>(-1)).size(), 128u);
}

TEST(UnreadBottles, FirstLineOfAScript) {
    struct Case {
        const char16_t* script;
        std::size_t limit;
        const char16_t* line;
    } cases[] = {
        {u"\\h\\s[0]こんにちは。\\n\\u\\s[10]よう。\\e", 255, u"こんにちは。"},
        {u"\\h\\s0hello\\w9 world\\e", 255, u"hello world"},
        {u"\\u\\s[10]a\\_w[500]b\\!open[x]c\\URL[http://x/][x]d\\e", 255, u"abcd"},
        {u"back\\\\slash\\nnext", 255, u"back\\slash"},
        {u"\\h\\s[0]line\r\nnext", 255, u"line"},
        {u"\\h\\s[0]abcdefgh\\e", 5, u"abcd…"},
        {u"\\h\\s[0]abcde\\e", 5, u"abcde"},
        {u"\\s[unclosed", 255, u""},
        {u"trailing\\", 255, u"trailing"},
        {u"", 255, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScriptFirstLine(c.script, c.limit), c.line) << "case " << (&c - cases);
    }
}

}  // namespace
