/*
 * Drives LogIntake with made-up calls and checks what it changes: the entries in the shared log
 * list, the tabs and rows of a panel model, and the sounds asked for. The fixture ties one context
 * to its own panel and to a sound player that just notes paths; the kind, texts, owner and append
 * flag of a call then decide the entry's flags, date and tab. Tests that need routing parse their
 * rules first, because rules act as an entry comes in. Later tests put a queue in the context,
 * which holds the calls until Run makes them in order, and finally a source that makes its calls
 * one by one from inside the queue.
 */
#include "client/log/log_intake.h"

#include <string>
#include <vector>

#include "client/log/log_intake_queue.h"
#include "client/log/log_panel_model.h"
#include "client/log/play_sound.h"
#include "common/util/sjis.h"
#include "tests/log/log_test_support.h"

namespace {

// Notes each path in the order asked for, so a test can tell both what was to sound and that
// nothing was.
class CFAKESOUND : public dm::IPlaySound {
public:
    std::vector<std::u16string> played;
    void Play(const std::u16string& path) override { played.push_back(path); }
};

class LogIntakeTest : public LogTest {
protected:
    // The base set-up runs first, then the context is pointed at this fixture's panel and sound.
    // The context keeps plain pointers, so a test that swaps one for a local object has to put it
    // back before that object goes.
    void SetUp() override {
        LogTest::SetUp();
        context.panel = &panel;
        context.sound = &sound;
    }
    void DefaultRules() { ActionFile_Parse(ActionFile_DefaultBytes()); }
    // The parser takes Shift-JIS bytes, so the rule text is converted first. In the rule texts
    // below, a line without a tab opens a rule, one tab starts a condition and two tabs start an
    // action: its number, then its quoted text.
    void Rules(std::u16string_view text) { ActionFile_Parse(dm::Utf16ToSjis(text)); }

    // Takes in one live bottle. The date passed is an impossible one, since a live bottle outside
    // a restore is stamped with the clock. The result is simply the newest entry of the list, so
    // if the intake made none, an earlier entry or null comes back.
    CLOGENTRY* Live(const char16_t* channel, const char16_t* mid = u"0123456789abcdef",
                    const char16_t* script = u"\\h\\s[0]hi\\e") {
        LogIntake(&context, u"$broadcastMessage", u"99/99/99 99:99:99", channel, u"ghost", u"0", u"0", script, mid);
        return LogList_Newest();
    }
    // Names in strip order, the separator's dashes included, so one comparison checks both which
    // tabs exist and on which side of the separator they stand.
    std::vector<std::u16string> TabNames() {
        std::vector<std::u16string> names;
        for (int i = 0; i < panel.TabCount(); ++i) names.push_back(panel.TabText(i));
        return names;
    }
    std::u16string SelectedName() { return panel.TabText(panel.SelectedTab()); }
    std::vector<CLOGENTRY*> Rows() {
        std::vector<CLOGENTRY*> rows;
        for (int i = 0; i < panel.RowCount(); ++i) rows.push_back(panel.RowEntry(i));
        return rows;
    }
    // An index is a tab's place in the strip and shifts when a tab is put in before it; the id is
    // what LogEntry_InTab tests and stays with the tab. Gives -1 when there is no record at the
    // index found.
    int TabId(std::u16string_view name) {
        const int index = panel.FindTab(name);
        return panel.TabRecord(index) ? panel.TabRecord(index)->id : -1;
    }

