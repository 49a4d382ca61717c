// RDP_Dispatch and its handlers, called with messages as both connections deliver them.
#include "tests/client_server/client_fixture.h"

using namespace testing_cs;

namespace {
// Gives each test a client that is attached but not connected. Deliver calls the dispatcher
// directly, so the effects are there when it returns and no pumping is needed.
class Dispatcher : public ClientFixture {
protected:
    void SetUp() override {
        // The base must run first, because AttachClient uses the context filled there.
        ClientFixture::SetUp();
        AttachClient();
    }
};
}  // namespace

// An unknown name is ignored with 0. A name beginning with H is held to the one status line the
// client accepts, "HTTP/1.0 200 OK", so another version, another status or a plain "Hello" gives
// 1. None of them reaches the log, the user or the window.
TEST_F(Dispatcher, NamesWithoutHandlersAreIgnoredAndOtherHBlocksRejected) {
    struct Case {
        const char* name;
        int result;
    } cases[] = {{"allUsers", 0},
                 {"broadcastInformation", 0},
                 {"closeChannel", 0},
                 {"forceBroadcastMessage", 0},
                 {"somethingNew", 0},
                 {"Zzz", 0},
                 {"HTTP/1.1 200 OK", 1},
                 {"Hello", 1},
                 {"HTTP/1.0 404 Not Found", 1}};
    for (const Case& c : cases) EXPECT_EQ(c.result, Deliver(c.name, {{"A", "b"}})) << c.name;
    EXPECT_TRUE(intake.items.empty());
    EXPECT_TRUE(prompt.boxes.empty());
    EXPECT_EQ(0, messages.states);
}

TEST_F(Dispatcher, BroadcastMessageGoesToTheLog) {
    // The bytes 0x83 and 'n' (0x6E) form one Shift-JIS character. The hex escape ends before the
    // 'n', since that is not a hex digit.
    EXPECT_EQ(0, Deliver("broadcastMessage",
                         {{"Channel", "ch"}, {"IfGhost", "g"}, {"Script", "\\h\x83n\\e"}, {"MID", "m1"}}));
    ASSERT_EQ(1u, intake.items.size());
    const IntakeRecord& r = intake.items[0];
    EXPECT_EQ("$broadcastMessage", r.kind);
    // A live message carries neither date nor votes, and these arrive as null, not as empty text.
    EXPECT_EQ("(none)", r.date);
    EXPECT_EQ("ch", r.channel);
    EXPECT_EQ("g", r.ghost);
    EXPECT_EQ("\\h\xE3\x83\x8F\\e", r.script);  // Shift-JIS ハ converted
    EXPECT_EQ("m1", r.mid);
    EXPECT_EQ("(none)", r.votes);
    EXPECT_EQ(1, messages.states);
    // Without MID: nothing at all.
    EXPECT_EQ(0, Deliver("broadcastMessage", {{"Channel", "ch"}, {"IfGhost", "g"}, {"Script", "s"}}));
    EXPECT_EQ(1u, intake.items.size());
    EXPECT_EQ(1, messages.states);
}

// Type decides which of the two fields gets Num, and the other stays null. An unknown Type or a
// missing Num adds no entry.
TEST_F(Dispatcher, ForceBroadcastInformationCarriesVotesOrAgrees) {
    Deliver("forceBroadcastInformation", {{"Num", "5"}, {"MID", "m"}, {"Type", "Vote"}});
    Deliver("forceBroadcastInformation", {{"Num", "2"}, {"MID", "m"}, {"Type", "Agree"}});
    Deliver("forceBroadcastInformation", {{"Num", "2"}, {"MID", "m"}, {"Type", "Other"}});
    Deliver("forceBroadcastInformation", {{"MID", "m"}, {"Type", "Vote"}});
    ASSERT_EQ(2u, intake.items.size());
    // The kind lacks the r after "Info" that the message name has. It is compared as text, so the
    // two spellings must not be mixed up.
    EXPECT_EQ("$forceBroadcastInfomation", intake.items[0].kind);
    EXPECT_EQ("5", intake.items[0].votes);
    EXPECT_EQ("(none)", intake.items[0].agrees);
    EXPECT_EQ("2", intake.items[1].agrees);
    EXPECT_EQ("(none)", intake.items[1].votes);
    EXPECT_EQ("m", intake.items[1].mid);
    // Two entries but three state posts: one of the two messages that add nothing still posts.
    EXPECT_EQ(3, messages.states);
}

