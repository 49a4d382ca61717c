#include "client/log/xml_log.h"

#include "client/log/log_intake.h"
#include "client/log/log_panel_model.h"
#include "common/config/config_file.h"
#include "common/util/file_io.h"
#include "common/util/replace_all.h"
#include "common/util/sjis.h"
#include "tests/log/fake_xml_dom.h"
#include "tests/log/log_test_support.h"
#include "tests/util/file_size_limit.h"

namespace {

class CFAKECHOOSER : public IXmlLogFileChooser {
public:
    std::u16string path;
    bool answer = true;
    int asked = 0;
    std::u16string proposed;
    bool ChooseSavePath(const std::u16string& name, std::u16string& out) override {
        ++asked;
        proposed = name;
        out = path;
        return answer;
    }
    bool ChooseOpenPath(std::u16string& out) override {
        ++asked;
        out = path;
        return answer;
    }
};

class XmlLogTest : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        ActionFile_Parse(ActionFile_DefaultBytes());
        context.panel = &panel;
    }
    void Live(const char16_t* channel, const char16_t* script, const char16_t* mid) {
        LogIntake(&context, u"$broadcastMessage", nullptr, channel, u"さくら", u"0", u"0", script, mid);
    }
    int Read(const FakeXmlNode& root, std::string_view bytes = "<?xml?><bottlelog >") {
        return XmlLog_Read(bytes, u"log.xml", context, FakeFactory(std::make_shared<FakeXmlNode>(root)));
    }
    int Count() {
        int n = 0;
        for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) ++n;
        return n;
    }

    CLOGPANELMODEL panel;
    LogIntakeContext context;
    CFAKECHOOSER chooser;
};

TEST_F(XmlLogTest, FormatWritesHeaderRootAndOneLinePerEntryNewestFirst) {
    clock.Set(2007, 8, 9, 10, 11, 12);
    Live(u"雑談", u"a&b<c>d\"e'", u"m&<\">'0123456789");
    Live(u"他", u"other", u"x");
    Live(u"雑談", u"\\h\\s[0]二つ目\\e", u"0123456789abcdef");
    const int tab = panel.TabRecord(panel.FindTab(u"雑談"))->id;
    clock.Set(2026, 12, 22, 1, 2, 3);

    const std::u16string expected =
        u"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
        u"<?xml-stylesheet type=\"text/xsl\" href=\"http://localhost:8080/xbtl.xsl\"?>\r\n"
        u"<!DOCTYPE bottlelog [\r\n"
        u"<!ELEMENT bottlelog (message*)>\r\n"
        u"<!ATTLIST bottlelog version CDATA #REQUIRED>\r\n"
        u"<!ATTLIST bottlelog generator CDATA #REQUIRED>\r\n"
        u"<!ATTLIST bottlelog saved CDATA #REQUIRED>\r\n"
        u"<!ELEMENT message (date, channel, script, votes, agrees, ghost)>\r\n"
        u"<!ATTLIST message mid CDATA #REQUIRED>\r\n"
        u"<!ELEMENT date (#PCDATA)>\r\n"
        u"<!ELEMENT channel (#PCDATA)>\r\n"
        u"<!ELEMENT script (#PCDATA)>\r\n"
        u"<!ELEMENT votes (#PCDATA)>\r\n"
        u"<!ELEMENT agrees (#PCDATA)>\r\n"
        u"<!ELEMENT ghost (#PCDATA)>\r\n"
        u"]>\r\n"
        u"<bottlelog saved=\"26/12/22 01:02:03\" generator=\"ドリフマ ver 0.77 / PPC\" version=\"1.0\">\r\n"
        u"<message mid=\"0123456789abcdef\"><date>07/08/09 10:11:12</date><channel>雑談</channel>"
        u"<script>\\h\\s[0]二つ目\\e</script><votes>0</votes><agrees>0</agrees><ghost>さくら</ghost>"
        u"</message>\r\n"
        u"<message mid=\"m&amp;&lt;&quot;>'0123456789\"><date>07/08/09 10:11:12</date>"
        u"<channel>雑談</channel><script>a&amp;b&lt;c&gt;d\"e'</script><votes>0</votes>"
        u"<agrees>0</agrees><ghost>さくら</ghost></message>\r\n"
        u"</bottlelog>\r\n";
    EXPECT_EQ(XmlLog_Format(tab, kTestStylesheet), dm::Utf16ToSjis(expected));
}

