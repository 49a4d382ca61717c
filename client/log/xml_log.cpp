#include "client/log/xml_log.h"

#include <optional>

#include "client/log/log_entry.h"
#include "client/log/log_intake.h"
#include "client/log/log_panel_model.h"
#include "common/util/date_time_text.h"
#include "common/util/file_io.h"
#include "common/util/sjis.h"

namespace {

constexpr std::u16string_view kCrLf = u"\r\n";
constexpr std::string_view kRootMark = "<bottlelog ";
constexpr std::u16string_view kGenerator = u"ドリフマ ver 0.77 / PPC";

// Escapes for element content and for attribute values, written straight as Shift-JIS:
// the text between two escaped characters goes through the converter in one piece.
template <bool Attribute>
void AppendEscaped(std::string& out, std::u16string_view text) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view entity;
        switch (text[i]) {
            case u'&': entity = "&amp;"; break;
            case u'<': entity = "&lt;"; break;
            case u'>': if (!Attribute) entity = "&gt;"; break;
            case u'"': if (Attribute) entity = "&quot;"; break;
            default: break;
        }
        if (entity.empty()) continue;
        dm::AppendSjis(out, text.substr(run, i - run));
        out += entity;
        run = i + 1;
    }
    dm::AppendSjis(out, text.substr(run));
}

void AppendContent(std::string& out, std::u16string_view text) { AppendEscaped<false>(out, text); }
void AppendAttribute(std::string& out, std::u16string_view text) { AppendEscaped<true>(out, text); }

bool StartsWith(std::u16string_view text, std::size_t at, std::u16string_view piece) {
    return text.substr(at, piece.size()) == piece;
}

const char16_t* OrNull(const std::optional<std::u16string>& text) {
    return text ? text->c_str() : nullptr;
}

std::u16string FileNameOf(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::u16string XmlLog_Header() {
    std::u16string header = u"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n";
    header += u"<?xml-stylesheet type=\"text/xsl\" href=\"";
    header += kXmlLogStylesheet;
    header += u"\"?>\r\n";
    for (std::u16string_view line : {
             u"<!DOCTYPE bottlelog [",
             u"<!ELEMENT bottlelog (message*)>",
             u"<!ATTLIST bottlelog version CDATA #REQUIRED>",
             u"<!ATTLIST bottlelog generator CDATA #REQUIRED>",
             u"<!ATTLIST bottlelog saved CDATA #REQUIRED>",
             u"<!ELEMENT message (date, channel, script, votes, agrees, ghost)>",
             u"<!ATTLIST message mid CDATA #REQUIRED>",
             u"<!ELEMENT date (#PCDATA)>",
             u"<!ELEMENT channel (#PCDATA)>",
             u"<!ELEMENT script (#PCDATA)>",
             u"<!ELEMENT votes (#PCDATA)>",
             u"<!ELEMENT agrees (#PCDATA)>",
             u"<!ELEMENT ghost (#PCDATA)>",
             u"]>",
         }) {
        header += line;
        header += kCrLf;
    }
    return header;
}

void XmlLog_AppendMessage(std::string& out, const CLOGENTRY& entry) {
    out += "<message mid=\"";
    AppendAttribute(out, entry.Mid());
    out += "\"><date>";
    AppendContent(out, entry.Date());
    out += "</date><channel>";
    AppendContent(out, entry.Channel());
    out += "</channel><script>";
    AppendContent(out, entry.Script());
    out += "</script><votes>";
    AppendContent(out, entry.Votes());
    out += "</votes><agrees>";
    AppendContent(out, entry.Agrees());
    out += "</agrees><ghost>";
    AppendContent(out, entry.Ghost());
    out += "</ghost></message>\r\n";
}

std::string XmlLog_Format(int tabId) {
    std::string bytes = dm::Utf16ToSjis(XmlLog_Header());
    bytes += "<bottlelog saved=\"";
    AppendAttribute(bytes, GetDateTimeText());
    bytes += "\" generator=\"";
    dm::AppendSjis(bytes, kGenerator);
    bytes += "\" version=\"1.0\">\r\n";
    for (const CLOGENTRY* e = LogList_Newest(); e; e = e->older) {
        if (LogEntry_InTab(e, tabId)) XmlLog_AppendMessage(bytes, *e);
    }
    bytes += "</bottlelog>\r\n";
    return bytes;
}

std::u16string XmlLog_ProposedFileName(std::u16string_view tabName) {
    constexpr std::u16string_view kExtension = u".xml";
    std::u16string name(tabName.substr(0, kXmlLogFileNameChars - 1 - kExtension.size()));
    // Do not leave half of a surrogate pair at the cut.
    if (!name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF) name.pop_back();
    for (char16_t& c : name) {
        if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) c = u'_';
    }
    return name + std::u16string(kExtension);
}

int XmlLog_Save(ILOGPANELMODEL& panel, int tabIndex, IXmlLogFileChooser& chooser) {
    if (!LogList_Newest()) return kXmlLogOk;
    const int index = tabIndex == -1 ? panel.SelectedTab() : tabIndex;
    const CLOGTAB* tab = panel.TabRecord(index);
    if (!tab) return kXmlLogNoTab;
    std::u16string path;
    if (!chooser.ChooseSavePath(XmlLog_ProposedFileName(panel.TabText(index)), path)) return kXmlLogOk;
    if (dm::WriteWholeFile(path, XmlLog_Format(tab->id)) != dm::kFileOk) return kXmlLogCannotOpen;
    return kXmlLogOk;
}