TEST_F(Dispatcher, ChannelListMarksJoinedIgnoringCase) {
    CCHANNEL* a = Channel_Add(u"Alpha", nullptr, 0, false);
    CCHANNEL* b = Channel_Add(u"beta", nullptr, 0, false);
    // Both channels start as selected, to show that the server's confirmation replaces that mark:
    // the flags below are exactly CHF_JOINED.
    a->flags |= CHF_SELECTED;
    b->flags |= CHF_SELECTED;
    // Only the part of an entry before the space is compared, so "alpha 12 users" matches Alpha.
    // "gamma" is not in the list and is skipped. Refill and state post come once per message, not
    // once per entry.
    EXPECT_EQ(
        0, Deliver("channelList", {{"Num", "3"}, {"Entry", "alpha 12 users"}, {"Entry", "BETA"}, {"Entry", "gamma"}}));
    EXPECT_EQ(CHF_JOINED, a->flags);
    EXPECT_EQ(CHF_JOINED, b->flags);
    EXPECT_EQ(1, channelBox.refills);
    EXPECT_EQ(1, messages.states);
    // Never cleared here.
    Deliver("channelList", {{"Entry", "beta"}});
    // Alpha is missing from the second message and still stays joined.
    EXPECT_EQ(CHF_JOINED, a->flags);
}

// The name is matched without regard to case and the count is replaced, not added to: 3 becomes
// 42. A Num that is no number and an unknown channel change nothing, and no state change is
// posted.
TEST_F(Dispatcher, ChannelUsersReplacesTheCount) {
    CCHANNEL* a = Channel_Add(u"Alpha", nullptr, 3, false);
    Deliver("channelUsers", {{"Channel", "ALPHA"}, {"Num", "42"}});
    EXPECT_EQ(42u, a->count);
    Deliver("channelUsers", {{"Channel", "Alpha"}, {"Num", "x"}});
    Deliver("channelUsers", {{"Channel", "nope"}, {"Num", "7"}});
    EXPECT_EQ(42u, a->count);
    EXPECT_EQ(0, messages.states);
}

TEST_F(Dispatcher, ServerErrorShowsOneBoxAndTheReplyIsKept) {
    // An error with a message counts as handled, so the dispatcher answers 0 although the server
    // said NG. The box is the only thing the user sees of it.
    EXPECT_EQ(0, Deliver("sendBroadcast", {{"Command", "sendBroadcast"}, {"Result", "NG"}, {"ExtraMessage", "X"}}));
    ASSERT_EQ(1u, prompt.boxes.size());
    EXPECT_EQ("ボトルサーバーが次のエラーを返しました。\r\n\r\nCommand: sendBroadcast\r\nMessage: X", BoxText(0));
    EXPECT_EQ(u"ドリフマ", prompt.boxes[0].second);
    // A refused bottle must not post the command that an accepted one does, or the user's text
    // would be lost.
    EXPECT_TRUE(messages.commands.empty());
    EXPECT_NE(std::string::npos, DiagnosticLog().find("CBIC_SLPPCLIENT.RDP_CheckResult: ErrorCode 0x00000001."));
    // Without ExtraMessage the reply itself is rejected.
    EXPECT_EQ(1, Deliver("voteMessage", {{"Result", "NG"}}));
    EXPECT_EQ("ボトルサーバーが次のエラーを返しました。\r\n\r\nCommand: voteMessage\r\nMessage: ", BoxText(1));
    // The result must be exactly "OK"; a leftover carriage return makes it an error. With no
    // ExtraMessage these replies are rejected as well.
    for (const char* name : {"fetchLog", "getNewId", "getChannels", "setChannels"})
        EXPECT_EQ(1, Deliver(name, {{"Result", "OK\r"}})) << name;
}

