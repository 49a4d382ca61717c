/*
 * Builds bottle log files by hand, states what reading each must give, and checks that a saved tab
 * survives being read back. The table's files are mostly put together by two string builders that
 * paste their arguments in as raw markup, so a row can be broken on purpose. The round trip takes
 * its reader as a callback, so the same checks serve more than one parser. It feeds bottles
 * through the live intake, formats their tab, reads the bytes under a new name and compares the
 * two tabs entry by entry.
 */
#include "tests/log/xml_log_cases.h"

#include "client/log/xml_log.h"

#include <gtest/gtest.h>

#include <iterator>

#include "client/log/log_intake.h"
#include "client/log/log_panel_model.h"
#include "tests/log/log_test_support.h"

// `messages` goes in unescaped, so it may hold stray text, comments or an unclosed element. Its
// bytes have to fit the declared Shift_JIS; the table keeps to ASCII and writes Japanese as
// character references.
std::string XmlLogFile(const std::string& messages) {
    return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<bottlelog saved=\"x\" generator=\"g\" "
           "version=\"1.0\">\r\n" +
           messages + "</bottlelog>\r\n";
}

// Neither argument is escaped: a double quote in `mid` would end the attribute, while `script` may
// carry CDATA, references or child elements. The date is fixed, so messages built here all share
// one time.
std::string XmlLogMessage(const std::string& mid, const std::string& script) {
    return "<message mid=\"" + mid + "\"><date>07/01/01 00:00:00</date><channel>c</channel><script>" + script +
           "</script><votes>1</votes><agrees>2</agrees><ghost>g</ghost></message>";
}