// What the code page and XML cannot carry as it is: a reference for CR (a parser reads a raw
// CR as LF) and for a character outside the code page; <unit x="HEX"/> in content for a unit
// that XML allows in no form; in the mid, references for TAB, LF and CR (a parser reads them
// as spaces there) and U+FFFD for what has no form at all. Everything else as before.
TEST_F(XmlLogTest, WhatTheFileCannotCarryAsItIsIsEscaped) {
    const struct {
        std::u16string_view script, mid;
        std::u16string_view scriptXml, midXml;
    } cases[] = {
        {u"plain \\h\\s[0]ｶﾀｶﾅ&<>\"'\t\n", u"0123456789abcdef", u"plain \\h\\s[0]ｶﾀｶﾅ&amp;&lt;&gt;\"'\t\n",
         u"0123456789abcdef"},
        {u"a\x01"
         u"b\x1F\x0B\x7F",
         u"m\t\n\r", u"a<unit x=\"1\"/>b<unit x=\"1F\"/><unit x=\"B\"/>\x7F", u"m&#9;&#10;&#13;"},
        {u"\r\n\r", u"\x01\x1Fz", u"&#13;\n&#13;", u"&#65533;&#65533;z"},
        {u"\xD83D\xDE00\x00A9\x00A5\xFFFD", u"\xD83D\xDE00\x00A9", u"&#128512;&#169;&#165;&#65533;",
         u"&#128512;&#169;"},
        {u"\xDC00\xD800x\xD800", u"\xD800\xFFFE\xFFFF", u"<unit x=\"DC00\"/><unit x=\"D800\"/>x<unit x=\"D800\"/>",
         u"&#65533;&#65533;&#65533;"},
        {u"\xFFFE\xFFFF", u"", u"<unit x=\"FFFE\"/><unit x=\"FFFF\"/>", u""},
    };
    for (const auto& c : cases) {
        LogList_Clear();
        Live(u"雑談", std::u16string(c.script).c_str(), std::u16string(c.mid).c_str());
        std::string line;
        XmlLog_AppendMessage(line, *LogList_Newest());
        const std::u16string expected =
            u"<message mid=\"" + std::u16string(c.midXml) +
            u"\"><date>07/03/04 05:06:07</date><channel>雑談</channel><script>" + std::u16string(c.scriptXml) +
            u"</script><votes>0</votes><agrees>0</agrees><ghost>さくら</ghost></message>\r\n";
        EXPECT_EQ(line, dm::Utf16ToSjis(expected)) << Utf8(c.scriptXml);
    }
}

// A tab that writes <unit x="HEX"/> into a field declares the element in its document type:
// every text field may hold it, and the element has its attribute. A tab without one keeps
// the designed header byte for byte, whatever other tabs hold.
TEST_F(XmlLogTest, ATabWithUnitElementsDeclaresThemAndOneWithoutKeepsTheDesignedHeader) {
    Live(u"雑談", u"\\h\x01\\e", u"0123456789abcdef");
    Live(u"他", u"\\h\\e", u"0123456789abcdee");
    const std::u16string start =
        u"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
        u"<?xml-stylesheet type=\"text/xsl\" href=\"http://localhost:8080/xbtl.xsl\"?>\r\n"
        u"<!DOCTYPE bottlelog [\r\n"
        u"<!ELEMENT bottlelog (message*)>\r\n"
        u"<!ATTLIST bottlelog version CDATA #REQUIRED>\r\n"
        u"<!ATTLIST bottlelog generator CDATA #REQUIRED>\r\n"
        u"<!ATTLIST bottlelog saved CDATA #REQUIRED>\r\n"
        u"<!ELEMENT message (date, channel, script, votes, agrees, ghost)>\r\n"
        u"<!ATTLIST message mid CDATA #REQUIRED>\r\n";
    const std::u16string withUnits = start +
                                     u"<!ELEMENT date (#PCDATA|unit)*>\r\n"
                                     u"<!ELEMENT channel (#PCDATA|unit)*>\r\n"
                                     u"<!ELEMENT script (#PCDATA|unit)*>\r\n"
                                     u"<!ELEMENT votes (#PCDATA|unit)*>\r\n"
                                     u"<!ELEMENT agrees (#PCDATA|unit)*>\r\n"
                                     u"<!ELEMENT ghost (#PCDATA|unit)*>\r\n"
                                     u"<!ELEMENT unit EMPTY>\r\n"
                                     u"<!ATTLIST unit x CDATA #REQUIRED>\r\n"
                                     u"]>\r\n";
    const std::u16string designed = start +
                                    u"<!ELEMENT date (#PCDATA)>\r\n"
                                    u"<!ELEMENT channel (#PCDATA)>\r\n"
                                    u"<!ELEMENT script (#PCDATA)>\r\n"
                                    u"<!ELEMENT votes (#PCDATA)>\r\n"
                                    u"<!ELEMENT agrees (#PCDATA)>\r\n"
                                    u"<!ELEMENT ghost (#PCDATA)>\r\n"
                                    u"]>\r\n";
    EXPECT_EQ(XmlLog_Header(kTestStylesheet), designed);
    EXPECT_EQ(XmlLog_Header(kTestStylesheet, true), withUnits);
    const auto fileOf = [this](const char16_t* tab) {
        return XmlLog_Format(panel.TabRecord(panel.FindTab(tab))->id, kTestStylesheet);
    };
    EXPECT_EQ(fileOf(u"雑談").rfind(dm::Utf16ToSjis(withUnits), 0), 0u) << "the tab with the control";
    EXPECT_EQ(fileOf(u"カレント").rfind(dm::Utf16ToSjis(withUnits), 0), 0u) << "both bottles";
    EXPECT_EQ(fileOf(u"他").rfind(dm::Utf16ToSjis(designed) + "<bottlelog ", 0), 0u) << "the tab without";
}

