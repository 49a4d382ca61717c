// The reader of saved bottle logs behind the server's log pages: the client's format read
// whole, the places where the client's own reader stops, the texts of elements inside a field
// as the client's reader gives them, broken and oversized files, and files far longer than
// one read.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "client/log/xml_log_escapes.h"
#include "common/util/posix_path.h"
#include "common/util/sjis.h"
#include "server/saved_log_page.h"
#include "server/saved_log_reader.h"
#include "server/sjis_text.h"
#include "tests/support/libxml2_dom.h"

namespace {

using bsv::SavedLogStep;

// The client's header and root start tag, Shift-JIS, CR LF.
std::string Header() {
  // The document type names bottlelog several times before the real start tag, so files built on
  // this header also show that the reader finds the tag itself and not just the word. The
  // generator goes through Sj because the file's bytes are Shift-JIS while the literals here are
  // UTF-8.
  return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
         "<?xml-stylesheet type=\"text/xsl\" href=\"http://127.0.0.1:8080/xbtl.xsl\"?>\r\n"
         "<!DOCTYPE bottlelog [\r\n<!ELEMENT bottlelog (message*)>\r\n<!ATTLIST bottlelog version CDATA #REQUIRED>\r\n"
         "<!ATTLIST bottlelog generator CDATA #REQUIRED>\r\n<!ATTLIST bottlelog saved CDATA #REQUIRED>\r\n"
         "<!ELEMENT message (date, channel, script, votes, agrees, ghost)>\r\n<!ATTLIST message mid CDATA "
         "#REQUIRED>\r\n"
         "<!ELEMENT date (#PCDATA)>\r\n<!ELEMENT channel (#PCDATA)>\r\n<!ELEMENT script (#PCDATA)>\r\n"
         "<!ELEMENT votes (#PCDATA)>\r\n<!ELEMENT agrees (#PCDATA)>\r\n<!ELEMENT ghost (#PCDATA)>\r\n]>\r\n"
         "<bottlelog saved=\"26/01/02 03:04:05\" generator=\"" +
         bsv::Sj("ドリフマ ver 0.77 / PPC") + "\" version=\"1.0\">\r\n";
}

// Nothing is escaped here: mid and the texts go in as written, so callers pass "&lt;" for a
// less-than sign and can place mark-up inside a field on purpose. The script and the ghost are
// converted to Shift-JIS, the mid is not.
std::string Message(const std::string& mid, const std::string& script_utf8, const std::string& ghost_utf8 = "ミナト") {
  return "<message mid=\"" + mid + "\"><date>26/01/02 03:04:05</date><channel>" + bsv::Sj("雑談") +
         "</channel><script>" + bsv::Sj(script_utf8) + "</script><votes>3</votes><agrees>1</agrees><ghost>" +
         bsv::Sj(ghost_utf8) + "</ghost></message>\r\n";
}

// Kept apart from the messages so that a case can leave it out and make a file that ends too
// early.
const std::string kEnd = "</bottlelog>\r\n";

// What one run of the reader gave. last keeps its initial kBottle when the head is refused,
// because Next is then not called; cases without a head expect that value.
struct Read {
  bool head = false;
  bsv::SavedLogHead saved;
  std::vector<bsv::SavedBottle> bottles;
  SavedLogStep last = SavedLogStep::kBottle;
};

// Runs the reader over a file held in memory, which is gone once its descriptor is closed. The
// write leaves the file offset at the end and nothing here moves it back, so the reader has to
// start from the beginning by itself.
Read ReadAllOf(const std::string& file) {
  int fd = memfd_create("log", MFD_CLOEXEC);
  EXPECT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
  Read r;
  bsv::SavedLogReader reader(fd);
  // The head comes first and Next is called only if it was found, in the order the reader is meant
  // to be used.
  r.head = reader.ReadHead(r.saved);
  if (r.head) {
    // One bottle is reused for the whole run and copied after each step, so a field that the
    // reader failed to clear would show up in the next message.
    bsv::SavedBottle b;
    while ((r.last = reader.Next(b)) == SavedLogStep::kBottle) r.bottles.push_back(b);
  }
  close(fd);
  return r;
}

// Two messages in the client's own layout: the first fills the fields and has entities in its
// script, the second has entities in its mid and an empty ghost.
TEST(SavedLogReader, ReadsTheClientsFormat) {
  Read r = ReadAllOf(
      Header() +
      Message("0123456789abcdef", "\\h\\s[0]&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; 続き\\e") +
      Message("a&quot;b&amp;c&lt;d", "二つ目", "") + kEnd);
  ASSERT_TRUE(r.head);
  EXPECT_EQ(r.saved.saved, "26/01/02 03:04:05");
  EXPECT_EQ(r.saved.generator, "ドリフマ ver 0.77 / PPC");
  // An ASSERT, since the lines below index both bottles and must not run when one is missing.
  ASSERT_EQ(r.bottles.size(), 2u);
  EXPECT_EQ(r.last, SavedLogStep::kEnd);
  const bsv::SavedBottle& b = r.bottles[0];
  EXPECT_EQ(b.mid, "0123456789abcdef");
  EXPECT_EQ(b.date, "26/01/02 03:04:05");
  EXPECT_EQ(b.channel, "雑談");
  // Entities are decoded once and the script's own backslash codes stay untouched; turning them
  // into a page is the work of SavedBottleHtml.
  EXPECT_EQ(b.script, "\\h\\s[0]<script>alert(\"x\")</script> & 続き\\e");
  EXPECT_EQ(b.votes, "3");
  EXPECT_EQ(b.agrees, "1");
  EXPECT_EQ(b.ghost, "ミナト");
  EXPECT_EQ(r.bottles[1].mid, "a\"b&c<d");
  // The first message had a ghost name, so this also shows that it is not carried over into the
  // second.
  EXPECT_EQ(r.bottles[1].ghost, "");
}

// Separates the ways a read can end: kEnd at the root's end, kStopped at well-formed content where
// the client stops reading, kBroken at a cut or malformed file, and kTooLong at a message over the
// bound. Messages before the stop are kept, those after it are not: a comment between two messages
// leaves one bottle.
TEST(SavedLogReader, StopsWhereTheClientStopsAndAtBrokenFiles) {
  const std::string one = Message("0123456789abcdef", "one");
  // bottles is the number given before the end and last the step that ended the read. For the
  // bound, the text alone is kMaxSavedMessage long, so the tags around it push the message over. A
  // mid in second place stops the read, while an extra attribute after mid is accepted in the next
  // test.
  struct Case {
    const char* what;
    std::string file;
    bool head;
    std::size_t bottles;
    SavedLogStep last;
  } cases[] = {
      {"line breaks between the elements",
       Header() + "<message\r\n mid='m1'>\r\n<date>d</date>\r\n<script>s</script>\r\n</message>\r\n" + kEnd, true, 1,
       SavedLogStep::kEnd},
      {"root attributes in another order", "<bottlelog version=\"1.0\" generator=\"g\" saved=\"s\">" + one + kEnd, true,
       1, SavedLogStep::kEnd},
      {"an empty root", "<bottlelog saved=\"s\" generator=\"g\" version=\"1.0\"/>", true, 0, SavedLogStep::kEnd},
      {"a comment between two messages", Header() + one + "<!-- note -->" + one + kEnd, true, 1,
       SavedLogStep::kStopped},
      {"a processing instruction", Header() + one + "<?pi x?>" + one + kEnd, true, 1, SavedLogStep::kStopped},
      {"another element", Header() + one + "<note/>" + kEnd, true, 1, SavedLogStep::kStopped},
      {"attributes version, mid", Header() + "<message version=\"1\" mid=\"m\"><script>s</script></message>" + kEnd,
       true, 0, SavedLogStep::kStopped},
      {"a message without attributes", Header() + one + "<message><script>s</script></message>" + one + kEnd, true, 1,
       SavedLogStep::kStopped},
      {"the file ends after a message", Header() + one, true, 1, SavedLogStep::kBroken},
      {"the file ends inside a message", Header() + one + one.substr(0, 40), true, 1, SavedLogStep::kBroken},
      {"the file ends inside a start tag", Header() + "<message mid=\"01", true, 0, SavedLogStep::kBroken},
      {"an unknown entity", Header() + one + "<message mid=\"m\"><script>&nbsp;</script></message>" + kEnd, true, 1,
       SavedLogStep::kBroken},
      {"a reference to no character", Header() + "<message mid=\"m\"><script>&#0;</script></message>" + kEnd, true, 0,
       SavedLogStep::kBroken},
      {"an element inside a field", Header() + "<message mid=\"m\"><script>a<b>c</b></script></message>" + kEnd, true,
       1, SavedLogStep::kEnd},
      {"an element inside a field left open", Header() + "<message mid=\"m\"><script>a<b>c</script></message>" + kEnd,
       true, 0, SavedLogStep::kBroken},
      {"a field without its end tag", Header() + "<message mid=\"m\"><script>abc</message>" + kEnd, true, 0,
       SavedLogStep::kBroken},
      {"text instead of a message", Header() + "hello" + kEnd, true, 0, SavedLogStep::kBroken},
      {"a message longer than the bound",
       Header() + one + "<message mid=\"m\"><script>" + std::string(bsv::kMaxSavedMessage, 'x') +
           "</script></message>" + one + kEnd,
       true, 1, SavedLogStep::kTooLong},
      {"no root element", "<?xml version=\"1.0\"?>\r\n<other/>", false, 0, SavedLogStep::kBottle},
      {"the root only named in the document type", "<!DOCTYPE bottlelog [<!ELEMENT bottlelog (message*)>]>", false, 0,
       SavedLogStep::kBottle},
      {"the root too far in", std::string(bsv::kMaxSavedLogLead, ' ') + "<bottlelog saved=\"s\">" + kEnd, false, 0,
       SavedLogStep::kBottle},
      {"an empty file", "", false, 0, SavedLogStep::kBottle},
  };
  // what is added to each check, since the cases share these lines and a failure would not tell
  // which file it came from.
  for (const Case& c : cases) {
    Read r = ReadAllOf(c.file);
    EXPECT_EQ(r.head, c.head) << c.what;
    EXPECT_EQ(r.bottles.size(), c.bottles) << c.what;
    EXPECT_EQ(static_cast<int>(r.last), static_cast<int>(c.last)) << c.what;
  }
}

// Fields may come in another order than the client writes them, unknown elements and attributes
// are passed over, and missing ones leave an empty text.
TEST(SavedLogReader, TakesFieldsAsTheClientDoes) {
  Read r = ReadAllOf(
      Header() +
      "<message mid=\"m\" extra=\"1\"><ghost>g</ghost><date>first</date><extra>ignored</extra><date>second</date>"
      "<script><![CDATA[<b>&amp;</b>]]> &#x3042;&#12354;<!-- gone --></script><votes/></message>" +
      kEnd);
  ASSERT_EQ(r.bottles.size(), 1u);
  const bsv::SavedBottle& b = r.bottles[0];
  EXPECT_EQ(b.date, "second");  // a later element of the same name replaces an earlier one
  EXPECT_EQ(b.ghost, "g");
  // Inside CDATA "&amp;" stays as it is, outside it references are decoded: hexadecimal 3042 is
  // decimal 12354, so both references give the same character. The comment leaves nothing behind.
  EXPECT_EQ(b.script, "<b>&amp;</b> ああ");
  // An empty element and one that is absent, like channel here, give the same empty text.
  EXPECT_EQ(b.votes, "");
  EXPECT_EQ(b.channel, "");
}

// The client writes the units XML cannot carry (controls, lone surrogates) as <unit x="HEX"/>
// inside a field: the page shows each as the replacement character and reads on.
TEST(SavedLogReader, TakesTheClientsUnitElements) {
  const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
  // Both cases expect two bottles: the one with the unit elements, and a plain one behind it which
  // shows that the reader went on to the next message.
  struct Case {
    const char* what;
    std::string script;
    std::size_t bottles;
    std::string text;  // of the first bottle's script
  } cases[] = {
      {"controls and a lone surrogate", "\\h<unit x=\"1\"/>a<unit x=\"1F\" />b<unit x='D800'/>\\e", 2,
       "\\h" + kReplacement + "a" + kReplacement + "b" + kReplacement + "\\e"},
      {"lower-case digits", "<unit x=\"fffe\"/>", 2, kReplacement},
  };
  for (const Case& c : cases) {
    // The script goes in as written, without the Shift-JIS conversion that Message does, so the
    // scripts of these cases have to stay ASCII.
    const std::string first = "<message mid=\"m\"><script>" + c.script + "</script></message>\r\n";
    Read r = ReadAllOf(Header() + first + Message("n", "next") + kEnd);
    ASSERT_EQ(r.bottles.size(), c.bottles) << c.what;
    if (c.bottles) {
      EXPECT_EQ(r.bottles[0].script, c.text) << c.what;
      EXPECT_EQ(r.bottles[1].script, "next") << c.what;
    }
  }
}

// What the client's reader gives for the script of a message, as a page shows it: the file
// parsed as the program parses it (libxml2 standing in for the platform's parser), each unit
// of a <unit> element taken by the client's own element reader, and then, since a page
// carries no lone surrogate and no control, those as U+FFFD. nullopt when the client reads no
// message (the file is not well-formed).
std::optional<std::string> ClientScript(const std::string& script) {
  // A smaller file than the one the page's reader gets, with no header and a bare root: only the
  // text of the script is compared, and that does not depend on them.
  const std::string file = "<bottlelog><message mid=\"m\"><script>" + script + "</script></message></bottlelog>";
  std::unique_ptr<dm::IXmlDocument> document = dm::CreateLibxml2Document();
  document->Parse(XmlLog_CarryRawControls(dm::SjisToUtf16(file)));
  std::unique_ptr<dm::IXmlNode> root = document->Root();
  std::vector<std::unique_ptr<dm::IXmlNode>> messages, fields;
  // The root is tested for null before its children are asked for. A file with other than one
  // message also counts as unread.
  if (!root || !root->Children(messages) || messages.size() != 1 || !messages[0]->Children(fields)) return std::nullopt;
  const dm::XmlElementText units = &XmlLog_UnitElementText;
  std::u16string text;
  // There is no break at the first match, so the last script element wins, as it does in the
  // page's reader.
  for (const auto& f : fields)
    if (f->Kind() == dm::XmlNodeKind::Element && f->Name() == u"script") text = f->Text(&units);
  std::u16string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // A high surrogate counts as half of a pair only when a low one follows directly; the index is
    // tested before the next unit is read. D83D followed by DE00 passes through whole, while D83D
    // followed by "z" does not.
    bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (pair) {
      shown += c;
      // Steps over the low half as well, or the next round would take it for a lone surrogate and
      // replace it.
      shown += text[++i];
      continue;
    }
    // Tab, line feed and carriage return are the controls that XML text may hold, so they are
    // kept.
    bool control = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
    // One U+FFFD for each unit replaced, never one for a run, so the number of marks equals the
    // number of units lost. FFFE and FFFF are no XML characters and go the same way.
    shown += control || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF ? u'\xFFFD' : c;
  }
  return dm::posix::ToUtf8(shown);
}

