// Natively, the XML bottle log reader over libxml2 standing in for the platform's parser: the
// hand-made files give the results they give under Wine, a saved tab reads back (and is valid
// against its own document type), and the parser's depth bound decides about deep files.
#include "client/log/log_intake.h"
#include "client/log/log_panel_model.h"
#include "client/log/xml_log.h"
#include "common/util/sjis.h"
#include "tests/log/log_test_support.h"
#include "tests/log/xml_log_cases.h"
#include "tests/log/xml_log_validity.h"
#include "tests/support/libxml2_dom.h"

namespace {

// The context points at the fixture's own panel, so whatever the intake or Read adds can be found
// through InTab. Bytes go straight to the reader, with no file on disk.
class Libxml2LogTest : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        // The tests look for a live bottle in a tab named after its channel, and they do so under
        // these default actions.
        ActionFile_Parse(ActionFile_DefaultBytes());
        context.panel = &panel;
    }
    // Passes the function that creates the parser's document, not a document. `name` becomes the
    // name of the tab the messages go into.
    int Read(const std::string& bytes, const std::u16string& name) {
        return XmlLog_Read(bytes, name, context, dm::CreateLibxml2Document);
    }
    std::vector<CLOGENTRY*> InTab(std::u16string_view name) { return EntriesInTab(panel, name); }
    CLOGPANELMODEL panel;
    LogIntakeContext context;
};

TEST_F(Libxml2LogTest, HandMadeFilesGiveThePlatformParsersResults) {
    int n = 0;
    for (const XMLLOGFILECASE& c : XmlLogFileCases()) {
        LogList_Clear();
        // A new name for each row gives it a new tab, so entries of one row cannot count towards
        // the next.
        const std::u16string name = u"case" + dm::SjisToUtf16(std::to_string(n++)) + u".xml";
        EXPECT_EQ(Read(c.bytes, name), c.result) << c.what;
        EXPECT_EQ(InTab(name).size(), c.entries) << c.what;
        // The emptiness check keeps back() off an empty vector when a row has already failed its
        // count. The last entry is the tab's top, the file's first message.
        if (!c.script.empty() && !InTab(name).empty()) {
            EXPECT_EQ(InTab(name).back()->Script(), c.script) << c.what;
        }
    }
    LogList_Clear();
    // Hexadecimal 3042 is decimal 12354, so both references give the same character. The blank
    // after them has to survive.
    ASSERT_EQ(Read(XmlLogFile(XmlLogMessage("m1", "<![CDATA[a<b]]>&#x3042;&#12354; ")), u"c.xml"), kXmlLogOk);
    EXPECT_EQ(LogList_Newest()->Script(), u"a<bああ ");
}

TEST_F(Libxml2LogTest, ASavedTabReadsBack) {
    const char16_t* scripts[] = {u"\\h\\s[0]こんにちは & <さようなら>\\e", u"a&amp;b \"q\" ]]> \\URL[http://x/]",
                                 u"  spaces  ", u"ｶﾀｶﾅ ★ 表示"};
    for (const char16_t* script : scripts) {
        LogIntake(&context, u"$broadcastMessage", nullptr, u"雑談", u"さくら", u"3", u"1", script, u"m&<\">'x");
    }
    const std::string bytes = XmlLog_Format(panel.TabRecord(panel.FindTab(u"雑談"))->id, kTestStylesheet);
    EXPECT_EQ(XmlLogValidityErrors(bytes), "") << "valid against its own document type";
    ASSERT_EQ(Read(bytes, u"round.xml"), kXmlLogOk);
    const auto loaded = InTab(u"round.xml");
    ASSERT_EQ(loaded.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(loaded[i]->Script(), scripts[i]);  // the same order as the saved tab
        EXPECT_EQ(loaded[i]->Mid(), u"m&<\">'x");
        EXPECT_EQ(loaded[i]->Ghost(), u"さくら");
    }
}

TEST_F(Libxml2LogTest, TextsAFileCannotCarryAsTheyAreReadBackExactly) {
    ExpectAwkwardTextsRoundTrip(panel, context, clock, [this](const std::string& bytes, const std::u16string& name) {
        // Its <unit x="HEX"/> elements are declared in its own document type.
        EXPECT_EQ(XmlLogValidityErrors(bytes), "") << "valid against its own document type";
        return Read(bytes, name);
    });
}

// Every file we write is valid against its own document type: a unit XML cannot carry in any
// one of the text fields, in several, in none; the check itself refuses an undeclared element.
TEST_F(Libxml2LogTest, EverySavedFileIsValidAgainstItsOwnDocumentType) {
    struct Case {
        const char* what;
        const char16_t *channel, *ghost, *votes, *agrees, *script;
    };
    const Case cases[] = {
        {"nothing special", u"雑談", u"さくら", u"3", u"1", u"\\h\\s[0]こんにちは\\e"},
        {"a control in the script", u"雑談", u"さくら", u"3", u"1", u"\\h\x01\\e"},
        {"a lone surrogate in the channel", u"雑\xD800談", u"さくら", u"3", u"1", u"\\h\\e"},
        {"U+FFFF in the ghost", u"雑談", u"さ\xFFFF", u"3", u"1", u"\\h\\e"},
        {"controls in the counts", u"雑談", u"さくら", u"\x1F", u"\x0B", u"\\h\\e"},
        {"everywhere", u"\x02", u"\x03", u"\x04", u"\x05", u"\x06"},
    };
    for (const Case& c : cases) {
        LogList_Clear();
        LogIntake(&context, u"$broadcastMessage", nullptr, c.channel, c.ghost, c.votes, c.agrees, c.script,
                  u"0123456789abcdef");
        const std::string bytes = XmlLog_Format(panel.TabRecord(panel.FindTab(u"カレント"))->id, kTestStylesheet);
        EXPECT_EQ(XmlLogValidityErrors(bytes), "") << c.what;
    }
    // The check sees the element where the designed document type does not declare it.
    const std::string designed = dm::Utf16ToSjis(XmlLog_Header(kTestStylesheet)) +
                                 "<bottlelog saved=\"x\" generator=\"g\" version=\"1.0\">\r\n" +
                                 XmlLogMessage("m1", "a<unit x=\"1\"/>b") + "\r\n</bottlelog>\r\n";
    EXPECT_NE(XmlLogValidityErrors(designed), "");
}

TEST_F(Libxml2LogTest, TheParsersDepthBoundDecides) {
    std::string open, close;
    for (int i = 0; i < 250; ++i) open += "<a>";
    for (int i = 0; i < 250; ++i) close += "</a>";
    // With b, script, message and the root around them, the 250 elements make a depth of 254. The
    // text is gathered across all levels: "t", the innermost "x", then "y".
    ASSERT_EQ(Read(XmlLogFile(XmlLogMessage("m1", "one") + XmlLogMessage("m2", "<b>t" + open + "x" + close + "</b>y")),
                   u"deep.xml"),
              kXmlLogOk);
    ASSERT_EQ(InTab(u"deep.xml").size(), 2u);
    EXPECT_EQ(InTab(u"deep.xml")[0]->Script(), u"txy");  // the file's last, at the foot of the tab
    // The strings are not cleared first, so the depth becomes 20250 elements plus those around
    // them. The parser then refuses the whole file.
    for (int i = 0; i < 20000; ++i) open += "<a>";
    for (int i = 0; i < 20000; ++i) close += "</a>";
    EXPECT_EQ(Read(XmlLogFile(XmlLogMessage("m2", open + "x" + close)), u"deeper.xml"), kXmlLogNoRoot);
}

}  // namespace
