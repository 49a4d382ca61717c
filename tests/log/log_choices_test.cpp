// What the log dialogs decide without a window: the download period in the server's minutes,
// and the channel choices of the channel dialog and the channel boxes.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "client/log/channel_choice.h"
#include "client/log/download_choice.h"
#include "client/server/channel_list.h"

namespace {

TEST(DownloadChoice, ThePeriodIsTheCountInTheServersMinutes) {
    struct Case {
        const char16_t* count;
        int unit;
        int value;
    };
    // The value is the count times the unit's factor: 1, 60 or 1440 for units 0, 1 and 2, so "2"
    // in unit 2 gives 2880. Leading blanks are skipped and reading stops at the first character
    // that is no digit. An unknown unit gives 0, and a product out of range is held at the limit:
    // 9999999 times 1440 gives INT_MAX.
    for (const Case& c :
         {Case{u"1", 1, 60}, Case{u"1", 2, 1440}, Case{u"2", 2, 2880}, Case{u"5", 0, 5}, Case{u"0", 1, 0},
          Case{u"", 1, 0}, Case{u"abc", 1, 0}, Case{u" 12x", 0, 12}, Case{u"-3", 1, -180}, Case{u"+4", 0, 4},
          Case{u"3", 7, 0}, Case{u"3", -1, 0}, Case{u"99999999999", 0, INT_MAX}, Case{u"9999999", 2, INT_MAX},
          Case{u"-99999999999", 1, INT_MIN}}) {
        EXPECT_EQ(DownloadChoice_PeriodValue(c.count, c.unit), c.value) << c.unit;
    }
    EXPECT_EQ(kDownloadUnits[kDownloadDefaultUnit].factor, 60);
    EXPECT_EQ(DownloadChoice_InvertStep(-1), 1) << "the upper arrow of the default range, turned into a step up";
}

// The channel list is global, so it is emptied on both sides of each test to keep channels from
// leaking into the next.
class ChannelChoiceTest : public ::testing::Test {
protected:
    void SetUp() override { ChannelList_Clear(); }
    void TearDown() override { ChannelList_Clear(); }
};

TEST_F(ChannelChoiceTest, RowTextsAndTheBitsFromTheCheckBoxes) {
    CCHANNEL* a = Channel_Add(u"雑談", u"", 12, false);
    CCHANNEL* b = Channel_Add(u"お知らせ", u"", 0, true);
    EXPECT_EQ(ChannelChoice_CountText(*a), u"12");
    EXPECT_EQ(ChannelChoice_CountText(*b), u"0");
    EXPECT_EQ(ChannelChoice_KindText(*a), u"通常");
    EXPECT_EQ(ChannelChoice_KindText(*b), u"受信");
    b->flags |= CHF_SELECTED | CHF_JOINED;
    // The result counts the channels left selected. The row without a channel is ticked but
    // skipped, so the count is 1 and not 2.
    EXPECT_EQ(ChannelChoice_Apply({{a, true}, {b, false}, {nullptr, true}}), 1);
    EXPECT_EQ(a->flags, CHF_SELECTED);
    EXPECT_EQ(b->flags, CHF_NOPOST | CHF_JOINED) << "only the selected bit changes";
    EXPECT_EQ(ChannelChoice_Apply({{a, false}, {b, false}}), 0);
    EXPECT_EQ(a->flags, 0);
}

TEST_F(ChannelChoiceTest, TheBoxesListJoinedChannelsInListOrder) {
    CCHANNEL* a = Channel_Add(u"a", u"", 1, false);
    CCHANNEL* b = Channel_Add(u"b", u"", 1, true);
    CCHANNEL* c = Channel_Add(u"c", u"", 1, false);
    Channel_Add(u"d", u"", 1, false);
    // The joined bit is set in reverse order, so the expected order can only come from the list
    // itself. The fourth channel is never joined and must appear in neither result.
    for (CCHANNEL* x : {c, b, a}) x->flags |= CHF_JOINED;
    EXPECT_EQ(ChannelChoice_SendChannels(), (std::vector<CCHANNEL*>{a, c})) << "receive-only channels take no bottle";
    EXPECT_EQ(ChannelChoice_JoinedChannels(), (std::vector<CCHANNEL*>{a, b, c}));
    ChannelList_Clear();
    EXPECT_TRUE(ChannelChoice_SendChannels().empty());
}

}  // namespace