    CLOGPANELMODEL panel;
    CFAKESOUND sound;
    LogIntakeContext context;
};

// One kind and mid with the outcome expected; `flags` leaves out LOGF_ROUTED, which the test adds
// for every row.
struct KindCase {
    const char16_t* kind;
    const char16_t* mid;
    std::uint32_t flags;
    bool stampedNow;  // the date is the current local time, not the given one
};

TEST_F(LogIntakeTest, EveryKindGetsItsFlagsAndDate) {
    // The kind is compared without regard to case. For :FILELOAD the mid's length matters: 16
    // characters give 0x00030020, while 15, 17 or no mid give 0x00010020, without the 0x00020000
    // bit. For :DOWNLOAD that bit is there even with the one-character mid "x".
    const KindCase cases[] = {
        {u":LOCALECHO", nullptr, 0x00010008, true},
        {u":localecho", nullptr, 0x00010008, true},
        {u":FILELOAD", u"0123456789abcdef", 0x00030020, false},
        {u":FileLoad", u"0123456789abcde", 0x00010020, false},
        {u":FILELOAD", u"0123456789abcdefg", 0x00010020, false},
        {u":FILELOAD", nullptr, 0x00010020, false},
        {u":DOWNLOAD", u"x", 0x00030040, false},
        {u":SYSTEMNOTIFY", nullptr, 0x00040010, true},
        {u"$broadcastMessage", u"0123456789abcdef", 0x10030001, true},
        {u"$BROADCASTMESSAGE", u"0123456789abcdef", 0x10030001, true},
        {u":SOMETHING", nullptr, 0, false},
        {u"$other", nullptr, 0, false},
        {u"plain", nullptr, 0, false},
    };
    // Differs from the date handed in, so each row shows which of the two the entry took; the year
    // is written with two digits, 2026 as "26".
    clock.Set(2026, 12, 22, 13, 4, 5);
    for (const KindCase& c : cases) {
        LogIntake(&context, c.kind, u"01/02/03 04:05:06", u"ch", u"gh", u"1", u"2", u"script", c.mid);
        CLOGENTRY* e = LogList_Newest();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->flags, c.flags | LOGF_ROUTED) << Utf8(c.kind);
        EXPECT_EQ(e->Date(), c.stampedNow ? u"26/12/22 13:04:05" : u"01/02/03 04:05:06") << Utf8(c.kind);
        EXPECT_EQ(e->Channel(), u"ch");
        EXPECT_EQ(e->Votes(), u"1");
        EXPECT_EQ(e->Agrees(), u"2");
    }
    // A kind of no class without a date gets the current time; one with a colon does not.
    LogIntake(&context, u"plain", nullptr, nullptr, nullptr, nullptr, nullptr, u"s", nullptr);
    EXPECT_EQ(LogList_Newest()->Date(), u"26/12/22 13:04:05");
    LogIntake(&context, u":OTHER", nullptr, nullptr, nullptr, nullptr, nullptr, u"s", nullptr);
    EXPECT_EQ(LogList_Newest()->Date(), u"");
}

TEST_F(LogIntakeTest, NoScriptNoEntry) {
    DefaultRules();
    LogIntake(&context, u"$broadcastMessage", nullptr, u"ch", u"gh", u"0", u"0", nullptr, u"m");
    EXPECT_EQ(LogList_Newest(), nullptr);
    // The one tab counted is the separator, which the panel has before any entry comes in.
    EXPECT_EQ(panel.TabCount(), 1);
}

// With the default rules a live bottle goes to two tabs, the current one and its channel's. Ids
// are given out from the lowest, 0 and then 1, and each new channel tab goes in just above the
// separator, so the order is that of first appearance.
TEST_F(LogIntakeTest, FirstLiveBottleOpensCurrentThenItsChannelAboveTheSeparator) {
    DefaultRules();
    CLOGENTRY* first = Live(u"雑談");
    EXPECT_EQ(TabNames(), (std::vector<std::u16string>{u"カレント", u"雑談", u"----------------"}));
    EXPECT_EQ(SelectedName(), u"カレント");
    EXPECT_EQ(panel.CurrentTab(), panel.TabRecord(0));
    EXPECT_EQ(Rows(), std::vector<CLOGENTRY*>{first});
    EXPECT_EQ(TabId(u"カレント"), 0);
    EXPECT_EQ(TabId(u"雑談"), 1);
    EXPECT_TRUE(LogEntry_InTab(first, 0));
    EXPECT_TRUE(LogEntry_InTab(first, 1));
    EXPECT_EQ(panel.TabRecord(0)->sort, 0x000C0000u);
    EXPECT_EQ(panel.TabRecord(0)->remembered, nullptr);

    CLOGENTRY* second = Live(u"ニュース");
    CLOGENTRY* third = Live(u"雑談");
    EXPECT_EQ(TabNames(), (std::vector<std::u16string>{u"カレント", u"雑談", u"ニュース", u"----------------"}));
    EXPECT_EQ(SelectedName(), u"カレント");
    // The third bottle reuses its channel's tab, yet all three are rows here because the current
    // tab takes every channel.
    EXPECT_EQ(Rows(), (std::vector<CLOGENTRY*>{third, second, first}));  // newest first

    panel.SelectTab(panel.FindTab(u"雑談"));
    panel.ShowTab();
    EXPECT_EQ(Rows(), (std::vector<CLOGENTRY*>{third, first}));
    Live(u"ニュース");  // not the shown tab: no row
    EXPECT_EQ(panel.RowCount(), 2);
}