// Elements inside a field, and <unit> elements the client cannot read as a unit: the page
// gives the text the client's reader gives, and reads on.
TEST(SavedLogReader, GivesTheTextTheClientsReaderGives) {
  const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
  // A unit that cannot be read gives nothing, and a readable one hides its content: x="41" around
  // "inner" gives just "A". Other elements give their inner text, at any depth. In x="&#x34;4" the
  // reference is the digit 4, so the value is 44 in hexadecimal, the letter "D".
  struct Case {
    const char* what;
    std::string script;
    std::optional<std::string> text;  // nullopt: not well-formed, for both readers
  } cases[] = {
      {"a unit without x", "a<unit/>b", "ab"},
      {"a unit past FFFF", "a<unit x=\"110000\"/>b", "ab"},
      {"a unit of no hex digits", "a<unit x=\"zz\"/>b", "ab"},
      {"a unit with content", "a<unit x=\"41\">inner</unit>b", "aAb"},
      {"an element of the script's mark-up", "a<b>bold</b>b", "aboldb"},
      {"a unit of no value", "<unit x=\"0\"/>c", "c"},
      {"a control with content", "<unit x=\"1\">a</unit>", kReplacement},
      {"a unit inside an element", "<b>x<unit x=\"1F\"/>y</b>", "x" + kReplacement + "y"},
      {"elements inside elements", "<i>1<b>2<u/>3</b>4</i>5", "12345"},
      {"an element inside a unit", "<unit x=\"42\"><b>x</b>y</unit>", "B"},
      {"a pair of surrogate units", "<unit x=\"D83D\"/><unit x=\"DE00\"/>", "\xF0\x9F\x98\x80"},
      {"a lone high surrogate before text", "<unit x=\"D83D\"/>z", kReplacement + "z"},
      {"x after another attribute", "<unit y=\"1\" x=\"43\"/>", "C"},
      {"x written with a reference", "<unit x=\"&#x34;4\"/>", "D"},
      {"a comment and an instruction in an element", "<b>p<!-- c --><?pi?>q</b>", "pq"},
      {"CDATA in an element", "<b><![CDATA[<&>]]></b>", "<&>"},
      {"an end tag of another element", "<b>x</i>", std::nullopt},
      {"an unknown entity inside a unit", "<unit x=\"41\">&nbsp;</unit>", std::nullopt},
  };
  for (const Case& c : cases) {
    // The expected text is checked against the client's reader first, so a mistake in the table
    // shows up here and is not blamed on the page's reader.
    EXPECT_EQ(ClientScript(c.script), c.text) << c.what << ": the client's reader";
    const std::string first = "<message mid=\"m\"><script>" + c.script + "</script></message>\r\n";
    Read r = ReadAllOf(Header() + first + Message("n", "next") + kEnd);
    // Not well-formed: the sound message after it is not given either. The loop must go on to the
    // next case here, because text holds no value to compare below.
    if (!c.text) {
      EXPECT_EQ(r.bottles.size(), 0u) << c.what;
      EXPECT_EQ(static_cast<int>(r.last), static_cast<int>(SavedLogStep::kBroken)) << c.what;
      continue;
    }
    // Ends the test before the indexing below if a bottle is missing.
    ASSERT_EQ(r.bottles.size(), 2u) << c.what;
    EXPECT_EQ(r.bottles[0].script, *c.text) << c.what;
    EXPECT_EQ(r.bottles[1].script, "next") << c.what;
    EXPECT_EQ(static_cast<int>(r.last), static_cast<int>(SavedLogStep::kEnd)) << c.what;
  }
}