TEST_F(Dispatcher, AcceptedBottleClearsTheSendBoxWhenTheSwitchIsOn) {
    EXPECT_EQ(0, Deliver("sendBroadcast", {{"Result", "OK"}}));
    EXPECT_EQ((std::vector<unsigned>{40016}), messages.commands);
    // 5207 has the bit of value 2 set; clearing it gives 5205. The setting is read for each reply,
    // so the change takes effect without a new Attach.
    config->SetValue("WndMain.Property", CONFIGVALUE::Int(5207 & ~2));
    EXPECT_EQ(0, Deliver("sendBroadcast", {{"Result", "OK"}}));
    // Still the one command from before: the second accepted bottle posted none.
    EXPECT_EQ(1u, messages.commands.size());
    EXPECT_EQ(0, Deliver("setChannels", {{"Result", "OK"}}));
    EXPECT_EQ(0, Deliver("voteMessage", {{"Result", "OK"}}));
    EXPECT_TRUE(prompt.boxes.empty());
}

TEST_F(Dispatcher, DisconnectNotifications) {
    CCHANNEL* a = Channel_Add(u"Alpha", nullptr, 0, false);
    (void)a;
    // The code comes as hexadecimal text, so "140110" is shown as 0x00140110. The port in the box
    // depends on which connection ended: the stream's here, the HTTP port further down.
    EXPECT_EQ(0, Deliver(":SLPP_Disconnect", {{"ret", "140110"}}));
    ASSERT_EQ(1u, prompt.boxes.size());
    EXPECT_EQ("サーバー(PORT " + std::to_string(stream.Port()) + ")から切断されました\r\n\r\nErrorCode: 0x00140110",
              BoxText(0));
    // Channels belong to the stream session, so its end empties the list.
    EXPECT_EQ(nullptr, Channel_First());
    EXPECT_EQ(1, channelBox.refills);
    EXPECT_EQ(1, messages.states);
    EXPECT_NE(std::string::npos, DiagnosticLog().find("CBIC_SLPPCLIENT.RDP_Disconnect(SLPP): ErrorCode 0x00140110."));
    EXPECT_EQ(0, Deliver(":HTTP_Disconnect", {{"ret", "170194"}}));
    EXPECT_EQ("サーバー(PORT " + std::to_string(http.Port()) + ")から切断されました\r\n\r\nErrorCode: 0x00170194",
              BoxText(1));
    EXPECT_NE(std::string::npos, DiagnosticLog().find("CBIC_SLPPCLIENT.RDP_Disconnect(HTTP): ErrorCode 0x00170194."));
    EXPECT_EQ(1, channelBox.refills);  // only the stream's end refills
    // Normal ends show nothing.
    Deliver(":HTTP_Disconnect", {{"ret", "170000"}});
    Deliver(":SLPP_Disconnect", {{"ret", "20000"}});
    EXPECT_EQ(2u, prompt.boxes.size());
    // Each of the four notifications posts one state change, the quiet ones included.
    EXPECT_EQ(4, messages.states);
}