TEST_F(LogIntakeTest, LocalEchoFilesAndDownloadsGoBelowTheSeparator) {
    DefaultRules();
    Live(u"雑談");
    // With append set, a new tab goes to the end of the strip, below the separator, instead of
    // above it. The flag and the owner stay in the context from call to call, so they are set
    // before each group of calls and reset after the last.
    context.append = 1;
    LogIntake(&context, u":LOCALECHO", nullptr, u"雑談", u"gh", nullptr, nullptr, u"mine", nullptr);
    CLOGENTRY* echo = LogList_Newest();

    // The owner fills in the tab's name: a loaded file's tab is named by the owner alone, a
    // download's by a fixed prefix and the owner.
    context.owner = u"saved.xml";
    LogIntake(&context, u":FILELOAD", u"07/01/01 00:00:00", u"雑談", u"gh", u"3", u"4", u"old", u"0123456789abcdef");
    CLOGENTRY* loaded = LogList_Newest();
    context.owner = u"12:34:56";
    LogIntake(&context, u":DOWNLOAD", u"07/01/01 00:00:00", u"雑談", u"gh", u"3", u"4", u"past", u"0123456789abcdef");
    CLOGENTRY* downloaded = LogList_Newest();
    context.owner = nullptr;
    context.append = 0;

    EXPECT_EQ(TabNames(), (std::vector<std::u16string>{u"カレント", u"雑談", u"----------------", u"クリップ",
                                                       u"saved.xml", u"ﾀﾞｳﾝﾛｰﾄﾞ - 12:34:56"}));
    EXPECT_EQ(SelectedName(), u"カレント");
    // None of them reaches the current tab or the channel tab.
    for (CLOGENTRY* e : {echo, loaded, downloaded}) {
        EXPECT_FALSE(LogEntry_InTab(e, TabId(u"カレント")));
        EXPECT_FALSE(LogEntry_InTab(e, TabId(u"雑談")));
    }
    EXPECT_TRUE(LogEntry_InTab(echo, TabId(u"クリップ")));
    EXPECT_TRUE(LogEntry_InTab(loaded, TabId(u"saved.xml")));
    EXPECT_TRUE(LogEntry_InTab(downloaded, TabId(u"ﾀﾞｳﾝﾛｰﾄﾞ - 12:34:56")));
    // The single row is the live bottle from the start; the three others went to tabs that are not
    // on show.
    EXPECT_EQ(panel.RowCount(), 1);
}

// An empty panel has the separator selected, and the first tab made then is selected and shown at
// once. After that a real tab is selected, so the two tabs the live bottle opens leave the
// selection alone, even though they are put in before it and shift its index.
TEST_F(LogIntakeTest, ANewTabIsSelectedWhileTheSeparatorIs) {
    DefaultRules();
    context.append = 1;
    LogIntake(&context, u":LOCALECHO", nullptr, nullptr, nullptr, nullptr, nullptr, u"mine", nullptr);
    context.append = 0;
    EXPECT_EQ(TabNames(), (std::vector<std::u16string>{u"----------------", u"クリップ"}));
    EXPECT_EQ(SelectedName(), u"クリップ");
    EXPECT_EQ(panel.RowCount(), 1);
    EXPECT_EQ(panel.ShowCount(), 1);
    Live(u"雑談");  // above the separator, not selected: the echo's tab stays shown
    EXPECT_EQ(TabNames(), (std::vector<std::u16string>{u"カレント", u"雑談", u"----------------", u"クリップ"}));
    EXPECT_EQ(SelectedName(), u"クリップ");
}

TEST_F(LogIntakeTest, OwnerPlaceholderStaysLiteralWithoutAnOwner) {
    // The same placeholder alone and inside other text, so replacing it must work on part of a
    // name too.
    Rules(u"r\r\n\t1\t\r\n\t\t1\t\"%owner%\"\r\n\t\t1\t\"[%owner%]\"\r\n");
    Live(u"c");
    EXPECT_EQ(TabNames(), (std::vector<std::u16string>{u"%owner%", u"[%owner%]", u"----------------"}));
    context.owner = u"me";
    Live(u"c");
    // The strip is now "%owner%", "[%owner%]", "me", "[me]" and the separator, which puts "[me]"
    // at index 3: the tabs made without an owner keep their literal names.
    EXPECT_EQ(panel.FindTab(u"[me]"), 3);
}