// Which texts make the element, and so the header that declares it, and which do not.
TEST_F(XmlLogTest, TheHeaderDeclaresTheElementExactlyWhenAFieldMakesOne) {
    const struct {
        std::u16string_view text;
        bool unit;
    } cases[] = {
        {u"\\h\\s[0]ｶﾀｶﾅ&<>\"' \t\n\r\x7F", false},  // TAB and LF as they are, CR a reference
        {u"\xD83D\xDE00\x00A9\xFFFD", false},        // a pair and characters outside the code page
        {u"a\x01", true},
        {u"\x1F", true},
        {u"x\x0Bx", true},
        {u"x\xD800", true},             // a lone high surrogate at the end
        {u"\xDC00x", true},             // a lone low surrogate
        {u"\xDC00\xD800", true},        // a pair the wrong way round
        {u"\xD800\xD83D\xDE00", true},  // a high one before a pair
        {u"\xFFFE", true},
        {u"\xFFFF", true},
    };
    const std::string withUnits = dm::Utf16ToSjis(XmlLog_Header(kTestStylesheet, true)) + "<bottlelog ";
    const std::string designed = dm::Utf16ToSjis(XmlLog_Header(kTestStylesheet)) + "<bottlelog ";
    for (const auto& c : cases) {
        LogList_Clear();
        Live(u"雑談", std::u16string(c.text).c_str(), u"0123456789abcdef");
        const std::string bytes = XmlLog_Format(panel.TabRecord(panel.FindTab(u"雑談"))->id, kTestStylesheet);
        EXPECT_EQ(bytes.find("<unit x=") != std::string::npos, c.unit) << Utf8(c.text);
        EXPECT_EQ(bytes.rfind(c.unit ? withUnits : designed, 0), 0u) << Utf8(c.text);
    }
}

// Saving a tab with the element: the file declares it, also when the element comes last, after
// the file's first pieces went to the disk; no temporary file stays behind.
TEST_F(XmlLogTest, ASavedTabWithTheElementDeclaresItWhereverItComes) {
    std::u16string script;
    while (script.size() < 900000) script += u"こんにちは&ボトル";
    Live(u"雑談", u"\\h\x01\\e", u"0123456789abcdee");  // the oldest: written last
    Live(u"雑談", script.c_str(), u"0123456789abcdef");
    Live(u"小さい", u"\\h\x02\\e", u"0123456789abcded");
    const std::string withUnits = dm::Utf16ToSjis(XmlLog_Header(kTestStylesheet, true)) + "<bottlelog ";
    CSCRATCHFOLDER folder;
    for (const char16_t* tab : {u"雑談", u"小さい"}) {
        chooser.path = folder.File(std::u16string(tab) + u".xml");
        ASSERT_EQ(XmlLog_Save(panel, panel.FindTab(tab), chooser, kTestStylesheet), kXmlLogOk) << Utf8(tab);
        const std::string bytes = OnDisk(chooser.path);
        EXPECT_EQ(bytes.rfind(withUnits, 0), 0u) << Utf8(tab);
        EXPECT_EQ(bytes, XmlLog_Format(panel.TabRecord(panel.FindTab(tab))->id, kTestStylesheet)) << Utf8(tab);
        EXPECT_EQ(OnDisk(dm::CREPLACEMENTFILE::TemporaryPath(chooser.path)), "<missing>") << Utf8(tab);
    }
    EXPECT_GT(OnDisk(folder.File(u"雑談.xml")).size(), 2u << 20);  // more than two of the writer's pieces
}

