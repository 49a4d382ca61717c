/*
 * Tests the rule file that decides what happens to a log entry. The parser turns lines into a flat
 * list of nodes whose level comes from the leading tabs: rule head, condition or action.
 * Evaluation walks that list in file order with one running true or false result; conditions
 * change it, and actions are passed to a handler while it is true. The parsed nodes are shared by
 * the whole program, so a test has to parse or load its rules before it evaluates. Evaluation also
 * marks the entry as routed, which can change the outcome of a second run.
 */
#include "client/log/action_file.h"

#include <optional>
#include <vector>

#include "common/util/file_io.h"
#include "common/util/sjis.h"
#include "tests/log/log_test_support.h"
#include "tests/util/file_size_limit.h"

namespace {

struct Call {
    std::uint32_t code;
    // Optional, so that a call with a null text differs from one with an empty text.
    std::optional<std::u16string> text;
    bool operator==(const Call& o) const { return code == o.code && text == o.text; }
};

struct Recorder {
    std::vector<Call> calls;
    static int Handle(CLOGENTRY*, std::uint32_t code, const char16_t* text, void* context) {
        // The handler is a plain function without an object, so the recorder travels through the
        // context pointer given to ActionFile_Evaluate.
        auto* self = static_cast<Recorder*>(context);
        self->calls.push_back(Call{code, text ? std::optional<std::u16string>(text) : std::nullopt});
        return 0;
    }
    // The tab actions after the row refresh call.
    std::vector<std::u16string> Tabs() const {
        std::vector<std::u16string> tabs;
        for (const Call& c : calls) {
            if (c.code == kActionTab) tabs.push_back(*c.text);
        }
        return tabs;
    }
};

// Rule file text written in UTF-8 here, given to the parser as Shift-JIS with CR LF lines.
void Rules(std::u16string_view text) { ActionFile_Parse(dm::Utf16ToSjis(text)); }

class ActionFileTest : public LogTest {
protected:
    // Puts the arguments that most conditions do not look at last, so that a test can leave them
    // out; LogEntry_New takes them in another order.
    CLOGENTRY* Entry(const char16_t* channel, const char16_t* ghost, const char16_t* script, std::uint32_t flags,
                     const char16_t* votes = u"0", const char16_t* agrees = u"0",
                     const char16_t* date = u"07/03/04 05:06:07") {
        return LogEntry_New(date, channel, ghost, votes, agrees, script, u"0123456789abcdef", flags);
    }
    std::vector<std::u16string> TabsFor(CLOGENTRY* e) {
        Recorder r;
        // This sets LOGF_ROUTED on the entry, so a second call with the same entry can give other
        // tabs if a rule asks for that flag.
        ActionFile_Evaluate(e, Recorder::Handle, &r);
        return r.Tabs();
    }
};

TEST_F(ActionFileTest, LinesBecomeNodesInFileOrder) {
    Rules(
        u"\"第\"\"一\"\"\"\r\n"
        u"\tD\t\"0001\"\r\n"
        u"\t\t1\t\"a\", \"b\"\r\n"
        u"plain name\r\n"
        u"\t2\tbare, with commas\r\n"
        u"\"unclosed\r\n"
        u"\t\t1f\t\"x\"\"y\" ignored ,   last bare\r\n"
        u"\t\t\t7\t\"three tabs\"\r\n");
    const auto& n = ActionFile_Nodes();
    // No tab makes a rule head, one a condition, two or more an action. A head has no code in the
    // file and gets its running number instead, so the three heads carry 1, 2 and 3. Conditions
    // and actions carry the hex code before their second field, so D is 13. Quoted arguments
    // follow the quoting of lists, with text between a closing quote and the comma dropped.
    ASSERT_EQ(n.size(), 8u);
    EXPECT_EQ(n[0].level, kActionLevelRule);
    EXPECT_EQ(n[0].code, 1u);
    EXPECT_EQ(n[0].argument, u"第\"一\"");
    EXPECT_EQ(n[1].level, kActionLevelCondition);
    EXPECT_EQ(n[1].code, 0xdu);
    EXPECT_EQ(n[1].argument, u"0001");
    EXPECT_EQ(n[2].level, kActionLevelAction);
    // Several items are joined with the character U+0001. The literal is split because b is a hex
    // digit and would otherwise become part of the escape.
    EXPECT_EQ(n[2].argument,
              u"a\x0001"
              u"b");
    EXPECT_EQ(n[2].items, (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(n[3].code, 2u);
    EXPECT_EQ(n[3].argument, u"plain name");
    EXPECT_EQ(n[4].argument, u"bare, with commas");
    EXPECT_EQ(n[5].code, 3u);
    EXPECT_EQ(n[5].argument, u"");  // an opening quote without a closing one
    EXPECT_EQ(n[6].code, 0x1fu);
    EXPECT_EQ(n[6].items, (std::vector<std::u16string>{u"x\"y", u"last bare"}));
    EXPECT_EQ(n[7].level, kActionLevelAction);
    EXPECT_EQ(n[7].code, 7u);
}

TEST_F(ActionFileTest, UnreadableLinesAreSkippedAndAnEmptyLineEndsTheFile) {
    Rules(
        u"rule\r\n"
        u"\t1\r\n"           // no tab after the code: no node
        u"\t1 \"x\"\r\n"     // a space is no tab either
        u"\tzz\t\"x\"\r\n"   // no code, and no tab where it stops
        u"\t0x1\t\"x\"\r\n"  // the code stops at the x
        u"\t\t\t\r\n"        // nothing after the tabs
        u"\t\t0\t\r\n"       // code 0: an action that does nothing
        u"\t1\t\r\n"
        u"\r\n"
        u"after\r\n");
    const auto& n = ActionFile_Nodes();
    // The three are the head, the action with code 0 and the last condition. The line named after
    // comes behind the empty line and is not read.
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(n[1].level, kActionLevelAction);
    EXPECT_EQ(n[1].code, 0u);
    EXPECT_EQ(n[1].argument, u"");
    EXPECT_EQ(n[1].items, (std::vector<std::u16string>{u""}));
    EXPECT_EQ(n[2].code, 1u);
}

TEST_F(ActionFileTest, OnlyCrEndsALineAndTheCharacterAfterItGoesWithIt) {
    // The X after the first CR is swallowed just as an LF would be. The last CR is the final byte,
    // so the parser must not expect a character behind it.
    ActionFile_Parse("one\rXtwo\n\tthree\r\n\t1\t\r");
    const auto& n = ActionFile_Nodes();
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(n[0].argument, u"one");
    EXPECT_EQ(n[1].argument, u"two\n\tthree");  // a lone LF ends nothing
    EXPECT_EQ(n[2].level, kActionLevelCondition);
}

TEST_F(ActionFileTest, DefaultRulesAreWrittenByteForByte) {
    // Tabs, then the text after them, line by line as the default rule file reads.
    const std::pair<int, std::u16string> lines[] = {
        {0, u"\"★クリップ\""},
        {1, u"d\t\"0008\""},
        {2, u"1\t\"クリップ\""},
        {2, u"5\t"},
        {0, u"\"★ファイル(処理済)\""},
        {1, u"d\t\"0020\""},
        {2, u"102\t"},
        {1, u"d\t\"40000000\""},
        {2, u"5\t"},
        {0, u"\"★ファイル\""},
        {1, u"d\t\"0020\""},
        {2, u"1\t\"%owner%\""},
        {2, u"5\t"},
        {0, u"\"★ダウン(処理済)\""},
        {1, u"d\t\"0040\""},
        {2, u"102\t"},
        {1, u"d\t\"40000000\""},
        {2, u"5\t"},
        {0, u"\"★ダウン\""},
        {1, u"d\t\"0064\""},
        {2, u"1\t\"ﾀﾞｳﾝﾛｰﾄﾞ - %owner%\""},
        {2, u"5\t"},
        {0, u"\"カレントタブ\""},
        {1, u"1\t"},
        {2, u"1\t\"カレント\""},
        {0, u"\"チャンネルタブ\""},
        {1, u"d\t\"0001\""},
        {2, u"1\t\"%channel%\""},
    };
    std::u16string expected;
    for (const auto& [tabs, text] : lines) expected += std::u16string(tabs, u'\t') + text + u"\r\n";
    EXPECT_EQ(ActionFile_DefaultText(), expected);
    const std::string bytes = ActionFile_DefaultBytes();
    EXPECT_EQ(bytes, dm::Utf16ToSjis(expected));
    EXPECT_EQ(bytes.substr(0, 3), "\"\x81\x9a");  // the star in code page 932
    // Half-width kana take one byte each in code page 932, so these eight characters are eight
    // bytes, while the star above takes two.
    EXPECT_NE(bytes.find("\xc0\xde\xb3\xdd\xdb\xb0\xc4\xde - %owner%"), std::string::npos);

    CSCRATCHFOLDER folder;
    const std::u16string missing = folder.File(u"Action_cfg.txt");
    EXPECT_EQ(ActionFile_Load(missing.c_str(), nullptr), 0);
    std::string written;
    ASSERT_EQ(dm::ReadWholeFile(missing, written, 1 << 20), dm::kFileOk);
    EXPECT_EQ(written, bytes);
    // One node for each of the 28 lines, so no default line is dropped as unreadable.
    EXPECT_EQ(ActionFile_Nodes().size(), 28u);

    // A file that exists but is empty counts like a missing one and gets the default rules written
    // into it.
    const std::u16string empty = folder.File(u"empty.txt");
    ASSERT_EQ(dm::WriteWholeFile(empty, ""), dm::kFileOk);
    // Empties the node list first, so that the 28 nodes counted below can come only from the
    // second load.
    ActionFile_Clear();
    EXPECT_EQ(ActionFile_Load(empty.c_str(), nullptr), 0);
    ASSERT_EQ(dm::ReadWholeFile(empty, written, 1 << 20), dm::kFileOk);
    EXPECT_EQ(written, bytes);
    EXPECT_EQ(ActionFile_Nodes().size(), 28u);
}

#ifndef _WIN32
// The default rules written at a first start either arrive whole or not at all: a half file
// would be read as the user's own rules at the next start.
TEST_F(ActionFileTest, AnInterruptedFirstWriteLeavesNoHalfFile) {
    CSCRATCHFOLDER folder;
    const std::u16string path = folder.File(u"Action_cfg.txt");
    {
        // The default text is longer than 100 bytes, so the write fails partway, yet the load
        // still reports 0. The inner block ends the limit before the second load, which has to be
        // able to write.
        CFILESIZELIMIT full(100);
        EXPECT_EQ(ActionFile_Load(path.c_str(), nullptr), 0);
    }
    EXPECT_EQ(ActionFile_Nodes().size(), 28u) << "the defaults serve this run";
    EXPECT_EQ(OnDisk(path), "<missing>");
    // The temporary file must be gone as well, not just the file under its final name.
    EXPECT_EQ(OnDisk(dm::CREPLACEMENTFILE::TemporaryPath(path)), "<missing>");
    ActionFile_Clear();
    EXPECT_EQ(ActionFile_Load(path.c_str(), nullptr), 0);
    EXPECT_EQ(OnDisk(path), ActionFile_DefaultBytes()) << "the next start writes them again";
}
#endif

TEST_F(ActionFileTest, AUserFileIsUsedAndNeverRewritten) {
    CSCRATCHFOLDER folder;
    const std::u16string path = folder.File(u"Action_cfg.txt");
    const std::string mine = dm::Utf16ToSjis(u"mine\r\n\t1\t\r\n\t\t1\t\"全部\"\r\n");
    ASSERT_EQ(dm::WriteWholeFile(path, mine), dm::kFileOk);
    EXPECT_EQ(ActionFile_Load(path.c_str(), nullptr), 0);
    std::string after;
    dm::ReadWholeFile(path, after, 1 << 20);
    EXPECT_EQ(after, mine);
    CLOGENTRY* e = Entry(u"c", u"g", u"s", LOGF_BROADCAST);
    EXPECT_EQ(TabsFor(e), std::vector<std::u16string>{u"全部"});

    // Too large to read: the default rules serve this run, the file stays as it is.
    const std::string huge(kMaxActionFileBytes + 1, 'x');
    ASSERT_EQ(dm::WriteWholeFile(path, huge), dm::kFileOk);
    EXPECT_EQ(ActionFile_Load(path.c_str(), nullptr), 0);
    EXPECT_EQ(ActionFile_Nodes().size(), 28u);
    // Reads with twice the limit, since the file is larger than the loader accepts and has to be
    // measured in full.
    dm::ReadWholeFile(path, after, 2 * kMaxActionFileBytes);
    EXPECT_EQ(after.size(), huge.size());

    EXPECT_EQ(ActionFile_Load(nullptr, nullptr), 1);
}

TEST_F(ActionFileTest, RowRefreshComesFirstAndRoutedIsSetAtTheEnd) {
    Rules(u"r\r\n\t1\t\r\n\t\t1\t\"t\"\r\n\t\t2\t\"snd.wav\"\r\n\t\t50\t\"x\"\r\n");
    CLOGENTRY* e = Entry(u"c", u"g", u"s", LOGF_BROADCAST);
    Recorder r;
    EXPECT_EQ(ActionFile_Evaluate(e, Recorder::Handle, &r), 0);
    // The row refresh carries no text. The other calls follow in file order, and the code written
    // as 50 arrives as 0x50 because codes are hex.
    EXPECT_EQ(r.calls, (std::vector<Call>{{0x201, std::nullopt}, {1, u"t"}, {2, u"snd.wav"}, {0x50, u"x"}}));
    EXPECT_EQ(e->flags, LOGF_BROADCAST | LOGF_ROUTED);
    // A null entry or a null handler is accepted and gives 0 without a further call, as the
    // unchanged count of four shows.
    EXPECT_EQ(ActionFile_Evaluate(nullptr, Recorder::Handle, &r), 0);
    EXPECT_EQ(ActionFile_Evaluate(e, nullptr, &r), 0);
    EXPECT_EQ(r.calls.size(), 4u);
}

struct ConditionCase {
    const char16_t* line;  // the condition line after its tab
    bool holds;
};

TEST_F(ActionFileTest, EveryConditionCode) {
    // channel "雑談", ghost "さくら", script "hello world" (11), votes "5", agrees "12x",
    // flags 0x00030001
    const ConditionCase cases[] = {
        {u"1\t", true},
        {u"2\t\"雑談\"", true},
        {u"2\t\"x\", \"雑談\"", true},
        {u"2\t\"雑\"", false},
        {u"2\t", false},
        {u"3\t\"x\", \"雑談\"", false},
        {u"3\t\"x\"", true},
        {u"4\t\"さくら\"", true},
        {u"4\t\"サクラ\"", false},
        {u"5\t\"さくら\"", false},
        {u"5\t\"うにゅう\"", true},
        {u"6\t\"lo w\"", true},
        {u"6\t\"LO\"", false},
        {u"6\t", true},
        {u"7\t\"x\", \"world\"", false},
        {u"7\t\"xyz\"", true},
        {u"7\t", false},
        {u"8\t\"11\", \"11\"", true},
        {u"8\t\"0\", \"10\"", false},
        {u"8\t\"11\"", false},
        {u"b\t\"5\", \"9\"", true},
        {u"B\t\"6\", \"9\"", false},
        {u"b\t\"0\"", false},
        {u"c\t\"12\", \"12\"", true},
        {u"c\t\"13\", \"20\"", false},
        {u"d\t\"0001\"", true},
        {u"d\t\"0040\"", false},
        {u"D\t\"20000\"", true},
        {u"e\t\"0040\"", true},
        {u"E\t\"0001\"", false},
        {u"10\t", true},
        {u"9\t", false},
        {u"0\t", false},
        {u"ff\t", false},
    };
    CLOGENTRY* e = Entry(u"雑談", u"さくら", u"hello world", 0x00030001, u"5", u"12x");
    for (const ConditionCase& c : cases) {
        Rules(std::u16string(u"r\r\n\t") + c.line + u"\r\n\t\t1\t\"yes\"\r\n");
        ASSERT_EQ(ActionFile_Nodes().size(), 3u) << Utf8(c.line);
        EXPECT_EQ(ActionFile_ConditionHolds(ActionFile_Nodes()[1], *e), c.holds) << Utf8(c.line);
        // The entry is shared by the cases and carries the routed flag from the first evaluation
        // on, so the masks in the table must not include that bit.
        EXPECT_EQ(TabsFor(e).size(), c.holds ? 1u : 0u) << Utf8(c.line);
    }
}

TEST_F(ActionFileTest, FlagConditionsNeverHoldForAnEntryWithoutFlags) {
    CLOGENTRY* e = Entry(u"c", u"g", u"s", 0);
    for (const char16_t* line : {u"d\t\"ffffffff\"", u"e\t\"0\"", u"10\t"}) {
        Rules(std::u16string(u"r\r\n\t") + line + u"\r\n\t\t1\t\"yes\"\r\n");
        // Asks the condition directly, because an evaluation would set the routed flag and the
        // next condition would no longer meet an entry without flags. Even e, which wants bits to
        // be absent, fails here.
        EXPECT_FALSE(ActionFile_ConditionHolds(ActionFile_Nodes()[1], *e)) << Utf8(line);
    }
}

TEST_F(ActionFileTest, CombiningModes) {
    CLOGENTRY* e = Entry(u"A", u"G", u"s", LOGF_BROADCAST);
    // Action 101 joins the following conditions with OR, 102 with AND, and another code such as
    // 1ff returns to plain, where a condition replaces the result. These take effect even while
    // the result is false, unlike the tab actions. The result starts false, so AND needs a true
    // condition before it: with 102 first, false and A gives false, whereas condition 1 followed
    // by 102 leaves the outcome to the rest.
    struct Case {
        const char16_t* body;
        bool fires;
    } cases[] = {
        {u"\t2\t\"B\"\r\n\t2\t\"A\"\r\n", true},  // plain: the last one decides
        {u"\t2\t\"A\"\r\n\t2\t\"B\"\r\n", false},
        {u"\t\t101\t\r\n\t2\t\"A\"\r\n\t2\t\"B\"\r\n", true},  // OR from a false start
        {u"\t\t101\t\r\n\t2\t\"B\"\r\n\t2\t\"C\"\r\n", false},
        {u"\t1\t\r\n\t\t102\t\r\n\t2\t\"A\"\r\n\t4\t\"G\"\r\n", true},  // AND
        {u"\t1\t\r\n\t\t102\t\r\n\t2\t\"A\"\r\n\t4\t\"X\"\r\n", false},
        {u"\t\t102\t\r\n\t2\t\"A\"\r\n", false},                             // AND starts from false
        {u"\t\t101\t\r\n\t2\t\"A\"\r\n\t\t1ff\t\r\n\t2\t\"B\"\r\n", false},  // back to plain
    };
    for (const Case& c : cases) {
        Rules(std::u16string(u"r\r\n") + c.body + u"\t\t1\t\"hit\"\r\n");
        EXPECT_EQ(TabsFor(e).size(), c.fires ? 1u : 0u) << Utf8(c.body);
    }
    // The mode is reset at every rule head.
    Rules(u"r\r\n\t\t101\t\r\nq\r\n\t2\t\"A\"\r\n\t2\t\"B\"\r\n\t\t1\t\"hit\"\r\n");
    EXPECT_TRUE(TabsFor(e).empty());
    // Actions run only while the result is true where they stand.
    Rules(u"r\r\n\t1\t\r\n\t\t1\t\"one\"\r\n\t2\t\"X\"\r\n\t\t1\t\"two\"\r\n\t1\t\r\n\t\t1\t\"three\"\r\n");
    EXPECT_EQ(TabsFor(e), (std::vector<std::u16string>{u"one", u"three"}));
    // Lines before the first rule head start false and plain.
    Rules(u"\t\t1\t\"before\"\r\n\t1\t\r\n\t\t1\t\"after\"\r\n");
    EXPECT_EQ(TabsFor(e), std::vector<std::u16string>{u"after"});
}

TEST_F(ActionFileTest, StopEndsTheEvaluationAtTheNextRuleHead) {
    CLOGENTRY* e = Entry(u"A", u"G", u"s", LOGF_BROADCAST);
    Rules(
        u"r1\r\n\t1\t\r\n\t\t1\t\"a\"\r\n\t\t5\t\r\n\t\t1\t\"b\"\r\n"
        u"r2\r\n\t1\t\r\n\t\t1\t\"c\"\r\n");
    // The stop takes effect at the next rule head, not on the spot, so b behind it still runs
    // while r2 does not. The entry is marked as routed all the same.
    EXPECT_EQ(TabsFor(e), (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_TRUE(e->flags & LOGF_ROUTED);
    // A stop that does not fire stops nothing.
    Rules(u"r1\r\n\t2\t\"X\"\r\n\t\t5\t\r\nr2\r\n\t1\t\r\n\t\t1\t\"c\"\r\n");
    EXPECT_EQ(TabsFor(e), std::vector<std::u16string>{u"c"});
}

TEST_F(ActionFileTest, SkipPassesOverTheRestOfTheRuleAndNMore) {
    CLOGENTRY* e = Entry(u"A", u"G", u"s", LOGF_BROADCAST);
    const std::u16string tail =
        u"r2\r\n\t1\t\r\n\t\t1\t\"r2\"\r\nr3\r\n\t1\t\r\n\t\t1\t\"r3\"\r\n"
        u"r4\r\n\t1\t\r\n\t\t1\t\"r4\"\r\n";
    Rules(u"r1\r\n\t1\t\r\n\t\t6\t\"1\"\r\n\t\t1\t\"r1\"\r\n" + tail);
    // Action 6 leaves its own rule at once, so r1 gives no tab, and 1 more rule is passed over,
    // which is r2. Without an argument the number is 0 and r2 runs.
    EXPECT_EQ(TabsFor(e), (std::vector<std::u16string>{u"r3", u"r4"}));
    Rules(u"r1\r\n\t1\t\r\n\t\t6\t\r\n\t\t1\t\"r1\"\r\n" + tail);
    EXPECT_EQ(TabsFor(e), (std::vector<std::u16string>{u"r2", u"r3", u"r4"}));
    Rules(u"r1\r\n\t1\t\r\n\t\t6\t\"2\"\r\n" + tail);
    EXPECT_EQ(TabsFor(e), std::vector<std::u16string>{u"r4"});
    // The largest unsigned 32-bit number: a counter that added one for the current rule would wrap
    // to 0 and skip nothing.
    Rules(u"r1\r\n\t1\t\r\n\t\t6\t\"4294967295\"\r\n" + tail);
    EXPECT_TRUE(TabsFor(e).empty());
}

TEST_F(ActionFileTest, ReEvaluationWithTheRoutedMask) {
    // On the first run the download bit matches but 40000000 is not set, so the AND gives false,
    // the stop does not fire and the next rule adds dl. That run sets the routed flag, which is
    // the bit in that mask, so on the second run both conditions hold and the first rule stops.
    // The live entry lacks the 0040 bit, so it reaches the last rule each time.
    Rules(
        u"done\r\n\td\t\"0040\"\r\n\t\t102\t\r\n\td\t\"40000000\"\r\n\t\t5\t\r\n"
        u"first\r\n\td\t\"0040\"\r\n\t\t1\t\"dl\"\r\n\t\t5\t\r\n"
        u"all\r\n\t1\t\r\n\t\t1\t\"all\"\r\n");
    CLOGENTRY* e = Entry(u"c", u"g", u"s", LOGF_DOWNLOAD | LOGF_PLAYABLE);
    EXPECT_EQ(TabsFor(e), std::vector<std::u16string>{u"dl"});
    EXPECT_TRUE(TabsFor(e).empty());  // routed before: the first rule stops at once
    CLOGENTRY* live = Entry(u"c", u"g", u"s", LOGF_BROADCAST);
    EXPECT_EQ(TabsFor(live), std::vector<std::u16string>{u"all"});
    EXPECT_EQ(TabsFor(live), std::vector<std::u16string>{u"all"});
}

TEST_F(ActionFileTest, PlaceholdersExpandInOrder) {
    CLOGENTRY* e = Entry(u"ch%ghost%", u"gh%date%", u"s", LOGF_BROADCAST, u"0", u"0", u"07/03/04 05:06:07");
    // Replacement goes name by name over the whole text, so inserted text is searched for the
    // names that come later: ch%ghost% becomes chgh%date% and then ends in the date.
    EXPECT_EQ(ActionFile_Expand(u"%channel%|%ghost%|%owner%", *e),
              u"chgh07/03/04 05:06:07|gh07/03/04 05:06:07|%owner%");
    EXPECT_EQ(ActionFile_Expand(u"%year%-%yy%-%month%-%day% %hour%:%minute%:%second%", *e), u"07-07-03-04 05:06:07");
    EXPECT_EQ(ActionFile_Expand(u"no placeholders", *e), u"no placeholders");

    CLOGENTRY* shortDate = Entry(u"c", u"g", u"s", 1, u"0", u"0", u"07/03/04");
    // The parts are cut from fixed positions, day at 6 and hour at 9, so a date of eight
    // characters has a day but nothing for the time.
    EXPECT_EQ(ActionFile_Expand(u"[%day%][%hour%][%minute%][%second%]", *shortDate), u"[04][][][]");
    CLOGENTRY* fileDate = Entry(u"c", u"g", u"s", 1, u"0", u"0", u"2007/03/04 05:06:07 JST");
    // The fixed positions also apply to a date with a four-digit year: %yy% takes its first two
    // characters, 20, and %second% takes positions 15 and 16, which here hold 6 and a colon.
    EXPECT_EQ(ActionFile_Expand(u"%date%|%yy%|%second%", *fileDate), u"2007/03/04 05:06:07 JST|20|6:");

    Rules(u"r\r\n\t1\t\r\n\t\t1\t\"%channel% %hour%\"\r\n");
    EXPECT_EQ(TabsFor(e), std::vector<std::u16string>{u"chgh07/03/04 05:06:07 05"});
}

TEST(ActionFileHex, HexReadingStopsAtTheFirstNonDigit) {
    EXPECT_EQ(ActionFile_HexValue(u"40000000"), 0x40000000u);
    EXPECT_EQ(ActionFile_HexValue(u"fFz1"), 0xffu);
    EXPECT_EQ(ActionFile_HexValue(u""), 0u);
    // Too many digits give the largest value instead of keeping the last eight, which would be
    // 56789abc.
    EXPECT_EQ(ActionFile_HexValue(u"123456789abc"), 0xFFFFFFFFu);
}

}  // namespace