TEST_F(Dispatcher, FetchLogLinesBecomeDownloadEntries) {
    // Set before the delivery because the download's time stamp is taken from this clock; it
    // appears as the owner text 06:05:04.
    clock.now = dm::LocalTime{2009, 8, 7, 6, 5, 4, 0, 0};
    // A log line has no colon, so it arrives whole as a key with an absent value. The eight
    // TAB-separated fields are date, id, channel, ghost, one that is not checked here, votes,
    // agrees and script. The other three lines are dropped: one has no TAB, one has a date of four
    // digits and one has only four fields.
    EXPECT_EQ(0, Deliver("fetchLog", {{"Result", "OK"},
                                      {"ExtraMessage", "\x01"},
                                      {"20091231235958\t123\tch\tg\tx\t5\t2\t\\h a\tb\\e", "\x01"},
                                      {"no tab here", "\x01"},
                                      {"2009\t1\t2\t3\t4\t5\t6\t7", "\x01"},
                                      {"20091231235958\t1\t2\t3", "\x01"}}));
    ASSERT_EQ(1u, intake.items.size());
    const IntakeRecord& r = intake.items[0];
    EXPECT_EQ(":DOWNLOAD", r.kind);
    EXPECT_EQ("09/12/31 23:59:58", r.date);
    EXPECT_EQ("123", r.mid);
    EXPECT_EQ("ch", r.channel);
    EXPECT_EQ("g", r.ghost);
    EXPECT_EQ("5", r.votes);
    EXPECT_EQ("2", r.agrees);
    EXPECT_EQ("\\h a\tb\\e", r.script);  // the eighth field runs to the end of the line
    EXPECT_EQ("06:05:04", r.owner);
    // Downloaded entries carry the append mark.
    EXPECT_EQ(1, r.append);
    EXPECT_EQ(0, messages.states);
}

TEST_F(Dispatcher, ADownloadsLinesOutliveTheReplyAndAreTakenInOneAtATime) {
    // The feed is kept instead of being read at once, so the test can ask for one line at a time
    // after the reply is gone.
    intake.keepFeed = true;
    {
        std::vector<std::pair<std::string, std::string>> fields = {{"Result", "OK"}, {"Count", "3"}};
        for (const char* line :
             {"20070101000001\ta\tc\tg\t\t0\t0\t\\h1\\e", "no log line\tx", "20070101000002\tb\tc\tg\t\t0\t0\t\\h2\\e",
              "20070101000003\tc\tc\tg\t\t1\t2\t\\h3\\e"}) {
            fields.push_back({line, "\x01"});
        }
        EXPECT_EQ(0, Deliver("fetchLog", fields));  // the reply's texts are gone after this
    }
    ASSERT_NE(intake.feed, nullptr);
    EXPECT_TRUE(intake.items.empty()) << "nothing is converted before the log asks";
    // Left counts candidates before they are checked. "no log line" has a TAB and is counted,
    // while the Result and Count fields are not: 4 for three real bottles.
    EXPECT_EQ(intake.feed->Left(), 4u) << "the lines with a TAB";
    std::vector<std::string> scripts;
    // Next passes over an unusable line within the same call, so each true answer means exactly
    // one new entry. Three calls use up the four lines.
    while (intake.feed->Next(intake)) {
        ASSERT_EQ(intake.items.size(), scripts.size() + 1) << "one bottle a call";
        scripts.push_back(intake.items.back().script);
    }
    EXPECT_EQ(scripts, (std::vector<std::string>{"\\h1\\e", "\\h2\\e", "\\h3\\e"}));
    EXPECT_EQ(intake.items.back().votes, "1");
    EXPECT_EQ(intake.items.back().date, "07/01/01 00:00:03");
    EXPECT_EQ(intake.feed->Left(), 0u);
    // A finished feed may be asked again and simply answers false.
    EXPECT_FALSE(intake.feed->Next(intake));
}