// The messages of a file are handed over oldest first, whichever order the file holds them in,
// so that the tab shows them newest first as it shows live bottles; equal times keep the order
// of the file, read from its oldest end.
TEST_F(XmlLogTest, MessagesAreTakenInTheOrderOfTheirTimes) {
    const struct {
        const char* what;
        std::vector<std::u16string> dates;  // of the messages a, b, c, ... in the file's order
        std::u16string tab;                 // the scripts as the tab shows them, top first
    } cases[] = {
        {"newest first (as saved)", {u"07/01/01 00:00:03", u"07/01/01 00:00:02", u"07/01/01 00:00:01"}, u"abc"},
        {"oldest first", {u"07/01/01 00:00:01", u"07/01/01 00:00:02", u"07/01/01 00:00:03"}, u"cba"},
        {"equal times", {u"07/01/01 00:00:00", u"07/01/01 00:00:00", u"07/01/01 00:00:00"}, u"abc"},
        {"oldest first with equal times",
         {u"07/01/01 00:00:01", u"07/01/01 00:00:02", u"07/01/01 00:00:02", u"07/01/01 00:00:03"},
         u"dcba"},
        {"newest first with equal times",
         {u"07/01/01 00:00:03", u"07/01/01 00:00:02", u"07/01/01 00:00:02", u"07/01/01 00:00:01"},
         u"abcd"},
        {"one out of place", {u"07/01/01 00:00:03", u"07/01/01 00:00:01", u"07/01/01 00:00:02"}, u"acb"},
        {"by day, month and year",
         {u"07/01/02 00:00:00", u"07/02/01 00:00:00", u"06/12/31 23:59:59", u"08/01/01 00:00:00"},
         u"dbac"},
        {"a date that is no time stays after the one it follows",
         {u"07/01/01 00:00:03", u"", u"07/01/01 00:00:01"},
         u"abc"},
        {"no times at all", {u"x", u"", u"y"}, u"abc"},
        {"four-digit years and dashes", {u"2006-12-31 23:59:59", u"07/01/01 00:00:00", u"2007/01/01 00:00:01"}, u"cba"},
        {"no seconds", {u"07/01/01 10:00", u"07/01/01 09:59:59"}, u"ab"},
    };
    for (const auto& c : cases) {
        LogList_Clear();
        CLOGPANELMODEL shownPanel;
        context.panel = &shownPanel;
        std::vector<FakeXmlNode> messages;
        for (std::size_t i = 0; i < c.dates.size(); ++i) {
            messages.push_back(Message(u"m", std::u16string(1, static_cast<char16_t>(u'a' + i)), c.dates[i]));
        }
        ASSERT_EQ(Read(Element(u"bottlelog", {}, messages)), kXmlLogOk) << c.what;
        std::u16string listed, rows;
        for (const CLOGENTRY* e = LogList_Newest(); e; e = e->older) listed += e->Script();
        for (int r = 0; r < shownPanel.RowCount(); ++r) rows += shownPanel.RowEntry(r)->Script();
        EXPECT_EQ(Utf8(listed), Utf8(c.tab)) << c.what;
        EXPECT_EQ(Utf8(rows), Utf8(c.tab)) << c.what << ": the rows of the file's tab";
    }
    context.panel = &panel;
}

// A failure part of the way hands over, in the order of their times, the messages read before it.
TEST_F(XmlLogTest, AFailurePartOfTheWayHandsOverWhatWasReadInTimeOrder) {
    FakeXmlNode versionFirst = Message(u"m", u"x");
    versionFirst.attributes = {{u"version", u"1"}, {u"mid", u"m"}};
    EXPECT_EQ(Read(Element(u"bottlelog", {},
                           {Message(u"m", u"a", u"07/01/01 00:00:01"), Message(u"m", u"b", u"07/01/01 00:00:02"),
                            versionFirst, Message(u"m", u"c", u"07/01/01 00:00:03")})),
              kXmlLogFirstNotMid);
    ASSERT_EQ(Count(), 2);
    EXPECT_EQ(LogList_Newest()->Script(), u"b");
    EXPECT_EQ(context.owner, nullptr);
}

// The stylesheet lives on the web site of the server the settings connect to, at the HTTP
// port the connection uses.
TEST_F(XmlLogTest, TheStylesheetAddressComesFromTheServerSettings) {
    const struct {
        const char* file;
        std::u16string_view address;
    } cases[] = {
        {"SLPP.Host = \"localhost\"\r\n", u"http://localhost/xbtl.xsl"},
        {"SLPP.Host = \"bottle.example.net\"\r\nSLPP.HttpPort = 8080\r\n", u"http://bottle.example.net:8080/xbtl.xsl"},
        {"SLPP.HttpPort = 65535\r\nSLPP.Host = \"127.0.0.1\"\r\n", u"http://127.0.0.1:65535/xbtl.xsl"},
        // A port the connection cannot use leaves it at the default.
        {"SLPP.Host = \"h\"\r\nSLPP.HttpPort = 0\r\n", u"http://h/xbtl.xsl"},
        {"SLPP.Host = \"h\"\r\nSLPP.HttpPort = 65536\r\n", u"http://h/xbtl.xsl"},
        {"SLPP.Host = \"h\"\r\nSLPP.HttpPort = -80\r\n", u"http://h/xbtl.xsl"},
        // The web's own port is not named.
        {"SLPP.Host = \"bottle.example.net\"\r\nSLPP.HttpPort = 80\r\n", u"http://bottle.example.net/xbtl.xsl"},
    };
    CSCRATCHFOLDER folder;
    for (const auto& c : cases) {
        const std::u16string path = folder.File(u"Drifmar_cfg.txt");
        ASSERT_EQ(dm::WriteWholeFile(path, c.file), dm::kFileOk);
        CCONFIGFILE config(path);
        EXPECT_EQ(XmlLog_StylesheetAddress(config), c.address) << c.file;
    }
    // A host name holding what XML cannot carry in a quoted value still gives a sound line 2.
    const std::u16string header = XmlLog_Header(u"http://a\"b&c<d/xbtl.xsl");
    const std::size_t line2 = header.find(u"\r\n") + 2;
    EXPECT_EQ(header.substr(line2, header.find(u"\r\n", line2) - line2),
              u"<?xml-stylesheet type=\"text/xsl\" href=\"http://a&quot;b&amp;c&lt;d/xbtl.xsl\"?>");
}

