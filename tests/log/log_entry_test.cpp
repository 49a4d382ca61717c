/*
 * Checks the log entries and the global list that links them from oldest to newest. Creating an
 * entry copies its texts, finds the URL tag in the script and puts the entry at the newest end;
 * later calls change its counts, tab bits and flags in place. Searches by mid start at the newest
 * end, so the order of creation decides which of several equal entries is found. The tests count
 * on the list being empty when they start.
 */
#include "client/log/log_entry.h"

#include "tests/log/log_test_support.h"

namespace {

using LogEntryTest = LogTest;

TEST_F(LogEntryTest, NullTextsBecomeEmptyAndTheEntryStartsClean) {
    // The arguments are date, channel, ghost, votes, agrees, script, mid and flags. A null text
    // reads back as an empty one, so readers need no null check.
    CLOGENTRY* e = LogEntry_New(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, LOGF_BROADCAST);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Date(), u"");
    EXPECT_EQ(e->Channel(), u"");
    EXPECT_EQ(e->Ghost(), u"");
    EXPECT_EQ(e->Script(), u"");
    EXPECT_EQ(e->Mid(), u"");
    EXPECT_EQ(e->Votes(), u"");
    EXPECT_EQ(e->Agrees(), u"");
    EXPECT_EQ(e->flags, LOGF_BROADCAST);
    EXPECT_EQ(e->mark1, 0u);
    EXPECT_EQ(e->mark2, 0u);
    EXPECT_EQ(e->url, nullptr);
    for (int id = 0; id < kLogTabBits; ++id) EXPECT_FALSE(LogEntry_InTab(e, id));
}

// Only the two counts have a fixed limit: the 19 digits given for the votes keep their first 15,
// while the 16 characters of the mid stay whole.
TEST_F(LogEntryTest, TextsAreCopiedWholeAndCountsCutToFifteen) {
    std::u16string script = u"\\h\\s[0]こんにちは\\e";
    CLOGENTRY* e = LogEntry_New(u"07/03/04 05:06:07", u"チャンネル", u"さくら", u"1234567890123456789", u"42",
                                script.c_str(), u"0123456789abcdef", 0);
    script[0] = u'X';  // the entry owns its copy
    EXPECT_EQ(e->Date(), u"07/03/04 05:06:07");
    EXPECT_EQ(e->Channel(), u"チャンネル");
    EXPECT_EQ(e->Ghost(), u"さくら");
    EXPECT_EQ(e->Script(), u"\\h\\s[0]こんにちは\\e");
    EXPECT_EQ(e->Mid(), u"0123456789abcdef");
    EXPECT_EQ(e->Votes(), u"123456789012345");
    EXPECT_EQ(e->Agrees(), u"42");
}

TEST_F(LogEntryTest, ListIsLinkedInCreationOrder) {
    EXPECT_EQ(LogList_Newest(), nullptr);
    EXPECT_EQ(LogList_Oldest(), nullptr);
    LogList_Clear();  // an empty list stays empty
    CLOGENTRY* a = LogEntry_New(nullptr, nullptr, nullptr, nullptr, nullptr, u"a", nullptr, 0);
    CLOGENTRY* b = LogEntry_New(nullptr, nullptr, nullptr, nullptr, nullptr, u"b", nullptr, 0);
    CLOGENTRY* c = LogEntry_New(nullptr, nullptr, nullptr, nullptr, nullptr, u"c", nullptr, 0);
    EXPECT_EQ(LogList_Newest(), c);
    EXPECT_EQ(LogList_Oldest(), a);
    EXPECT_EQ(c->older, b);
    EXPECT_EQ(b->older, a);
    EXPECT_EQ(a->older, nullptr);
    EXPECT_EQ(a->newer, b);
    EXPECT_EQ(b->newer, c);
    EXPECT_EQ(c->newer, nullptr);
    LogList_Clear();
    EXPECT_EQ(LogList_Newest(), nullptr);
    EXPECT_EQ(LogList_Oldest(), nullptr);
}

struct UrlCase {
    const char16_t* script;
    long offset;  // -1: no URL position
};

// The length of the run of backslashes before "URL[" decides. An odd run ends in a real tag, which
// starts at the last backslash: three of them give offset 2. An even run is made of escaped
// backslashes only, so there is no tag.
TEST_F(LogEntryTest, UrlPositionFollowsTheEscapedBackslashRule) {
    const UrlCase cases[] = {
        {u"no tag", -1},
        {u"\\URL[http://a]", 0},
        {u"xx\\URL[http://a]", 2},
        {u"\\\\URL[x]", -1},            // two backslashes: an escaped backslash, then text
        {u"\\\\\\URL[x]", 2},           // three: an escaped one, then the tag
        {u"a\\\\URL[x] \\URL[y]", -1},  // only the first occurrence counts
        {u"\\URL", -1},
        {u"\\url[x]", -1},        // the tag is case-sensitive
        {u"\\\\\\\\URL[x]", -1},  // four
    };
    for (const UrlCase& c : cases) {
        CLOGENTRY* e = LogEntry_New(nullptr, nullptr, nullptr, nullptr, nullptr, c.script, nullptr, 0);
        if (c.offset < 0) {
            EXPECT_EQ(e->url, nullptr) << Utf8(c.script);
        } else {
            ASSERT_NE(e->url, nullptr) << Utf8(c.script);
            // The position points into the entry's own copy of the script, not into the caller's
            // text, so the difference of the two pointers is the offset.
            EXPECT_EQ(e->url - e->ScriptText(), c.offset) << Utf8(c.script);
            EXPECT_EQ(std::u16string_view(e->url).substr(0, 5), u"\\URL[");
        }
    }
}