TEST_F(Dispatcher, GetChannelsFillsTheListInServerOrderAndOpensTheDialog) {
    // Cancelling is tested first. The reply itself was usable, so the dispatcher still answers 0.
    channelDialog.cancel = true;
    EXPECT_EQ(0, Deliver("getChannels", {{"Result", "OK"},
                                         {"Count", "2"},
                                         {"CH1_name", "one"},
                                         {"CH1_info", "first"},
                                         {"CH1_nopost", "0"},
                                         {"CH1_count", "3"},
                                         {"CH2_name", "two"},
                                         {"CH2_nopost", "1"},
                                         {"CH2_count", "9"}}));
    EXPECT_EQ(1, channelDialog.runs);
    // The dialog saw both channels, so the list was filled before it opened and emptied only after
    // the cancel.
    EXPECT_EQ(2, channelDialog.channelsSeen);
    // Cancelled: disconnected (the list emptied) and no request, only the line with code 1.
    EXPECT_EQ(nullptr, Channel_First());
    EXPECT_NE(std::string::npos, DiagnosticLog().find("CBIC_SLPPCLIENT.Request_setChannel: ErrorCode 0x00000001."));
    EXPECT_TRUE(http.Requests().empty());
    channelDialog.cancel = false;
    channelDialog.chooseAll = false;  // keeps the list for inspection: nothing chosen
    // The same list without CH1_nopost: an absent flag counts as 0, so the first channel ends with
    // no flags. The absent CH2_info leaves an info without a value.
    Deliver("getChannels", {{"Result", "OK"},
                            {"Count", "2"},
                            {"CH1_name", "one"},
                            {"CH1_info", "first"},
                            {"CH1_count", "3"},
                            {"CH2_name", "two"},
                            {"CH2_nopost", "1"}});
    CCHANNEL* c = Channel_First();
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(u"one", *c->name);
    EXPECT_EQ(u"first", *c->info);
    EXPECT_EQ(3u, c->count);
    EXPECT_EQ(0, c->flags);
    ASSERT_NE(nullptr, c->next);
    EXPECT_EQ(u"two", *c->next->name);
    EXPECT_FALSE(c->next->info);
    EXPECT_EQ(CHF_NOPOST, c->next->flags);
    // Checks that the end of the list moved along with the second channel, which a walk from the
    // front would not show.
    EXPECT_EQ(Channel_Last(), c->next);
    // Count 0 empties the list and still opens the dialog.
    Deliver("getChannels", {{"Result", "OK"}, {"Count", "0"}});
    EXPECT_EQ(nullptr, Channel_First());
    // One run for the cancelled list, one with nothing chosen and one for the empty list.
    EXPECT_EQ(3, channelDialog.runs);
}