// A row's count matters even when its result is an error. Reading that stops at a foreign node
// keeps the messages before it (kXmlLogNotMessage with 1), but a file that is not well-formed
// gives 0 however good its first message is. A message without attributes ends the reading
// quietly: kXmlLogOk, with the message after it not taken.
std::vector<XMLLOGFILECASE> XmlLogFileCases() {
    const auto File = XmlLogFile;
    const auto Message = XmlLogMessage;
    const std::string two = Message("m1", "one") + Message("m2", "two");
    // An entity bomb in the document type: the declarations are never handed to the parser,
    // so the references are undefined and the file is not well-formed.
    std::string bomb = "<?xml version=\"1.0\"?>\r\n<!DOCTYPE bottlelog [\r\n<!ENTITY lol \"lol\">\r\n";
    // Ten references to a three-letter entity; each later level refers ten times to the one
    // before. Fully expanded, lol9 would be 10^9 copies, or 3,000,000,000 characters.
    bomb += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\r\n";
    // For i = 2 this declares lol2 as ten times "&lol1;". It ends at lol9, the name the script
    // below refers to.
    for (int i = 2; i <= 9; ++i) {
        bomb += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) bomb += "&lol" + std::to_string(i - 1) + ";";
        bomb += "\">\r\n";
    }
    // The root needs its attribute here: the row "no bottlelog" shows that a bare root tag gives
    // kXmlLogNoBottleLog instead of the kXmlLogNoRoot expected for this file.
    bomb += "]>\r\n<bottlelog version=\"1.0\">" + Message("m", "&lol9;") + "</bottlelog>";
    // Some expected scripts are split into adjacent literals because a hex escape takes every hex
    // digit that follows: "\x01b" would be the one unit 0x1B, not U+0001 and then "b".
    return {
        {"two messages", File(two), kXmlLogOk, 2},
        {"line breaks between messages", File(Message("m1", "one") + "\r\n\r\n" + Message("m2", "two") + "\r\n"),
         kXmlLogOk, 2},
        {"comment between messages", File(Message("m1", "one") + "<!-- x -->" + Message("m2", "two")),
         kXmlLogNotMessage, 1},
        {"instruction between messages", File(Message("m1", "one") + "<?pi x?>" + Message("m2", "two")),
         kXmlLogNotMessage, 1},
        {"text between messages", File(Message("m1", "one") + "text" + Message("m2", "two")), kXmlLogNotMessage, 1},
        {"version before mid",
         File(Message("m1", "one") + "<message version=\"1\" mid=\"m\"><script>s</script></message>"),
         kXmlLogFirstNotMid, 1},
        {"message without attributes ends reading",
         File(Message("m1", "one") + "<message><script>s</script></message>" + Message("m2", "two")), kXmlLogOk, 1},
        {"wrong root", "<bottlelog x=\"1\"></bottlelog><other/>", kXmlLogNoRoot, 0},
        {"root inside another element", "<x><bottlelog a=\"1\"/></x>", kXmlLogNoRoot, 0},
        {"not well-formed", File(Message("m1", "one") + "<message mid=\"m2\"><script>open"), kXmlLogNoRoot, 0},
        {"no bottlelog", "<?xml version=\"1.0\"?><bottlelog></bottlelog>", kXmlLogNoBottleLog, 0},
        {"CDATA and character references", File(Message("m1", "<![CDATA[a<b]]>&#x3042;&#12354;")), kXmlLogOk, 1},
        {"declarations in a comment and in CDATA",
         File(Message("m1", "one<!-- <!DOCTYPE x [<!ENTITY a \"b\">]> -->") +
              Message("m2", "<![CDATA[<!ENTITY b \"c\">]]>")),
         kXmlLogOk, 2},
        {"a declaration after the root's start tag", File(Message("m1", "one") + "<!DOCTYPE x []>"), kXmlLogNoRoot, 0},
        {"an entity bomb before the root", bomb, kXmlLogNoRoot, 0},
        {"an entity declared after the root",
         "<bottlelog a=\"1\"><!DOCTYPE x [<!ENTITY a \"aaaa\">]>" + Message("m", "&a;") + "</bottlelog>", kXmlLogNoRoot,
         0},
        {"an external entity",
         "<!DOCTYPE bottlelog [<!ENTITY x SYSTEM \"file:///c:/windows/win.ini\">]><bottlelog v=\"1\">" +
             Message("m", "&x;") + "</bottlelog>",
         kXmlLogNoRoot, 0},
        {"an undefined entity in a script", File(Message("m1", "one") + Message("m2", "&nbsp;")), kXmlLogNoRoot, 0},
        // What stands for a unit XML cannot carry, and elements that only look like it.
        {"unit elements", File(Message("m1", "a<unit x=\"1\"/>b<unit x=\"1f\"/><unit x=\"D800\"/><unit x=\"FFFF\"/>")),
         kXmlLogOk, 1,
         u"a\x01"
         u"b\x1F\xD800\xFFFF"},
        {"a unit element with other attributes and an ordinary unit",
         File(Message("m1", "<unit y=\"2\" x=\"41\"/>&lt;<unit x=\"3042\"></unit>")), kXmlLogOk, 1, u"A<あ"},
        {"elements named unit without a unit give their text",
         File(Message("m1",
                      "a<unit>t</unit><unit x=\"0\">u</unit><unit x=\"10000\">v</unit><unit x=\"-1\">w</unit>"
                      "<unit x=\"\">y</unit><unit x=\"g\">z</unit>")),
         kXmlLogOk, 1, u"atuvwyz"},
        {"a unit element in another element", File(Message("m1", "<b>a<unit x=\"7\"/></b>")), kXmlLogOk, 1, u"a\x07"},
        // Files of an earlier writer, which left controls raw.
        {"raw controls in a script",
         File(Message("m1",
                      "a\x01"
                      "b\x1f\x0b\tc")),
         kXmlLogOk, 1,
         u"a\x01"
         u"b\x1F\x0B\tc"},
        {"raw controls in a mid and a ghost",
         File("<message mid=\"m\x02\"><script>s</script><ghost>g\x03</ghost></message>" + Message("m2", "two")),
         kXmlLogOk, 2, u"s"},
        {"raw controls in CDATA, a comment and an instruction",
         File(Message("m1", "<![CDATA[a\x04<b]]>c<!-- \x05 -->d<?x \x06?>e")), kXmlLogOk, 1, u"a\x04<bcde"},
        {"a raw control where no value is", File("<message\x01 mid=\"m\"><script>s</script></message>"), kXmlLogNoRoot,
         0},
    };
}

