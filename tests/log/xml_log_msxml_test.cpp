// The XML bottle log through the platform's DOMDocument: a saved tab read back, hand-made
// files with every result code, and files made to hurt a parser.
#include <windows.h>
#include <objbase.h>

#include <random>

#include "client/log/log_intake.h"
#include "client/log/log_panel_model.h"
#include "client/log/win32/msxml_dom.h"
#include "client/log/xml_log.h"
#include "common/util/file_io.h"
#include "common/util/sjis.h"
#include "tests/log/log_test_support.h"
#include "tests/log/xml_log_cases.h"

namespace {

class CPATHCHOOSER : public IXmlLogFileChooser {
public:
    std::u16string path;
    bool ChooseSavePath(const std::u16string&, std::u16string& out) override {
        out = path;
        return true;
    }
    bool ChooseOpenPath(std::u16string& out) override {
        out = path;
        return true;
    }
};

std::u16string Number(unsigned n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

struct Bottle {
    std::u16string date, channel, ghost, votes, agrees, script, mid;
};

class MsxmlLogTest : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ActionFile_Parse(ActionFile_DefaultBytes());
        context.panel = &panel;
    }
    void TearDown() override {
        CoUninitialize();
        LogTest::TearDown();
    }
    void Live(const Bottle& b) {
        LogIntake(&context, u"$broadcastMessage", nullptr, b.channel.c_str(), b.ghost.c_str(), b.votes.c_str(),
                  b.agrees.c_str(), b.script.c_str(), b.mid.c_str());
    }
    // Writes the bytes to a file of that name and reads it as the user would.
    int LoadBytes(const std::string& bytes, const std::u16string& name = u"hand.xml") {
        chooser.path = folder.File(name);
        EXPECT_EQ(dm::WriteWholeFile(chooser.path, bytes), dm::kFileOk);
        return Load();
    }
    int Load() { return XmlLog_Load(context, chooser, dm::CreateMsxmlDocument); }
    // The entries of a tab, oldest first.
    std::vector<CLOGENTRY*> InTab(std::u16string_view name) { return EntriesInTab(panel, name); }
    static std::string File(const std::string& messages) { return XmlLogFile(messages); }
    static std::string Message(const std::string& mid, const std::string& script) { return XmlLogMessage(mid, script); }

    CSCRATCHFOLDER folder;
    CPATHCHOOSER chooser;
    CLOGPANELMODEL panel;
    LogIntakeContext context;
};

TEST_F(MsxmlLogTest, ParserCanBeCreated) { EXPECT_NE(dm::CreateMsxmlDocument(), nullptr); }

TEST_F(MsxmlLogTest, ASavedTabReadsBackIntoATabNamedAfterTheFile) {
    const std::vector<Bottle> bottles = {
        {u"", u"雑談", u"さくら", u"3", u"1", u"\\h\\s[0]こんにちは & <さようなら>\\e", u"0123456789abcdef"},
        {u"", u"雑談", u"ﾐｻｷ", u"12", u"0", u"a&amp;b \"q\" 'a' ]]> \\URL[http://x/]", u"abcdef0123456789"},
        {u"", u"雑談", u"うにゅう", u"0", u"7", u"\\u\\s[10]ｶﾀｶﾅ ★ 表示\\n\\e", u"m&<\">'x"},
    };
    for (int i = 0; i < 3; ++i) {
        clock.Set(2007, 1, 2, 3, 4, 5 + i);
        Live(bottles[i]);
    }
    chooser.path = folder.File(u"round.xml");
    ASSERT_EQ(XmlLog_Save(panel, panel.FindTab(u"雑談"), chooser, kTestStylesheet), kXmlLogOk);
    const std::vector<CLOGENTRY*> saved = InTab(u"雑談");

    ASSERT_EQ(Load(), kXmlLogOk);
    const std::vector<CLOGENTRY*> loaded = InTab(u"round.xml");
    ASSERT_EQ(loaded.size(), 3u);
    // The file holds the newest first; the loaded entries are in the order of their times,
    // as the saved tab was.
    for (std::size_t i = 0; i < 3; ++i) {
        const CLOGENTRY* a = saved[i];
        const CLOGENTRY* b = loaded[i];
        EXPECT_EQ(b->Mid(), a->Mid());
        EXPECT_EQ(b->Date(), a->Date());
        EXPECT_EQ(b->Channel(), a->Channel());
        EXPECT_EQ(b->Ghost(), a->Ghost());
        EXPECT_EQ(b->Script(), a->Script()) << Utf8(a->Script());
        EXPECT_EQ(b->Votes(), a->Votes());
        EXPECT_EQ(b->Agrees(), a->Agrees());
        EXPECT_TRUE(b->flags & LOGF_FILELOAD);
    }
    EXPECT_EQ(loaded[2]->Date(), u"07/01/02 03:04:07");
    EXPECT_TRUE(loaded[0]->flags & LOGF_VOTABLE);  // 16 characters
    EXPECT_FALSE(loaded[2]->flags & LOGF_VOTABLE);
    EXPECT_NE(loaded[1]->url, nullptr);

    // The same file again adds its bottles again, into the same tab.
    const int tabs = panel.TabCount();
    ASSERT_EQ(Load(), kXmlLogOk);
    EXPECT_EQ(InTab(u"round.xml").size(), 6u);
    EXPECT_EQ(panel.TabCount(), tabs);
}