// Only channels with a name are taken: a Count beyond the names given adds no nameless ones.
TEST_F(Dispatcher, GetChannelsTakesTheNamedChannelsUpToCount) {
    channelDialog.chooseAll = false;  // keeps the list for inspection
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // Each case gives the fields and the names expected in the list. The number in the key sets
    // the order, so CH3, CH1, CH2 are listed as 1, 2, 3. A key counts only when its number is
    // plain, from 1 up to Count: CH01, "CH 2" and CH0 are skipped.
    struct Case {
        const char* what;
        Fields fields;
        std::vector<std::u16string> names;
    } cases[] = {
        {"a count far beyond the one channel",
         {{"Count", "999999"}, {"CH1_name", "talk"}, {"CH1_info", "i"}, {"CH1_nopost", "0"}, {"CH1_count", "3"}},
         {u"talk"}},
        {"the largest count", {{"Count", "999999999"}, {"CH1_name", "x"}}, {u"x"}},
        {"a gap in the numbers",
         {{"Count", "5"}, {"CH1_name", "a"}, {"CH3_name", "c"}, {"CH2_info", "no name"}},
         {u"a", u"c"}},
        {"numbers in any order",
         {{"Count", "3"}, {"CH3_name", "c"}, {"CH1_name", "a"}, {"CH2_name", "b"}},
         {u"a", u"b", u"c"}},
        {"an empty or absent name",
         {{"Count", "3"}, {"CH1_name", ""}, {"CH2_name", "\x01"}, {"CH3_name", "c"}},
         {u"c"}},
        {"past the count", {{"Count", "1"}, {"CH1_name", "a"}, {"CH2_name", "b"}}, {u"a"}},
        {"numbers not written plainly",
         {{"Count", "20"},
          {"CH01_name", "a"},
          {"CH 2_name", "b"},
          {"CH0_name", "z"},
          {"CH_name", "y"},
          {"CHx_name", "w"},
          {"CH12345678901_name", "v"},
          {"CH4_name", "d"}},
         {u"d"}},
        {"the first of a repeated key", {{"Count", "1"}, {"CH1_name", "first"}, {"CH1_name", "second"}}, {u"first"}},
        {"count 0", {{"Count", "0"}, {"CH1_name", "a"}}, {}},
    };
    int runs = channelDialog.runs;
    for (const Case& c : cases) {
        Fields fields{{"Result", "OK"}};
        // Result goes in front of the case's fields, as the reply would otherwise fail the result
        // check before the channels are looked at.
        fields.insert(fields.end(), c.fields.begin(), c.fields.end());
        EXPECT_EQ(0, Deliver("getChannels", fields)) << c.what;
        // The dialog opens once for each accepted reply, even when the list is empty. The macro
        // evaluates its arguments once, so the increment is applied once.
        EXPECT_EQ(++runs, channelDialog.runs) << c.what;
        std::vector<std::u16string> names;
        // A channel without a name would show up as "(absent)" and fail the comparison, instead of
        // going unnoticed.
        for (CCHANNEL* ch = Channel_First(); ch; ch = ch->next) names.push_back(ch->name.value_or(u"(absent)"));
        EXPECT_EQ(c.names, names) << c.what;
    }
    CCHANNEL* talk = nullptr;
    // The huge count must not disturb the details of the one real channel, so info, count and flag
    // are checked too.
    Deliver("getChannels", {{"Result", "OK"},
                            {"Count", "999999"},
                            {"CH1_name", "talk"},
                            {"CH1_info", "i"},
                            {"CH1_nopost", "1"},
                            {"CH1_count", "3"}});
    talk = Channel_First();
    ASSERT_NE(nullptr, talk);
    EXPECT_EQ(u"i", *talk->info);
    EXPECT_EQ(3u, talk->count);
    EXPECT_EQ(CHF_NOPOST, talk->flags);
    EXPECT_TRUE(prompt.boxes.empty());
}