TEST_F(LogIntakeTest, VoteUpdateReachesOnlyTheNewestEntryAndRoutesItAgain) {
    DefaultRules();
    // Both entries carry the same mid, so the vote update has to choose between them, and the
    // later one, the download, gets it.
    CLOGENTRY* live = Live(u"雑談", u"0123456789abcdef");
    context.owner = u"10:00:00";
    context.append = 1;
    LogIntake(&context, u":DOWNLOAD", u"07/01/01 00:00:00", u"雑談", u"gh", u"3", u"4", u"past", u"0123456789abcdef");
    CLOGENTRY* downloaded = LogList_Newest();
    context.owner = nullptr;
    context.append = 0;
    // Taken after all rows are in, so that any later difference would come from the vote updates
    // alone.
    const int refills = panel.RefillCount();

    // Votes and agrees are both given, 9 and 8, but votes win: agrees stay at 4. The next update
    // has null votes, and there the agrees are written.
    LogIntake(&context, u"$forceBroadcastInfomation", nullptr, nullptr, nullptr, u"9", u"8", nullptr,
              u"0123456789abcdef");
    EXPECT_EQ(downloaded->Votes(), u"9");
    EXPECT_EQ(downloaded->Agrees(), u"4");  // votes given: only the votes change
    EXPECT_EQ(live->Votes(), u"0");
    // Routed again: the rules marked as already handled stop it, so it stays out of the
    // current tab; it is not in the shown tab, so no row is written again.
    EXPECT_FALSE(LogEntry_InTab(downloaded, TabId(u"カレント")));
    EXPECT_EQ(panel.RefillCount(), refills);

    LogIntake(&context, u"$FORCEBROADCASTINFOMATION", nullptr, nullptr, nullptr, nullptr, u"5", nullptr,
              u"0123456789abcdef");
    EXPECT_EQ(downloaded->Agrees(), u"5");
    // Unknown mid and no counts: nothing happens.
    LogIntake(&context, u"$forceBroadcastInfomation", nullptr, nullptr, nullptr, u"1", nullptr, nullptr, u"nobody");
    LogIntake(&context, u"$forceBroadcastInfomation", nullptr, nullptr, nullptr, nullptr, nullptr, u"script",
              u"0123456789abcdef");
    // Neither update made an entry, not even the one that brought a script: a vote update changes
    // an entry that exists or does nothing.
    EXPECT_EQ(LogList_Newest(), downloaded);
}

TEST_F(LogIntakeTest, VoteUpdateRefreshesTheShownRow) {
    DefaultRules();
    CLOGENTRY* live = Live(u"雑談", u"AAAAAAAAAAAAAAAA");
    Live(u"雑談", u"BBBBBBBBBBBBBBBB");
    // Both bottles are rows of the tab on show, and the update goes to the older one, so it is the
    // row's own entry that is found by mid and not just the top row.
    const int refills = panel.RefillCount();
    LogIntake(&context, u"$forceBroadcastInfomation", nullptr, nullptr, nullptr, u"3", nullptr, nullptr,
              u"AAAAAAAAAAAAAAAA");
    EXPECT_EQ(live->Votes(), u"3");
    EXPECT_EQ(panel.RefillCount(), refills + 1);
    EXPECT_EQ(panel.RowCount(), 2);  // the rules add no second row
}

