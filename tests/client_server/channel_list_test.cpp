/*
 * Checks the linked list of channels: lookup by name, and the links and ends as channels are
 * added, removed and cleared. The list is shared by the whole program, so the fixture empties it
 * after each test.
 */
#include <gtest/gtest.h>

#include "client/server/channel_list.h"

class ChannelList : public ::testing::Test {
protected:
    void TearDown() override { ChannelList_Clear(); }
};

TEST_F(ChannelList, FindIgnoresCaseAndReturnsTheEarlierOfTwo) {
    CCHANNEL* upper = Channel_Add(u"TALK", u"info", 3, false);
    Channel_Add(u"talk", nullptr, 1, true);
    // A channel without a name must be passed over by the search, and an empty search text must
    // not match it.
    Channel_Add(nullptr, u"nameless", 0, false);
    EXPECT_EQ(upper, Channel_Find(u"talk"));
    EXPECT_EQ(upper, Channel_Find(u"TaLk"));
    EXPECT_EQ(nullptr, Channel_Find(u"tal"));
    EXPECT_EQ(nullptr, Channel_Find(u""));
    EXPECT_EQ(CHF_NOPOST, upper->next->flags);
    EXPECT_EQ(0, upper->flags);
}

TEST_F(ChannelList, AddRemoveClearKeepFirstAndLast) {
    ChannelList_Clear();  // empty: nothing happens
    EXPECT_EQ(nullptr, Channel_First());
    CCHANNEL* a = Channel_Add(u"a", nullptr, 0, false);
    EXPECT_EQ(a, Channel_First());
    EXPECT_EQ(a, Channel_Last());
    CCHANNEL* b = Channel_Add(u"b", nullptr, 0, false);
    CCHANNEL* c = Channel_Add(u"c", nullptr, 0, false);
    // Removing hands ownership to the caller; each later assignment to `removed` frees the channel
    // held before.
    std::unique_ptr<CCHANNEL> removed = Channel_Remove(b);
    EXPECT_EQ(c, a->next);
    EXPECT_EQ(a, c->previous);
    EXPECT_FALSE(removed->name);
    removed = Channel_Remove(c);
    EXPECT_EQ(a, Channel_Last());
    removed = Channel_Remove(a);
    EXPECT_EQ(nullptr, Channel_First());
    EXPECT_EQ(nullptr, Channel_Last());
    Channel_Add(u"x", nullptr, 0, false);
    ChannelList_Clear();
    // Both ends must be right again after clearing.
    CCHANNEL* d = Channel_Add(u"d", nullptr, 0, false);
    EXPECT_EQ(d, Channel_First());
    EXPECT_EQ(d, Channel_Last());
}