// A reply the client cannot use is rejected, with a line in the diagnostic log; the dispatcher's
// answer 1 makes the connection end the exchange with 0x120, which the user is told about.
TEST_F(Dispatcher, UnusableRepliesAreRejectedAndLogged) {
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // The id with a line break matters because the id is written to the configuration file, where
    // the second line would read as a setting of its own. For Count, ten digits are too many,
    // while the nine digits of 999999999 are accepted in the test above.
    struct Case {
        const char* name;
        Fields fields;
        const char* line;
    } cases[] = {
        {"getNewId", {}, "CBIC_SLPPCLIENT.RDP_getNewId: ErrorCode 0x00000120."},
        {"getNewId", {{"NewID", ""}}, "CBIC_SLPPCLIENT.RDP_getNewId: ErrorCode 0x00000120."},
        {"getNewId", {{"NewID", "\x01"}}, "CBIC_SLPPCLIENT.RDP_getNewId: ErrorCode 0x00000120."},
        {"getNewId", {{"NewID", "x\r\nSLPP.Host = elsewhere"}}, "CBIC_SLPPCLIENT.RDP_getNewId: ErrorCode 0x00000120."},
        {"getChannels", {{"CH1_name", "a"}}, "CBIC_SLPPCLIENT.RDP_getChannels: ErrorCode 0x00000120."},
        {"getChannels",
         {{"Count", "1234567890"}, {"CH1_name", "a"}},
         "CBIC_SLPPCLIENT.RDP_getChannels: ErrorCode 0x00000120."},
        {"getChannels",
         {{"Count", "many"}, {"CH1_name", "a"}},
         "CBIC_SLPPCLIENT.RDP_getChannels: ErrorCode 0x00000120."},
        {"getChannels", {{"Count", ""}}, "CBIC_SLPPCLIENT.RDP_getChannels: ErrorCode 0x00000120."},
    };
    // A channel from before shows whether a rejected list has touched the old one.
    Channel_Add(u"kept", nullptr, 0, false);
    // Several cases log the same text, so finding it would prove nothing after the first one.
    // Counting before and after shows that each case adds exactly one line.
    auto linesOf = [&](const char* line) {
        const std::string log = DiagnosticLog();
        std::size_t found = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++found;
        return found;
    };
    for (const Case& c : cases) {
        Fields fields{{"Result", "OK"}};
        fields.insert(fields.end(), c.fields.begin(), c.fields.end());
        const std::string what = std::string(c.name) + " " + (c.fields.empty() ? "" : c.fields[0].second);
        const std::size_t before = linesOf(c.line);
        EXPECT_EQ(1, Deliver(c.name, fields)) << what;
        EXPECT_EQ(before + 1, linesOf(c.line)) << what;
    }
    // A rejected id is neither stored nor used to open the stream.
    EXPECT_FALSE(config->Has("SLPP.LUID"));
    EXPECT_FALSE(client->Connection().StreamOpen());
    EXPECT_EQ(0, channelDialog.runs);
    ASSERT_NE(nullptr, Channel_First()) << "a rejected channel list leaves the list as it was";
    EXPECT_EQ(u"kept", *Channel_First()->name);
    EXPECT_TRUE(prompt.boxes.empty()) << "the box comes with the end of the exchange";
}

TEST_F(Dispatcher, GetNewIdStoresTheIdQuotedAndConnects) {
    EXPECT_EQ(0, Deliver("getNewId", {{"Result", "OK"}, {"NewID", "0123abc"}}));
    // The file on disk is read, not the object in memory, so the id must already have been saved
    // when the handler returns.
    EXPECT_NE(std::string::npos, ReadFile(folder + "Drifmar_cfg.txt").find("SLPP.LUID = \"0123abc\"\r\n"));
    // The handler connects by itself with the new id; the test has not called Connect.
    ASSERT_TRUE(stream.AcceptClient());
    EXPECT_EQ("POST /\r\n\r\n0123abc\r\n", stream.Greeting());
    EXPECT_TRUE(client->Connection().StreamOpen());
}

TEST_F(Dispatcher, HandlersSurviveAbsentListsAndValues) {
    // A missing name with missing lists is accepted and ignored.
    EXPECT_EQ(0, CBIC_SLPPCLIENT::RDP_Dispatch(nullptr, nullptr, nullptr, client.get()));
    // The list ends at the null key, so the four keys before it are seen, each with an absent
    // value.
    const char* keys[] = {"Entry", "Channel", "Num", "ret", nullptr};
    const char* values[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    // Keys without values carry nothing: no bottle, vote or log line reaches the intake and no
    // channel is listed. The two replies that need a "Result" are rejected, each with the
    // server's error shown once.
    const std::pair<const char*, int> cases[] = {
        {"channelList", 0}, {"channelUsers", 0}, {":SLPP_Disconnect", 0},          {"broadcastMessage", 0},
        {"fetchLog", 1},    {"getChannels", 1},  {"forceBroadcastInformation", 0},
    };
    // All names go to the same client in turn. The stream's end with no code shows no box, so the
    // two boxes counted below come from fetchLog and getChannels.
    for (const auto& [name, result] : cases)
        EXPECT_EQ(result, CBIC_SLPPCLIENT::RDP_Dispatch(name, keys, values, client.get())) << name;
    EXPECT_TRUE(intake.items.empty());
    EXPECT_EQ(nullptr, Channel_First());
    EXPECT_EQ(2u, prompt.boxes.size());
}