TEST_F(XmlLogTest, LocalEchoSavesEmptyCountElements) {
    context.append = 1;
    LogIntake(&context, u":LOCALECHO", nullptr, u"c", u"g", nullptr, nullptr, u"s", nullptr);
    const std::string bytes = XmlLog_Format(0, kTestStylesheet);
    EXPECT_NE(bytes.find("<message mid=\"\"><date>07/03/04 05:06:07</date><channel>c</channel>"
                         "<script>s</script><votes></votes><agrees></agrees><ghost>g</ghost></message>\r\n"),
              std::string::npos);
}

TEST_F(XmlLogTest, SaveAsksForAPathAndWritesTheTab) {
    CSCRATCHFOLDER folder;
    chooser.path = folder.File(u"out.xml");
    EXPECT_EQ(XmlLog_Save(panel, -1, chooser, kTestStylesheet), kXmlLogOk);  // no entries at all: no dialog
    EXPECT_EQ(chooser.asked, 0);

    Live(u"雑談", u"s", u"0123456789abcdef");
    EXPECT_EQ(XmlLog_Save(panel, panel.FindTab(kLogTabSeparatorText), chooser, kTestStylesheet), kXmlLogNoTab);
    EXPECT_EQ(XmlLog_Save(panel, 99, chooser, kTestStylesheet), kXmlLogNoTab);

    chooser.answer = false;
    EXPECT_EQ(XmlLog_Save(panel, -1, chooser, kTestStylesheet), kXmlLogOk);
    std::string bytes;
    EXPECT_NE(dm::ReadWholeFile(chooser.path, bytes, 1 << 20), dm::kFileOk);

    chooser.answer = true;
    EXPECT_EQ(XmlLog_Save(panel, panel.FindTab(u"雑談"), chooser, kTestStylesheet), kXmlLogOk);
    EXPECT_EQ(chooser.proposed, u"雑談.xml");
    ASSERT_EQ(dm::ReadWholeFile(chooser.path, bytes, 1 << 20), dm::kFileOk);
    EXPECT_EQ(bytes, XmlLog_Format(panel.TabRecord(panel.FindTab(u"雑談"))->id, kTestStylesheet));

    chooser.path = folder.File(u"no-such-folder/out.xml");
    EXPECT_EQ(XmlLog_Save(panel, -1, chooser, kTestStylesheet), kXmlLogCannotOpen);
}

// A tab far larger than the writer's buffer, with one script longer than a buffer and
// surrogate pairs throughout (each becomes one character reference): the file is the same as
// the formatted text, and the long script comes out escaped and converted whole.
TEST_F(XmlLogTest, ATabLargerThanTheWriteBufferIsSavedWhole) {
    std::u16string script;
    while (script.size() < 900000) script += u"こんにちは&<>\"ﾀﾞｳﾝ\U0001F600ボトル";
    std::u16string expected = script;
    expected = ReplaceAllW(expected, u"&", u"&amp;");
    expected = ReplaceAllW(expected, u"<", u"&lt;");
    expected = ReplaceAllW(expected, u">", u"&gt;");
    expected = ReplaceAllW(expected, u"\U0001F600", u"&#128512;");
    const std::string expectedBytes = "<script>" + dm::Utf16ToSjis(expected) + "</script>";
    Live(u"雑談", script.c_str(), u"0123456789abcdef");
    Live(u"雑談", (u"短い" + script.substr(0, 300001)).c_str(), u"0123456789abcdee");

    CSCRATCHFOLDER folder;
    chooser.path = folder.File(u"big.xml");
    ASSERT_EQ(XmlLog_Save(panel, panel.FindTab(u"雑談"), chooser, kTestStylesheet), kXmlLogOk);
    std::string bytes;
    ASSERT_EQ(dm::ReadWholeFile(chooser.path, bytes, 64 << 20), dm::kFileOk);
    EXPECT_GT(bytes.size(), 2u << 20);  // more than two of the writer's 1 MiB pieces
    EXPECT_EQ(bytes, XmlLog_Format(panel.TabRecord(panel.FindTab(u"雑談"))->id, kTestStylesheet));
    EXPECT_NE(bytes.find(expectedBytes), std::string::npos);
}