// A tab can gain an entry long after it came in, when its votes rise into a rule's range. The row
// must then go where the entry's age puts it, not on top.
TEST_F(LogIntakeTest, AVoteRuleInsertsAnOldEntryAtItsPlaceInTheShownTab) {
    // Bottles with three votes or more also go to a tab of favourites.
    Rules(
        u"fav\r\n\tb\t\"3\", \"999\"\r\n\t\t1\t\"人気\"\r\n"
        u"all\r\n\t1\t\r\n\t\t1\t\"全部\"\r\n");
    CLOGENTRY* a = Live(u"c", u"AAAAAAAAAAAAAAAA");
    CLOGENTRY* b = Live(u"c", u"BBBBBBBBBBBBBBBB");
    // Five votes fall in the range 3 to 999, so this update opens the favourites tab; the later
    // FindTab depends on it.
    LogIntake(&context, u"$forceBroadcastInfomation", nullptr, nullptr, nullptr, u"5", nullptr, nullptr,
              u"BBBBBBBBBBBBBBBB");
    CLOGENTRY* c = Live(u"c", u"CCCCCCCCCCCCCCCC");
    panel.SelectTab(panel.FindTab(u"人気"));
    panel.ShowTab();
    EXPECT_EQ(Rows(), std::vector<CLOGENTRY*>{b});
    LogIntake(&context, u"$forceBroadcastInfomation", nullptr, nullptr, nullptr, u"4", nullptr, nullptr,
              u"CCCCCCCCCCCCCCCC");
    // Three votes are the lower bound itself, which counts as inside. The entry is the oldest of
    // the three, so it goes below the other two, while the one updated just before it went on top.
    LogIntake(&context, u"$forceBroadcastInfomation", nullptr, nullptr, nullptr, u"3", nullptr, nullptr,
              u"AAAAAAAAAAAAAAAA");
    EXPECT_EQ(Rows(), (std::vector<CLOGENTRY*>{c, b, a}));
    // The position is the number of newer entries in the same tab: two stand above this one, so 2.
    EXPECT_EQ(LogIntake_RowPosition(a, TabId(u"人気")), 2);
}

// Two actions of one rule name the same tab. The second finds the entry there already and adds no
// row; the two tabs counted are "t" and the separator.
TEST_F(LogIntakeTest, ATabThatAlreadyHoldsTheEntryGetsNoSecondRow) {
    Rules(u"r\r\n\t1\t\r\n\t\t1\t\"t\"\r\n\t\t1\t\"t\"\r\n");
    Live(u"c");
    EXPECT_EQ(panel.RowCount(), 1);
    EXPECT_EQ(panel.TabCount(), 2);
}

TEST_F(LogIntakeTest, TheSeparatorTextNamesNoTab) {
    // A tab of this name could not be told from the separator when looked up by text, so the
    // action opens none and the entry gets no tab bit at all.
    Rules(u"r\r\n\t1\t\r\n\t\t1\t\"----------------\"\r\n");
    CLOGENTRY* e = Live(u"c");
    EXPECT_EQ(panel.TabCount(), 1);
    for (int id = 0; id < kLogTabBits; ++id) EXPECT_FALSE(LogEntry_InTab(e, id));
}

TEST_F(LogIntakeTest, AtMost128TabsAndTheExistingOnesKeepWorking) {
    DefaultRules();
    // Makes 140 different names, from "chAa" for i = 0 to "chJf" for i = 139. The current tab
    // takes id 0, which leaves 127 ids for channels: "chWe", i = 126, gets the last one, 127, and
    // the names after it get no tab.
    for (int i = 0; i < 140; ++i)
        Live((u"ch" + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(1, char16_t(u'a' + i / 26))).c_str());
    EXPECT_EQ(panel.TabCount(), 129);  // 128 tabs and the separator
    EXPECT_TRUE(panel.TabIds().Has(127));
    // With every id taken, -1 is the answer instead of an id past the entry's tab bits.
    EXPECT_EQ(panel.TabIds().TakeLowestFree(), -1);
    CLOGENTRY* e = Live(u"chAa");
    EXPECT_TRUE(LogEntry_InTab(e, TabId(u"chAa")));
    EXPECT_TRUE(LogEntry_InTab(e, 0));
    EXPECT_EQ(panel.FindTab(u"chZe"), -1);  // the 131st name got no tab
}

TEST_F(LogIntakeTest, SoundMarksAndAutoPlayActions) {
    // Action 2 plays the file named, with the channel filled in; 3 takes the auto-play flag away;
    // 7 and 8 set the two marks, their texts read as hexadecimal.
    Rules(u"r\r\n\t1\t\r\n\t\t2\t\"%channel%.wav\"\r\n\t\t3\t\r\n\t\t7\t\"1f\"\r\n\t\t8\t\"zz\"\r\n");
    CLOGENTRY* e = Live(u"c");
    EXPECT_EQ(sound.played, std::vector<std::u16string>{u"c.wav"});
    EXPECT_EQ(e->flags, (0x10030001u & ~LOGF_AUTOPLAY) | LOGF_MARK1 | LOGF_MARK2 | LOGF_ROUTED);
    EXPECT_EQ(e->mark1, 0x1fu);
    // "zz" is no hexadecimal number, so the value is 0, but LOGF_MARK2 is set all the same.
    EXPECT_EQ(e->mark2, 0u);

    context.sound = nullptr;  // no player: nothing sounds, nothing breaks
    Live(u"d");
    EXPECT_EQ(sound.played.size(), 1u);
}