// `read` has to load into the same `panel`, under the file name it is given, because the loaded
// tab is looked up there by that name. A failed ASSERT leaves only this function, not the calling
// test.
void ExpectAwkwardTextsRoundTrip(CLOGPANELMODEL& panel, LogIntakeContext& context, CFIXEDCLOCK& clock,
                                 const std::function<int(const std::string&, const std::u16string&)>& read) {
    std::vector<std::u16string> texts;
    // Starts at 1 because the texts are handed on as null-terminated pointers, where a zero unit
    // would cut them short.
    for (char16_t c = 1; c < 0x20; ++c) texts.push_back(u"a" + std::u16string(1, c) + u"b");
    texts.push_back(std::u16string(u"\x01\x02\x03\x1F\x1F"));  // nothing else, and at both ends
    // XML parsers turn CR LF and a lone CR into LF, so a CR written raw would be lost. This holds
    // CR LF, CR alone and LF alone.
    texts.push_back(u"\r\n\r\r\n\n\r");
    texts.push_back(u" \t ");                                  // only blanks
    texts.push_back(u"x\xD800");                               // a lone high surrogate at the end
    texts.push_back(u"\xDC00x");                               // a lone low surrogate at the start
    texts.push_back(u"\xDC00\xD800");                          // a pair the wrong way round
    texts.push_back(u"\xD83D\xDE00\xD800\xDFFF\xDBFF\xDFFF");  // pairs: U+1F600, U+103FF, U+10FFFF
    texts.push_back(u"\xFFFE\xFFFF\xFFFD");
    texts.push_back(u"\x00A9\x00A5\x00E9\x301C\x0085\x2028");  // outside the code page
    // Written without escaping, the first part would read back as the control U+0001 and the last
    // as a bare ampersand.
    texts.push_back(u"<unit x=\"1\"/>&#1;&amp;");              // what the escapes look like, as text
    // Each pair is the mid taken in and the mid expected after reading. A mid is an attribute,
    // which cannot hold unit elements, hence the U+FFFD. In the last pair the lone surrogate and
    // U+FFFE are each replaced, while the proper surrogate pair stays whole.
    const std::u16string mids[][2] = {
        {u"0123456789abcdef", u"0123456789abcdef"},
        {u"a\tb\nc\rd", u"a\tb\nc\rd"},
        {u"x\x01y\x1F", u"x\xFFFDy\xFFFD"},
        {u"\xD800\xFFFEz\xD83D\xDE00\x00A9", u"\xFFFD\xFFFDz\xD83D\xDE00\x00A9"},
    };

    // Distinct times, as live bottles have them: the tab, newest first, is also their order in time.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The division keeps the seconds below 60 however long the list grows: index 40 is
        // 03:00:40, index 60 would be 03:01:00.
        clock.Set(2007, 1, 2, 3, static_cast<int>(i / 60), static_cast<int>(i % 60));
        // The script has the text between two tags, while the ghost is the bare text, so there the
        // awkward units also stand first, last or alone.
        const std::u16string script = u"\\h" + texts[i] + u"\\e";
        LogIntake(&context, u"$broadcastMessage", nullptr, u"雑談", texts[i].c_str(), u"0", u"0", script.c_str(),
                  mids[i % std::size(mids)][0].c_str());
    }
    const CLOGTAB* savedTab = panel.TabRecord(panel.FindTab(u"雑談"));
    ASSERT_NE(savedTab, nullptr);
    const std::string bytes = XmlLog_Format(savedTab->id, u"http://localhost/xbtl.xsl");
    ASSERT_EQ(read(bytes, u"awkward.xml"), kXmlLogOk);
    // Both lists run oldest first, as the intake did, so index i means the same bottle in `saved`,
    // `loaded` and `texts`.
    const std::vector<CLOGENTRY*> saved = EntriesInTab(panel, u"雑談");
    const std::vector<CLOGENTRY*> loaded = EntriesInTab(panel, u"awkward.xml");
    ASSERT_EQ(loaded.size(), texts.size()) << "every message is read";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Scripts are compared with the saved entry, ghosts with the original text, so a ghost
        // altered at intake would fail here too.
        EXPECT_EQ(loaded[i]->Script(), saved[i]->Script()) << i;
        EXPECT_EQ(loaded[i]->Ghost(), texts[i]) << i;
        EXPECT_EQ(loaded[i]->Mid(), mids[i % std::size(mids)][1]) << i;
        EXPECT_EQ(loaded[i]->Date(), saved[i]->Date()) << i;
    }
    // Saved again, the loaded tab is the same file byte for byte.
    EXPECT_EQ(XmlLog_Format(panel.TabRecord(panel.FindTab(u"awkward.xml"))->id, u"http://localhost/xbtl.xsl"), bytes);
}