// Two entries share "MID", as when a bottle arrives live and is downloaded later, and only the
// newer one may change. The entry with "mid" shows that the comparison heeds case.
TEST_F(LogEntryTest, SetCountReachesOnlyTheNewestEntryWithTheMid) {
    CLOGENTRY* live = LogEntry_New(nullptr, nullptr, nullptr, u"1", u"1", u"s", u"MID", 0);
    CLOGENTRY* other = LogEntry_New(nullptr, nullptr, nullptr, u"1", u"1", u"s", u"mid", 0);
    CLOGENTRY* download = LogEntry_New(nullptr, nullptr, nullptr, u"1", u"1", u"s", u"MID", 0);

    EXPECT_EQ(LogEntry_SetCount('V', u"MID", u"7"), download);
    EXPECT_EQ(download->Votes(), u"7");
    EXPECT_EQ(live->Votes(), u"1");
    EXPECT_EQ(other->Votes(), u"1");

    // An update cuts the count to 15 characters just as creation does.
    EXPECT_EQ(LogEntry_SetCount('A', u"mid", u"12345678901234567"), other);
    EXPECT_EQ(other->Agrees(), u"123456789012345");
    EXPECT_EQ(other->Votes(), u"1");

    EXPECT_EQ(LogEntry_SetCount('V', u"MI", u"9"), nullptr);  // whole text, not a prefix
    EXPECT_EQ(LogEntry_SetCount('V', nullptr, u"9"), nullptr);
    EXPECT_EQ(live->Votes(), u"1");
}

TEST_F(LogEntryTest, EmptyMidMatchesTheNewestEntryWithoutOne) {
    CLOGENTRY* older = LogEntry_New(nullptr, nullptr, nullptr, nullptr, nullptr, u"s", nullptr, 0);
    CLOGENTRY* newer = LogEntry_New(nullptr, nullptr, nullptr, nullptr, nullptr, u"s", nullptr, 0);
    EXPECT_EQ(LogEntry_SetCount('V', u"", u"3"), newer);
    EXPECT_EQ(older->Votes(), u"");
}

TEST_F(LogEntryTest, TabBitsAreAddedNeverCleared) {
    CLOGENTRY* e = LogEntry_New(nullptr, nullptr, nullptr, nullptr, nullptr, u"s", nullptr, 0);
    // The ids sit at the edges of the 32-bit words. Id 127 is 3 * 32 + 31, so it sets the top bit
    // of word 3, and ids 0 and 31 together give 0x80000001 in word 0.
    for (int id : {0, 31, 32, 127, 255}) {
        EXPECT_EQ(LogEntry_SetTab(e, id), 0);
        EXPECT_TRUE(LogEntry_InTab(e, id));
    }
    // An id outside 0 to 255 is refused with 1 and sets no bit.
    EXPECT_EQ(LogEntry_SetTab(e, 256), 1);
    EXPECT_EQ(LogEntry_SetTab(e, -1), 1);
    EXPECT_FALSE(LogEntry_InTab(e, 256));
    EXPECT_FALSE(LogEntry_InTab(e, 1));
    EXPECT_EQ(e->tabs[0], 0x80000001u);
    EXPECT_EQ(e->tabs[1], 1u);
    EXPECT_EQ(e->tabs[3], 0x80000000u);
    EXPECT_EQ(e->tabs[7], 0x80000000u);
    LogEntry_SetFlags(e, LOGF_ROUTED);
    EXPECT_EQ(e->flags, LOGF_ROUTED);
}

// Reading stops at the first character that is no digit, so "-3" gives 0. A count text may have 15
// digits, more than 32 bits can hold, so larger values stay at the maximum and do not wrap round.
TEST(LogEntryCount, CountTextsReadAsUnsignedDecimal) {
    EXPECT_EQ(LogEntry_CountValue(u""), 0u);
    EXPECT_EQ(LogEntry_CountValue(u"12"), 12u);
    EXPECT_EQ(LogEntry_CountValue(u"12abc3"), 12u);
    EXPECT_EQ(LogEntry_CountValue(u"-3"), 0u);
    EXPECT_EQ(LogEntry_CountValue(u"99999999999999"), 0xFFFFFFFFu);
}

}  // namespace