#ifndef _WIN32
// Writes that fail (the disk fills up) while later pieces are still being made: the save says
// so instead of reporting a saved file, and the file saved before stays whole.
TEST_F(XmlLogTest, AWriteThatFailsPartWayIsReportedAndTheOldFileStays) {
    std::u16string script;
    while (script.size() < 400000) script += u"こんにちは&ボトル";
    for (int i = 0; i < 8; ++i) Live(u"雑談", script.c_str(), u"0123456789abcdef");
    Live(u"小さい", u"s", u"0123456789abcdee");
    CSCRATCHFOLDER folder;
    chooser.path = folder.File(u"saved.xml");
    const std::string old = "<bottlelog saved=\"before\">\r\n</bottlelog>\r\n";
    ASSERT_EQ(dm::WriteWholeFile(chooser.path, old), dm::kFileOk);
    int big = 0, small = 0;
    {
        // After the first of the writer's 1 MiB pieces.
        CFILESIZELIMIT full(3u << 19);
        big = XmlLog_Save(panel, panel.FindTab(u"雑談"), chooser, kTestStylesheet);
    }
    EXPECT_EQ(big, kXmlLogCannotOpen);
    EXPECT_EQ(OnDisk(chooser.path), old);
    {
        // A tab of one piece: its only write fails after the last bytes were made.
        CFILESIZELIMIT full(100);
        small = XmlLog_Save(panel, panel.FindTab(u"小さい"), chooser, kTestStylesheet);
    }
    EXPECT_EQ(small, kXmlLogCannotOpen);
    EXPECT_EQ(OnDisk(chooser.path), old);
    EXPECT_EQ(OnDisk(dm::CREPLACEMENTFILE::TemporaryPath(chooser.path)), "<missing>");
    ASSERT_EQ(XmlLog_Save(panel, panel.FindTab(u"小さい"), chooser, kTestStylesheet), kXmlLogOk);
    EXPECT_EQ(OnDisk(chooser.path), XmlLog_Format(panel.TabRecord(panel.FindTab(u"小さい"))->id, kTestStylesheet));
}
#endif

TEST_F(XmlLogTest, ReadTakesMessagesIntoATabNamedAfterTheFile) {
    std::u16string parsed;
    const std::string bytes = "<?xml version=\"1.0\"?>\r\n<!DOCTYPE bottlelog [\r\n]>\r\n<bottlelog saved=\"x\">";
    const FakeXmlNode root = Element(u"bottlelog", {}, {Message(u"0123456789abcdef", u"一"), Message(u"short", u"二")});
    EXPECT_EQ(XmlLog_Read(bytes, u"log.xml", context, FakeFactory(std::make_shared<FakeXmlNode>(root), &parsed)),
              kXmlLogOk);
    EXPECT_EQ(parsed, u"<bottlelog saved=\"x\">");  // the declarations never reach the parser
    EXPECT_EQ(context.owner, nullptr);
    EXPECT_EQ(context.append, 0);
    ASSERT_EQ(Count(), 2);
    // Equal times: the file's first message is the newest entry, on top of the tab as in the file.
    CLOGENTRY* first = LogList_Newest();
    CLOGENTRY* second = first->older;
    EXPECT_EQ(first->Script(), u"一");
    EXPECT_EQ(first->Mid(), u"0123456789abcdef");
    EXPECT_EQ(first->Date(), u"07/01/02 03:04:05");
    EXPECT_EQ(first->Channel(), u"雑談");
    EXPECT_EQ(first->Ghost(), u"さくら");
    EXPECT_EQ(first->Votes(), u"1");
    EXPECT_EQ(first->Agrees(), u"2");
    EXPECT_EQ(first->flags, 0x00030020u | LOGF_ROUTED);
    EXPECT_EQ(second->flags, 0x00010020u | LOGF_ROUTED);
    const int index = panel.FindTab(u"log.xml");
    ASSERT_GE(index, 0);
    EXPECT_TRUE(LogEntry_InTab(first, panel.TabRecord(index)->id));
    EXPECT_EQ(panel.SelectedTab(), index);  // the separator was selected
    EXPECT_EQ(panel.RowCount(), 2);

    // The same file again: its bottles a second time, into the same tab.
    EXPECT_EQ(Read(root), kXmlLogOk);
    EXPECT_EQ(Count(), 4);
    EXPECT_EQ(panel.TabCount(), 2);
    EXPECT_EQ(panel.RowCount(), 4);
}