TEST_F(MsxmlLogTest, GeneratedEntriesSurviveTheRoundTrip) {
    // Every class of character the escapes and the code page touch, inside the texts.
    const std::u16string pool[] = {u"&",  u"<",  u">", u"\"", u"'", u"&amp;", u"&lt;", u"]]>", u"a",
                                   u"Z",  u"9",  u" ", u"\\", u"%", u"[",     u"]",    u"=",   u"/",
                                   u"あ", u"漢", u"ｱ", u"ﾞ",  u"★", u"～",    u"ー",   u"\\n", u"\\URL["};
    std::mt19937 random(7);
    auto text = [&](int length) {
        std::u16string out = u"x";
        for (int i = 0; i < length; ++i) out += pool[random() % std::size(pool)];
        return out;  // spaces at the end survive; a text of spaces alone would be dropped
    };
    std::vector<Bottle> bottles;
    for (int i = 0; i < 200; ++i) {
        Bottle b{u"", u"gen", text(5), Number(random() % 1000), u"0", text(random() % 80), text(14)};
        Live(b);
    }
    chooser.path = folder.File(u"gen.xml");
    ASSERT_EQ(XmlLog_Save(panel, panel.FindTab(u"gen"), chooser, kTestStylesheet), kXmlLogOk);
    ASSERT_EQ(Load(), kXmlLogOk);
    const auto saved = InTab(u"gen");
    const auto loaded = InTab(u"gen.xml");
    ASSERT_EQ(loaded.size(), saved.size());
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const CLOGENTRY* a = saved[i];
        EXPECT_EQ(loaded[i]->Script(), a->Script()) << Utf8(a->Script());
        EXPECT_EQ(loaded[i]->Mid(), a->Mid()) << Utf8(a->Mid());
        EXPECT_EQ(loaded[i]->Ghost(), a->Ghost());
        EXPECT_EQ(loaded[i]->Votes(), a->Votes());
    }
}

// Through the file on disk and the platform's parser, as the program reads it.
TEST_F(MsxmlLogTest, TextsAFileCannotCarryAsTheyAreReadBackExactly) {
    ExpectAwkwardTextsRoundTrip(panel, context, clock, [this](const std::string& bytes, const std::u16string& name) {
        return LoadBytes(bytes, name);
    });
}