// Checks that nothing is lost, doubled or changed where a message lies across two reads.
TEST(SavedLogReader, ReadsFilesFarLongerThanOneRead) {
  std::string file = Header();
  const int kBottles = 5000;  // about 1 MB: many reads, messages cut by every read's end
  // The filler grows from 0 to 299 characters and starts again, so message lengths differ and the
  // ends of the reads fall at changing places in them.
  for (int i = 0; i < kBottles; ++i)
    file += Message(std::to_string(i), "ボトル " + std::to_string(i) + std::string(i % 300, 'z'));
  file += kEnd;
  Read r = ReadAllOf(file);
  ASSERT_EQ(r.bottles.size(), static_cast<std::size_t>(kBottles));
  EXPECT_EQ(r.last, SavedLogStep::kEnd);
  for (int i = 0; i < kBottles; ++i) {
    // ASSERT stops at the first wrong bottle; one slip early in the file could otherwise report
    // thousands of failures.
    ASSERT_EQ(r.bottles[i].mid, std::to_string(i));
    ASSERT_EQ(r.bottles[i].script, "ボトル " + std::to_string(i) + std::string(i % 300, 'z'));
  }
}

// File texts come from outside the page, so mark-up in the date, channel, ghost and script must
// come out escaped, and addresses must come out as plain text.
TEST(SavedBottleHtml, ShowsEveryTextAsText) {
  bsv::SavedBottle b;
  b.date = "26/01/02 <b>";
  b.channel = "雑談\"";
  b.ghost = "<i>g</i>";
  b.votes = "3";
  // The codes \h and \e leave nothing in the page and \n becomes a line break. A \URL with a label
  // gives the label and then the address in brackets, one without a label gives the address alone;
  // neither becomes a link, so the javascript: address is just text to read.
  b.script = "\\h<script>alert(\"x\")</script>\\URL[javascript:alert(1)][押して]\\n\\URL[http://example.org/]\\e";
  std::string html = bsv::SavedBottleHtml(b);
  // The whole string is compared, so a change to the page's mark-up, class names or order of the
  // parts has to be made here too.
  EXPECT_EQ(
      html,
      "<li class=\"bottle\"><div class=\"meta\"><span class=\"date\">26/01/02 &lt;b&gt;</span>"
      "<span class=\"channel\">雑談&quot;</span><span class=\"ghost\">&lt;i&gt;g&lt;/i&gt;</span>"
      "<span class=\"votes\">投票 3</span></div><p class=\"script\">&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; "
      "押して（javascript:alert(1)）<br>http://example.org/</p></li>\n");
}

}  // namespace