// The history's bottles go in again after a start: a live bottle keeps the date it was taken
// in with and is never played again, its rules route it as before but play no sound; other
// kinds are as always.
TEST_F(LogIntakeTest, RestoredBottlesKeepTheirDateAndAreNotPlayedOrSounded) {
    Rules(u"r\r\n\t1\t\r\n\t\t2\t\"%channel%.wav\"\r\n\t\t1\t\"%channel%\"\r\n");
    // A day later than the dates handed in, so a restored bottle stamped anew would show it.
    clock.Set(2027, 1, 4, 7, 0, 0);
    context.restoring = true;
    LogIntake(&context, u"$broadcastMessage", u"27/01/03 22:10:09", u"c", u"g", u"2", u"0", u"s", u"0123456789abcdef");
    CLOGENTRY* e = LogList_Newest();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Date(), u"27/01/03 22:10:09");
    // The usual live flags without auto-play, though no rule here takes it away: restoring alone
    // does that.
    EXPECT_EQ(e->flags, (0x10030001u & ~LOGF_AUTOPLAY) | LOGF_ROUTED);
    EXPECT_TRUE(LogEntry_InTab(e, TabId(u"c")));
    LogIntake(&context, u":DOWNLOAD", u"27/01/02 01:02:03", u"c", u"g", u"0", u"0", u"d", u"0123456789abcdee");
    EXPECT_EQ(LogList_Newest()->flags, 0x00030040u | LOGF_ROUTED);
    EXPECT_TRUE(sound.played.empty());

    context.restoring = false;  // live again: stamped now, played, sounded
    LogIntake(&context, u"$broadcastMessage", u"27/01/03 22:10:09", u"c", u"g", u"0", u"0", u"s", u"0123456789abcded");
    EXPECT_EQ(LogList_Newest()->Date(), u"27/01/04 07:00:00");
    EXPECT_EQ(LogList_Newest()->flags, 0x10030001u | LOGF_ROUTED);
    EXPECT_EQ(sound.played, std::vector<std::u16string>{u"c.wav"});
}

// Calls the action directly, past the rules. Actions 1 and 2 return 1 without a text but open no
// tab; 0x201 and 0x42 return 0, the latter even with a text.
TEST_F(LogIntakeTest, LogActionNeedsItsText) {
    CLOGENTRY* e = LogEntry_New(nullptr, nullptr, nullptr, nullptr, nullptr, u"s", nullptr, 0);
    EXPECT_EQ(LogAction(e, 1, nullptr, &context), 1);
    EXPECT_EQ(LogAction(e, 2, nullptr, &context), 1);
    EXPECT_EQ(LogAction(e, 0x201, nullptr, &context), 0);
    EXPECT_EQ(LogAction(e, 0x42, u"x", &context), 0);
    EXPECT_EQ(panel.TabCount(), 1);
}