TEST_F(XmlLogTest, FieldsAreTakenByNameAndTheLastOfANameWins) {
    FakeXmlNode message = Element(u"message", {{u"mid", u"m"}, {u"other", u"x"}},
                                  {TextElement(u"script", u"first"), Comment(u"ignored"), TextElement(u"unknown", u"u"),
                                   TextElement(u"script", u"second"), TextElement(u"ghost", u"g")});
    FakeXmlNode noScript = Element(u"message", {{u"mid", u"n"}}, {TextElement(u"date", u"d")});
    EXPECT_EQ(Read(Element(u"bottlelog", {}, {message, noScript})), kXmlLogOk);
    ASSERT_EQ(Count(), 1);  // no script, no entry
    EXPECT_EQ(LogList_Newest()->Script(), u"second");
    EXPECT_EQ(LogList_Newest()->Date(), u"");
    EXPECT_EQ(LogList_Newest()->Channel(), u"");
    EXPECT_EQ(LogList_Newest()->Ghost(), u"g");
}

TEST_F(XmlLogTest, EveryFailureCodeKeepsWhatWasReadBefore) {
    const FakeXmlNode good = Message(u"m", u"ok");
    FakeXmlNode noAttributeList = good;
    noAttributeList.attributesFail = true;
    FakeXmlNode noChildList = good;
    noChildList.childrenFail = true;
    FakeXmlNode versionFirst = good;
    versionFirst.attributes = {{u"version", u"1"}, {u"mid", u"m"}};
    FakeXmlNode noAttributes = good;
    noAttributes.attributes.clear();
    FakeXmlNode rootNoChildren = Element(u"bottlelog");
    rootNoChildren.childrenFail = true;
    FakeXmlNode textNode;
    textNode.kind = dm::XmlNodeKind::Text;
    textNode.name = u"#text";
    FakeXmlNode piMessage = good;
    piMessage.kind = dm::XmlNodeKind::ProcessingInstruction;

    struct Case {
        const char* what;
        FakeXmlNode root;
        int result;
        int entries;
    } cases[] = {
        {"wrong root", Element(u"log", {}, {good}), kXmlLogBadRoot, 0},
        {"root without a child list", rootNoChildren, kXmlLogNoRootChildren, 0},
        {"comment between messages", Element(u"bottlelog", {}, {good, Comment(u"c"), good}), kXmlLogNotMessage, 1},
        {"text between messages", Element(u"bottlelog", {}, {good, textNode}), kXmlLogNotMessage, 1},
        {"other element", Element(u"bottlelog", {}, {good, Element(u"Message")}), kXmlLogNotMessage, 1},
        {"instruction named message", Element(u"bottlelog", {}, {piMessage}), kXmlLogNotMessage, 0},
        {"no attribute list", Element(u"bottlelog", {}, {good, noAttributeList}), kXmlLogNoAttributes, 1},
        {"version before mid", Element(u"bottlelog", {}, {good, versionFirst}), kXmlLogFirstNotMid, 1},
        {"no child list", Element(u"bottlelog", {}, {good, noChildList}), kXmlLogNoMessageChildren, 1},
        {"no attributes: reading ends", Element(u"bottlelog", {}, {good, noAttributes, good}), kXmlLogOk, 1},
        {"empty log", Element(u"bottlelog"), kXmlLogOk, 0},
    };
    for (const Case& c : cases) {
        LogList_Clear();
        EXPECT_EQ(Read(c.root), c.result) << c.what;
        EXPECT_EQ(Count(), c.entries) << c.what;
        EXPECT_EQ(context.owner, nullptr) << c.what;
    }
}

TEST_F(XmlLogTest, OnlyTextsWithoutTheRootNeverReachTheParser) {
    int made = 0;
    const auto counting = [&]() -> std::unique_ptr<dm::IXmlDocument> {
        ++made;
        return FakeFactory(std::make_shared<FakeXmlNode>(Element(u"bottlelog")))();
    };
    EXPECT_EQ(XmlLog_Read("<?xml?><bottlelog>", u"f", context, counting), kXmlLogNoBottleLog);
    EXPECT_EQ(XmlLog_Read(std::string("\0\x81\xff garbage", 11), u"f", context, counting), kXmlLogNoBottleLog);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(XmlLog_Read("<bottlelog >", u"f", context, nullptr), kXmlLogNoParser);
    EXPECT_EQ(XmlLog_Read("<bottlelog >", u"f", context, [] { return std::unique_ptr<dm::IXmlDocument>(); }),
              kXmlLogNoParser);
    EXPECT_EQ(XmlLog_Read("<bottlelog >", u"f", context, FakeFactory(nullptr)), kXmlLogNoRoot);
}