int XmlLog_NestingDepth(std::u16string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto skipPast = [&](std::u16string_view end, std::size_t from) {
        const std::size_t at = text.find(end, from);
        return at == std::u16string_view::npos ? n : at + end.size();
    };
    while (i < n) {
        if (text[i] != u'<') {
            ++i;
        } else if (StartsWith(text, i, u"<!--")) {
            i = skipPast(u"-->", i + 4);
        } else if (StartsWith(text, i, u"<![CDATA[")) {
            i = skipPast(u"]]>", i + 9);
        } else if (i + 1 < n && (text[i + 1] == u'?' || text[i + 1] == u'!')) {
            i = skipPast(u">", i + 2);
        } else if (i + 1 < n && text[i + 1] == u'/') {
            if (depth > 0) --depth;
            i = skipPast(u">", i + 2);
        } else {
            // A start tag: its end is the first '>' outside a quoted attribute value.
            std::size_t j = i + 1;
            char16_t quote = 0;
            for (; j < n; ++j) {
                const char16_t c = text[j];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'>') {
                    break;
                }
            }
            if (j >= n) break;
            if (text[j - 1] != u'/' && ++depth > deepest) {
                deepest = depth;
                if (deepest > limit) return deepest;
            }
            i = j + 1;
        }
    }
    return deepest;
}

int XmlLog_Read(std::string_view bytes, const std::u16string& fileName, LogIntakeContext& context,
                const dm::XmlDocumentFactory& makeDocument) {
    const std::size_t at = bytes.find(kRootMark);
    if (at == std::string_view::npos) return kXmlLogNoBottleLog;
    // Only the text from the root on is parsed: the declarations before it never reach the
    // parser. A document type or entity declaration after that point has no place in a
    // well-formed file and is refused here, so no entity expansion can ever be asked of the
    // parser, nor a nesting that a bottle log never has.
    const std::u16string text = dm::SjisToUtf16(bytes.substr(at));
    if (text.find(u"<!DOCTYPE") != std::u16string::npos ||
        text.find(u"<!ENTITY") != std::u16string::npos ||
        XmlLog_NestingDepth(text, kMaxXmlLogDepth) > kMaxXmlLogDepth) {
        return kXmlLogNoRoot;
    }

    std::unique_ptr<dm::IXmlDocument> document = makeDocument ? makeDocument() : nullptr;
    if (!document) return kXmlLogNoParser;
    document->Parse(text);  // a failure shows as a missing root
    std::unique_ptr<dm::IXmlNode> root = document->Root();
    if (!root) return kXmlLogNoRoot;
    if (root->Name() != u"bottlelog") return kXmlLogBadRoot;
    std::vector<std::unique_ptr<dm::IXmlNode>> messages;
    if (!root->Children(messages)) return kXmlLogNoRootChildren;

    for (const auto& message : messages) {
        if (message->Kind() != dm::XmlNodeKind::Element || message->Name() != u"message") {
            return kXmlLogNotMessage;
        }
        std::vector<dm::XmlAttribute> attributes;
        if (!message->Attributes(attributes)) return kXmlLogNoAttributes;
        if (attributes.empty()) return kXmlLogOk;  // reading ends here; earlier ones stay
        if (attributes[0].name != u"mid") return kXmlLogFirstNotMid;
        std::vector<std::unique_ptr<dm::IXmlNode>> fields;
        if (!message->Children(fields)) return kXmlLogNoMessageChildren;

        std::optional<std::u16string> date, channel, ghost, votes, agrees, script;
        for (const auto& field : fields) {
            if (field->Kind() != dm::XmlNodeKind::Element) continue;
            const std::u16string name = field->Name();
            std::optional<std::u16string>* slot = name == u"date"      ? &date
                                                  : name == u"channel" ? &channel
                                                  : name == u"ghost"   ? &ghost
                                                  : name == u"votes"   ? &votes
                                                  : name == u"agrees"  ? &agrees
                                                  : name == u"script"  ? &script
                                                                       : nullptr;
            if (slot) *slot = field->Text();  // a later element of the same name wins
        }
        context.owner = fileName.c_str();
        context.append = 1;
        LogIntake(&context, kLogKindFileLoad, OrNull(date), OrNull(channel), OrNull(ghost),
                  OrNull(votes), OrNull(agrees), OrNull(script), attributes[0].value.c_str());
        context.owner = nullptr;
        context.append = 0;
    }
    return kXmlLogOk;
}

int XmlLog_Load(LogIntakeContext& context, IXmlLogFileChooser& chooser,
                const dm::XmlDocumentFactory& makeDocument) {
    std::u16string path;
    if (!chooser.ChooseOpenPath(path)) return kXmlLogOk;
    std::string bytes;
    if (dm::ReadWholeFile(path, bytes, kMaxXmlLogBytes) != dm::kFileOk) return kXmlLogCannotOpen;
    return XmlLog_Read(bytes, FileNameOf(path), context, makeDocument);
}