TEST_F(LogIntakeTest, KeptCallsAreMadeInOrderWithTheirTextsOwnerAndAppendAndStopWhenAsked) {
    DefaultRules();
    Live(u"A");  // "カレント" on show
    CLOGINTAKEQUEUE queue;
    // From here LogIntake puts its calls in the queue instead of making them.
    context.queue = &queue;
    context.owner = u"f.xml";
    context.append = 1;
    for (int i = 0; i < 100; ++i) {
        const std::string n = std::to_string(i);
        // This string is gone at the end of each turn, long before Run, so the queue has to hold
        // its own copy of the text and not the pointer.
        const std::u16string script = u"\\h" + std::u16string(n.begin(), n.end()) + u"\\e";
        LogIntake(&context, kLogKindFileLoad, i % 2 ? u"07/01/01 00:00:00" : nullptr, u"A", nullptr, u"1", nullptr,
                  script.c_str(), u"0123456789abcdef");
    }
    LogIntake(&context, kLogKindFileLoad, nullptr, u"A", nullptr, nullptr, nullptr, nullptr, nullptr);  // no script
    context.owner = nullptr;
    context.append = 0;
    // The call without a script is counted too: that it makes no entry comes out only when the
    // call is made.
    EXPECT_EQ(queue.Waiting(), 101u);
    EXPECT_EQ(LogList_Newest()->Script(), u"\\h\\s[0]hi\\e") << "nothing is made while kept";

    // A stop after the first check: kStopCheck calls, then the rest.
    EXPECT_EQ(queue.Run(context, [] { return true; }), CLOGINTAKEQUEUE::kStopCheck);
    EXPECT_EQ(queue.Taken(), CLOGINTAKEQUEUE::kStopCheck);
    EXPECT_EQ(queue.Total(), 101u);
    EXPECT_EQ(context.queue, &queue) << "the queue is set back after the run";
    EXPECT_FALSE(context.loading);
    EXPECT_EQ(context.owner, nullptr);
    // An empty function means no stop: Run goes on to the end. Once nothing waits, the count of
    // taken calls starts at 0 again, ready for the next load.
    EXPECT_EQ(queue.Run(context, {}), 101u - CLOGINTAKEQUEUE::kStopCheck);
    EXPECT_EQ(queue.Waiting(), 0u);
    EXPECT_EQ(queue.Taken(), 0u);

    const int file = panel.FindTab(u"f.xml");
    ASSERT_EQ(file, panel.TabCount() - 1) << "the owner and the append flag of each call";
    int i = 99;
    // Walks from the newest entry back, so i runs from 99 down to 0; the live bottle lacks
    // LOGF_FILELOAD and ends the walk, leaving i at -1 if each call made its entry.
    for (CLOGENTRY* e = LogList_Newest(); e && (e->flags & LOGF_FILELOAD); e = e->older, --i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(e->Script(), u"\\h" + std::u16string(n.begin(), n.end()) + u"\\e");
        EXPECT_EQ(e->Date(), i % 2 ? u"07/01/01 00:00:00" : u"") << "a null date stays null";
        EXPECT_EQ(e->Votes(), u"1");
        EXPECT_EQ(e->Ghost(), u"");
        EXPECT_TRUE(LogEntry_InTab(e, TabId(u"f.xml")));
    }
    EXPECT_EQ(i, -1) << "all 100 in, in order, and nothing for the call without a script";
    EXPECT_EQ(SelectedName(), u"カレント") << "the load's tab is shown by the end of the load only";
}

TEST_F(LogIntakeTest, ALoadShowsTheFirstTabItMadeAtItsEndAndMakesNoneShownBefore) {
    DefaultRules();
    const struct {
        const char* name;
        bool liveFirst;  // a tab on show before the load
    } cases[] = {{"another tab on show", true}, {"no tab on show yet", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is shared and outlasts a turn, so the entries of the case before are removed;
        // the panel is new for each case as well.
        LogList_Clear();
        CLOGPANELMODEL fresh;
        context.panel = &fresh;
        if (c.liveFirst) Live(u"A");
        CLOGINTAKEQUEUE queue;
        context.queue = &queue;
        // Holds the first tab a load makes, so it must be empty before the load, or an earlier tab
        // would be taken for it.
        context.madeTab = nullptr;
        context.owner = u"09:00:00";
        context.append = 1;
        for (int i = 0; i < 3; ++i)
            LogIntake(&context, kLogKindDownload, u"07/01/01 00:00:00", u"B", u"g", u"0", u"0", u"\\h\\e", u"m");
        context.owner = nullptr;
        context.queue = nullptr;
        // Without a tab on show, a new tab would normally be selected and shown at once; the count
        // proves that a queued load holds this back in both cases.
        const int shows = fresh.ShowCount();
        queue.Run(context, {});
        EXPECT_EQ(fresh.ShowCount(), shows) << "no tab is shown while the load's calls are made";
        ASSERT_NE(context.madeTab, nullptr);
        // Selects and shows the tab the load made, fills its three rows and empties madeTab, so a
        // second call has nothing left over to show.
        LogPanel_ShowMadeTab(fresh, context);
        EXPECT_EQ(fresh.TabText(fresh.SelectedTab()), u"ﾀﾞｳﾝﾛｰﾄﾞ - 09:00:00");
        EXPECT_EQ(fresh.CurrentTab(), fresh.TabRecord(fresh.SelectedTab()));
        EXPECT_EQ(fresh.RowCount(), 3);
        EXPECT_EQ(context.madeTab, nullptr);
        // The local panel goes at the end of the turn; the context must not keep pointing at it.
        context.panel = &panel;
    }
}

}  // namespace