// Declarations in a comment, in CDATA or in an attribute, and nesting of any depth, are the
// parser's to judge: the reader hands the whole text over and takes what it gives back.
TEST_F(XmlLogTest, TheParserJudgesDeclarationsAndNesting) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    const std::string texts[] = {
        "<bottlelog v=\"1\"><message mid=\"m\"><script>s<!-- <!DOCTYPE x [<!ENTITY a \"b\">]> --></script>",
        "<bottlelog v=\"1\"><message mid=\"<!ENTITY\"><script><![CDATA[<!DOCTYPE]]></script>",
        "<bottlelog v=\"1\"><message mid=\"m\"><script>" + deep,
    };
    for (const std::string& text : texts) {
        LogList_Clear();
        std::u16string parsed;
        const FakeXmlNode root = Element(u"bottlelog", {}, {Message(u"m1", u"one"), Message(u"m2", u"two")});
        EXPECT_EQ(XmlLog_Read(text, u"f", context, FakeFactory(std::make_shared<FakeXmlNode>(root), &parsed)),
                  kXmlLogOk);
        EXPECT_EQ(parsed, dm::SjisToUtf16(text));
        EXPECT_EQ(Count(), 2);
    }
}

TEST(XmlLogFileName, TheProposalIsAFileNameThatFitsTheDialog) {
    EXPECT_EQ(XmlLog_ProposedFileName(u"雑談"), u"雑談.xml");
    EXPECT_EQ(XmlLog_ProposedFileName(u"ﾀﾞｳﾝﾛｰﾄﾞ - 12:34:56"), u"ﾀﾞｳﾝﾛｰﾄﾞ - 12_34_56.xml");
    EXPECT_EQ(XmlLog_ProposedFileName(u"a\\b/c*d?e\"f<g>h|i\x01"), u"a_b_c_d_e_f_g_h_i_.xml");
    const std::u16string longName(100, u'あ');
    EXPECT_EQ(XmlLog_ProposedFileName(longName), std::u16string(59, u'あ') + u".xml");
    EXPECT_EQ(XmlLog_ProposedFileName(std::u16string(58, u'a') + u"\U0001F600"), std::u16string(58, u'a') + u".xml");
    // A tab read from a file is named after it: the same name again, not "x.xml.xml".
    EXPECT_EQ(XmlLog_ProposedFileName(u"過去ログ.xml"), u"過去ログ.xml");
    EXPECT_EQ(XmlLog_ProposedFileName(u"x.XML"), u"x.xml");
    EXPECT_EQ(XmlLog_ProposedFileName(u"x.xml.xml"), u"x.xml.xml");
    EXPECT_EQ(XmlLog_ProposedFileName(u"x.xmlz"), u"x.xmlz.xml");
    EXPECT_EQ(XmlLog_ProposedFileName(longName + u".xml"), std::u16string(59, u'あ') + u".xml");
}

TEST_F(XmlLogTest, LoadReadsTheChosenFileAndNamesTheTabAfterIt) {
    CSCRATCHFOLDER folder;
    const auto factory = FakeFactory(std::make_shared<FakeXmlNode>(Element(u"bottlelog", {}, {Message(u"m", u"s")})));
    chooser.answer = false;
    EXPECT_EQ(XmlLog_Load(context, chooser, factory), kXmlLogOk);
    chooser.answer = true;
    chooser.path = folder.File(u"missing.xml");
    EXPECT_EQ(XmlLog_Load(context, chooser, factory), kXmlLogCannotOpen);
    chooser.path = folder.File(u"過去ログ.xml");
    ASSERT_EQ(dm::WriteWholeFile(chooser.path, "<bottlelog >"), dm::kFileOk);
    EXPECT_EQ(XmlLog_Load(context, chooser, factory), kXmlLogOk);
    EXPECT_GE(panel.FindTab(u"過去ログ.xml"), 0);
    EXPECT_EQ(Count(), 1);
}

}  // namespace

// A reading on a thread of its own counts the messages it has read and, once asked to stop,
// hands nothing over, whatever it had read.
TEST_F(XmlLogTest, AStoppedReadingHandsNothingOverAndACountedOneEverything) {
    const FakeXmlNode file =
        Element(u"bottlelog", {},
                {Message(u"m", u"a", u"07/01/01 00:00:01"), Message(u"m", u"b", u"07/01/01 00:00:02"),
                 Message(u"m", u"c", u"07/01/01 00:00:03")});
    for (const bool stop : {false, true}) {
        LogList_Clear();
        XMLLOGREADING reading;
        reading.stop = stop;
        EXPECT_EQ(XmlLog_Read("<?xml?><bottlelog >", u"log.xml", context,
                              FakeFactory(std::make_shared<FakeXmlNode>(file)), &reading),
                  kXmlLogOk)
            << stop;
        EXPECT_EQ(Count(), stop ? 0 : 3) << stop;
        EXPECT_EQ(reading.read.load(), stop ? 0u : 3u) << stop;
    }
}