TEST_F(MsxmlLogTest, HandMadeFilesAndTheirResults) {
    int n = 0;
    for (const XMLLOGFILECASE& c : XmlLogFileCases()) {
        LogList_Clear();
        const std::u16string name = u"case" + Number(n++) + u".xml";
        EXPECT_EQ(LoadBytes(c.bytes, name), c.result) << c.what;
        EXPECT_EQ(InTab(name).size(), c.entries) << c.what;
        if (!c.script.empty() && !InTab(name).empty()) {
            EXPECT_EQ(InTab(name).back()->Script(), c.script) << c.what;
        }
    }
    LogList_Clear();
    ASSERT_EQ(LoadBytes(File(Message("m1", "<![CDATA[a<b]]>&#x3042;&#12354;")), u"cdata.xml"), kXmlLogOk);
    EXPECT_EQ(LogList_Newest()->Script(), u"a<bああ");
    LogList_Clear();
    ASSERT_EQ(LoadBytes(File(Message("m1", "  two  spaces  ")), u"spaces.xml"), kXmlLogOk);
    EXPECT_EQ(LogList_Newest()->Script(), u"  two  spaces  ");
}

TEST_F(MsxmlLogTest, FilesMadeToHurtTheParserLoadWithoutHarm) {
    // Deep nesting inside a field: the parser's own bound decides (Wine's refuses past about
    // 256 levels; a not well-formed text is refused by any), and within it the reader takes
    // the field's text without a stack of its own.
    std::string open, close;
    for (int i = 0; i < 250; ++i) open += "<a>";
    for (int i = 0; i < 250; ++i) close += "</a>";
    LogList_Clear();
    ASSERT_EQ(LoadBytes(File(Message("m1", "one") + Message("m2", "<b>t" + open + "x" + close + "</b>y")), u"deep.xml"),
              kXmlLogOk);
    ASSERT_EQ(InTab(u"deep.xml").size(), 2u);
    EXPECT_EQ(InTab(u"deep.xml")[0]->Script(), u"txy");  // the file's last, at the foot of the tab
    open.clear();
    close.clear();
    for (int i = 0; i < 200000; ++i) open += "<a>";
    for (int i = 0; i < 200000; ++i) close += "</a>";
    EXPECT_EQ(LoadBytes("<bottlelog v=\"1\"><message mid=\"m\"><script>" + open + "x", u"deep2.xml"), kXmlLogNoRoot);
    const int deep = LoadBytes(File(Message("m1", "one") + Message("m2", open + "x" + close)), u"deep3.xml");
    EXPECT_TRUE(deep == kXmlLogOk || deep == kXmlLogNoRoot) << deep;
    // Binary garbage, with and without the root's name in it.
    std::mt19937 random(3);
    std::string garbage(1 << 20, '\0');
    for (char& c : garbage) c = static_cast<char>(random());
    EXPECT_EQ(LoadBytes(garbage, u"garbage.xml"), kXmlLogNoBottleLog);
    garbage.insert(1000, "<bottlelog ");
    EXPECT_EQ(LoadBytes(garbage, u"garbage2.xml"), kXmlLogNoRoot);
    // One huge line: an 8 MB script.
    LogList_Clear();
    EXPECT_EQ(LoadBytes(File(Message("m", std::string(8 << 20, 'x'))), u"huge.xml"), kXmlLogOk);
    ASSERT_NE(LogList_Newest(), nullptr);
    EXPECT_EQ(LogList_Newest()->Script().size(), std::size_t(8) << 20);
    // Larger than a bottle log is ever allowed to be: not read at all.
    EXPECT_EQ(LoadBytes(std::string(kMaxXmlLogBytes + 1, ' '), u"too-large.xml"), kXmlLogCannotOpen);
}

}  // namespace

#include "client/log/win32/play_sound.h"

namespace {

TEST_F(MsxmlLogTest, SoundRuleWithTheSystemPlayerNeverWaitsOnAMissingFile) {
    // sndPlaySoundW asynchronously and without the default sound: a missing file is silent
    // and the intake goes on.
    dm::CWIN32PLAYSOUND player;
    context.sound = &player;
    ActionFile_Parse(
        dm::Utf16ToSjis(u"r\r\n\t1\t\r\n\t\t2\t\"" + folder.File(u"missing.wav") + u"\"\r\n\t\t1\t\"鳴った\"\r\n"));
    LogIntake(&context, u"$broadcastMessage", nullptr, u"c", u"g", u"0", u"0", u"s", u"m");
    ASSERT_NE(LogList_Newest(), nullptr);
    EXPECT_GE(panel.FindTab(u"鳴った"), 0);
}

}  // namespace
