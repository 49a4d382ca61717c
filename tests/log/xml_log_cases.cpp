#include "tests/log/xml_log_cases.h"

#include "client/log/xml_log.h"

std::string XmlLogFile(const std::string& messages) {
    return "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<bottlelog saved=\"x\" generator=\"g\" version=\"1.0\">\r\n" +
           messages + "</bottlelog>\r\n";
}

std::string XmlLogMessage(const std::string& mid, const std::string& script) {
    return "<message mid=\"" + mid + "\"><date>07/01/01 00:00:00</date><channel>c</channel><script>" + script +
           "</script><votes>1</votes><agrees>2</agrees><ghost>g</ghost></message>";
}

std::vector<XMLLOGFILECASE> XmlLogFileCases() {
    const auto File = XmlLogFile;
    const auto Message = XmlLogMessage;
    const std::string two = Message("m1", "one") + Message("m2", "two");
    // An entity bomb in the document type: the declarations are never handed to the parser,
    // so the references are undefined and the file is not well-formed.
    std::string bomb = "<?xml version=\"1.0\"?>\r\n<!DOCTYPE bottlelog [\r\n<!ENTITY lol \"lol\">\r\n";
    bomb += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\r\n";
    for (int i = 2; i <= 9; ++i) {
        bomb += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) bomb += "&lol" + std::to_string(i - 1) + ";";
        bomb += "\">\r\n";
    }
    bomb += "]>\r\n<bottlelog version=\"1.0\">" + Message("m", "&lol9;") + "</bottlelog>";
    return {
        {"two messages", File(two), kXmlLogOk, 2},
        {"line breaks between messages", File(Message("m1", "one") + "\r\n\r\n" + Message("m2", "two") + "\r\n"), kXmlLogOk, 2},
        {"comment between messages", File(Message("m1", "one") + "<!-- x -->" + Message("m2", "two")), kXmlLogNotMessage, 1},
        {"instruction between messages", File(Message("m1", "one") + "<?pi x?>" + Message("m2", "two")), kXmlLogNotMessage, 1},
        {"text between messages", File(Message("m1", "one") + "text" + Message("m2", "two")), kXmlLogNotMessage, 1},
        {"version before mid", File(Message("m1", "one") + "<message version=\"1\" mid=\"m\"><script>s</script></message>"), kXmlLogFirstNotMid, 1},
        {"message without attributes ends reading", File(Message("m1", "one") + "<message><script>s</script></message>" + Message("m2", "two")), kXmlLogOk, 1},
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
         "<bottlelog a=\"1\"><!DOCTYPE x [<!ENTITY a \"aaaa\">]>" + Message("m", "&a;") + "</bottlelog>", kXmlLogNoRoot, 0},
        {"an external entity",
         "<!DOCTYPE bottlelog [<!ENTITY x SYSTEM \"file:///c:/windows/win.ini\">]><bottlelog v=\"1\">" +
             Message("m", "&x;") + "</bottlelog>",
         kXmlLogNoRoot, 0},
        {"an undefined entity in a script", File(Message("m1", "one") + Message("m2", "&nbsp;")), kXmlLogNoRoot, 0},
    };
}