namespace {
// Makes `count` intake calls, one at a time, each with its number in the script.
class CCOUNTINGSOURCE : public ILogIntakeSource {
public:
    CCOUNTINGSOURCE(std::u16string prefix, int count) : prefix_(std::move(prefix)), count_(count) {}
    // Makes one call and returns true, or returns false once all are made, so the queue can count
    // and check for a stop between any two calls.
    bool MakeNext(LogIntakeContext& context) override {
        if (made_ == count_) return false;
        const std::string n = std::to_string(made_++);
        const std::u16string script = u"\\h" + prefix_ + std::u16string(n.begin(), n.end()) + u"\\e";
        sawQueue = sawQueue || context.queue != nullptr;
        LogIntake(&context, kLogKindDownload, nullptr, u"A", nullptr, nullptr, nullptr, script.c_str(), nullptr);
        return true;
    }
    // Falls by one with each call made, which keeps the queue's total the same while a source is
    // half done.
    std::size_t Left() const override { return static_cast<std::size_t>(count_ - made_); }
    // Static because the queue owns the source, which the test cannot reach after handing it over.
    // Once true it stays true, so a single call made with a queue in the context is enough to fail
    // the test.
    static inline bool sawQueue = false;

private:
    std::u16string prefix_;
    int count_;
    int made_ = 0;
};
}  // namespace

TEST_F(LogIntakeTest, ASourcesCallsComeInItsPlaceAmongTheKeptOnesCountAndGoWithAClear) {
    DefaultRules();
    CLOGINTAKEQUEUE queue;
    context.queue = &queue;
    LogIntake(&context, kLogKindDownload, nullptr, u"A", nullptr, nullptr, nullptr, u"\\hbefore\\e", nullptr);
    // The source takes one place in the queue but stands for 70 calls: three places wait, while
    // the total is 1 + 70 + 1 = 72.
    queue.Push(std::make_unique<CCOUNTINGSOURCE>(u"s", 70));
    LogIntake(&context, kLogKindDownload, nullptr, u"A", nullptr, nullptr, nullptr, u"\\hafter\\e", nullptr);
    EXPECT_EQ(queue.Waiting(), 3u);
    EXPECT_EQ(queue.Total(), 72u) << "a source counts by the calls it has left";

    // Stopped inside the source: it keeps its place and what it has left.
    EXPECT_EQ(queue.Run(context, [] { return true; }), CLOGINTAKEQUEUE::kStopCheck);
    EXPECT_EQ(queue.Total(), 72u);
    EXPECT_EQ(queue.Run(context, {}), 72u - CLOGINTAKEQUEUE::kStopCheck);
    EXPECT_EQ(queue.Waiting(), 0u);
    EXPECT_FALSE(CCOUNTINGSOURCE::sawQueue) << "a source's calls are made, not kept again";
    std::vector<std::u16string> scripts;
    // Goes from the oldest entry to the newest, the order in which the calls were made; the
    // source's numbers 0 to 69 therefore stand at places 1 to 70.
    for (CLOGENTRY* e = LogList_Oldest(); e; e = e->newer) scripts.emplace_back(e->Script());
    ASSERT_EQ(scripts.size(), 72u);
    EXPECT_EQ(scripts.front(), u"\\hbefore\\e");
    EXPECT_EQ(scripts[1], u"\\hs0\\e");
    EXPECT_EQ(scripts[70], u"\\hs69\\e");
    EXPECT_EQ(scripts.back(), u"\\hafter\\e");

    // A cancelled load drops a source that has calls left, and the queue counts nothing.
    queue.Push(std::make_unique<CCOUNTINGSOURCE>(u"t", 10));
    queue.Clear();
    EXPECT_EQ(queue.Total(), 0u);
    EXPECT_EQ(queue.Run(context, {}), 0u);
    // The queue is local to this test, while the context belongs to the fixture and outlives it.
    context.queue = nullptr;
}
