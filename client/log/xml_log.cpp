#include "client/log/xml_log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>

#include "client/log/log_entry.h"
#include "client/log/log_intake.h"
#include "client/log/log_panel_model.h"
#include "client/log/xml_log_escapes.h"
#include "client/log/xml_log_order.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/util/ascii_case.h"
#include "common/util/background_writer.h"
#include "common/util/date_time_text.h"
#include "common/util/file_io.h"
#include "common/util/sjis.h"

namespace {

constexpr std::u16string_view kCrLf = u"\r\n";
constexpr std::string_view kRootMark = "<bottlelog ";
constexpr std::u16string_view kGenerator = u"ドリフマ ver 0.77 / PPC";

// Where the bytes of a file are made: a buffer handed to `flush` whenever it fills (saving,
// so a large tab is never held whole in memory nor its pages faulted in at once), or, without
// `flush`, grown in place to the whole text.
class CXMLLOGWRITER {
public:
    // Takes the bytes of the buffer; may give back another buffer in their place.
    using Flush = std::function<bool(std::string&)>;
    // Bytes a buffer holds before it is handed on.
    static constexpr std::size_t kChunkBytes = 1u << 20;

    CXMLLOGWRITER(std::string& buffer, Flush flush) : buffer_(buffer), flush_(std::move(flush)), used_(buffer.size()) {
        if (flush_) buffer_.resize(kChunkBytes);
    }

    void Markup(std::string_view ascii) {
        char* dst = Room(ascii.size());
        std::memcpy(dst, ascii.data(), ascii.size());
        used_ += ascii.size();
    }
    // A tag: its length known when compiled, so the copy is a few moves.
    template <std::size_t N>
    void Markup(const char (&ascii)[N]) {
        char* dst = Room(N - 1);
        std::memcpy(dst, ascii, N - 1);
        used_ += N - 1;
    }
    // Shift-JIS bytes of a text with the escapes of element content or of attribute values.
    template <bool Attribute>
    void Text(std::u16string_view text) {
        // The longest escape is six bytes for one unit; a long text goes in slices that fit a
        // buffer, never cut inside a surrogate pair.
        constexpr std::size_t kSliceUnits = (kChunkBytes - kStoreSlack) / kMaxBytesPerUnit;
        while (!text.empty()) {
            std::size_t take = std::min(text.size(), kSliceUnits);
            if (take < text.size() && take > 1 && IsHighSurrogate(text[take - 1])) --take;
            char* const start = Room(take * kMaxBytesPerUnit + kStoreSlack);
            used_ += static_cast<std::size_t>(Escape<Attribute>(text.substr(0, take), start) - start);
            text.remove_prefix(take);
        }
    }
    // False once a flush has failed: the rest need not be made.
    bool Failed() const { return !ok_; }
    // Hands on the rest (or cuts the buffer to the text). False when a flush failed.
    bool Finish() {
        buffer_.resize(used_);
        if (flush_ && ok_ && used_ > 0) ok_ = flush_(buffer_);
        if (flush_) used_ = 0;
        return ok_;
    }

private:
    static constexpr std::size_t kMaxBytesPerUnit = dm::kMaxSpecialBytes;  // <unit x="FFFF"/>
    static constexpr std::size_t kStoreSlack = 8;                          // the last unit's wide store

    static bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

    // Room for `bytes` more at the end of what is used.
    char* Room(std::size_t bytes) {
        if (buffer_.size() - used_ < bytes) {
            if (flush_) {
                buffer_.resize(used_);
                if (ok_ && used_ > 0) ok_ = flush_(buffer_);
                used_ = 0;
                buffer_.resize(kChunkBytes);
            } else {
                // The string's own growth keeps appending linear; only the new room is cleared.
                buffer_.resize(std::max(buffer_.capacity(), used_ + bytes));
            }
        }
        return buffer_.data() + used_;
    }

    // Writes `text` escaped at `dst` (room for kMaxBytesPerUnit a unit and eight more);
    // returns the end. '>' needs no escape in an attribute value, '"' none in content.
    template <bool Attribute>
    static char* Escape(std::u16string_view text, char* dst) {
        static const dm::SjisMarkup content("&amp;", "&lt;", "&gt;", "\"", kXmlLogContentSpecials,
                                            &XmlLog_WriteContentSpecial);
        static const dm::SjisMarkup attribute("&amp;", "&lt;", ">", "&quot;", kXmlLogAttributeSpecials,
                                              &XmlLog_WriteAttributeSpecial);
        return dm::EncodeSjisMarkup(text, dst, Attribute ? attribute : content);
    }

    std::string& buffer_;
    Flush flush_;
    std::size_t used_;
    bool ok_ = true;
};

void AppendContent(CXMLLOGWRITER& out, std::u16string_view text) { out.Text<false>(text); }
void AppendAttribute(CXMLLOGWRITER& out, std::u16string_view text) { out.Text<true>(text); }

void WriteMessage(CXMLLOGWRITER& out, const CLOGENTRY& entry) {
    out.Markup("<message mid=\"");
    AppendAttribute(out, entry.Mid());
    out.Markup("\"><date>");
    AppendContent(out, entry.Date());
    out.Markup("</date><channel>");
    AppendContent(out, entry.Channel());
    out.Markup("</channel><script>");
    AppendContent(out, entry.Script());
    out.Markup("</script><votes>");
    AppendContent(out, entry.Votes());
    out.Markup("</votes><agrees>");
    AppendContent(out, entry.Agrees());
    out.Markup("</agrees><ghost>");
    AppendContent(out, entry.Ghost());
    out.Markup("</ghost></message>\r\n");
}

// Entries and their texts lie wherever they were allocated, and the list is walked one link
// at a time: left alone, every entry would wait for two reads from memory (its own fields,
// then its texts). A second pointer runs kAhead entries before the writer: the texts of the
// entry it reaches are fetched if the entry is in the tab, and the fields of the next one.
// By the time the writer gets there, both have arrived.
class CPREFETCHWALK {
public:
    static constexpr int kAhead = 4;

    CPREFETCHWALK(const CLOGENTRY* newest, int tabId) : lead_(newest), tabId_(tabId) {
        for (int i = 0; i < kAhead && lead_; ++i) Step();
    }
    // Called once for each entry the writer takes.
    void Step() {
        if (!lead_) return;
        if (LogEntry_InTab(lead_, tabId_)) {
            const char* texts = reinterpret_cast<const char*>(lead_->Date().data());
            const std::u16string_view mid = lead_->Mid();
            const auto bytes = static_cast<std::size_t>(reinterpret_cast<const char*>(mid.data() + mid.size()) - texts);
            for (std::size_t at = 0; at < std::min(bytes, kMostTextBytes); at += kLine) __builtin_prefetch(texts + at);
        }
        lead_ = lead_->older;
        if (lead_) {
            for (std::size_t at = 0; at < sizeof(CLOGENTRY); at += kLine) {
                __builtin_prefetch(reinterpret_cast<const char*>(lead_) + at);
            }
        }
    }

private:
    static constexpr std::size_t kLine = 64;
    static constexpr std::size_t kMostTextBytes = 1024;  // a long script is read on in order
    const CLOGENTRY* lead_;
    int tabId_;
};

// The whole file for the entries of tab `tabId`, newest first, with the header that declares
// <unit x="HEX"/> or the designed one. `wroteUnits` tells whether the file holds the element.
bool WriteLog(CXMLLOGWRITER& out, int tabId, std::u16string_view stylesheet, bool unitHeader, bool& wroteUnits) {
    const unsigned long long unitsBefore = XmlLog_UnitElementsWritten();
    out.Markup(dm::Utf16ToSjis(XmlLog_Header(stylesheet, unitHeader)));
    out.Markup("<bottlelog saved=\"");
    AppendAttribute(out, GetDateTimeText());
    out.Markup("\" generator=\"");
    out.Markup(dm::Utf16ToSjis(kGenerator));
    out.Markup("\" version=\"1.0\">\r\n");
    CPREFETCHWALK ahead(LogList_Newest(), tabId);
    for (const CLOGENTRY* e = LogList_Newest(); e && !out.Failed(); e = e->older) {
        ahead.Step();
        if (LogEntry_InTab(e, tabId)) WriteMessage(out, *e);
    }
    out.Markup("</bottlelog>\r\n");
    wroteUnits = XmlLog_UnitElementsWritten() != unitsBefore;
    return out.Finish();
}

const char16_t* OrNull(const std::optional<std::u16string>& text) { return text ? text->c_str() : nullptr; }

std::u16string FileNameOf(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::u16string XmlLog_StylesheetAddress(CCONFIGFILE& config) {
    std::u16string address = u"http://" + dm::SjisToUtf16(ReadSetting(config, kSlppHost));
    // The port the connection uses, when it is not the web's own: a value outside 1-65535
    // leaves it at the default (80), which an address does not name.
    const std::uint16_t port = ReadPortSetting(config, kSlppHttpPort);
    if (port != 80) {
        const std::string digits = std::to_string(port);
        address += u":" + std::u16string(digits.begin(), digits.end());
    }
    return address + u"/xbtl.xsl";
}

std::u16string XmlLog_Header(std::u16string_view stylesheet, bool unitElements) {
    std::u16string header = u"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n";
    header += u"<?xml-stylesheet type=\"text/xsl\" href=\"";
    // A host name is never meant to hold these, but one that did must not break the file.
    for (const char16_t c : stylesheet) {
        switch (c) {
        case u'&':
            header += u"&amp;";
            break;
        case u'<':
            header += u"&lt;";
            break;
        case u'"':
            header += u"&quot;";
            break;
        default:
            header += c;
        }
    }
    header += u"\"?>\r\n";
    for (std::u16string_view line : {
             u"<!DOCTYPE bottlelog [",
             u"<!ELEMENT bottlelog (message*)>",
             u"<!ATTLIST bottlelog version CDATA #REQUIRED>",
             u"<!ATTLIST bottlelog generator CDATA #REQUIRED>",
             u"<!ATTLIST bottlelog saved CDATA #REQUIRED>",
             u"<!ELEMENT message (date, channel, script, votes, agrees, ghost)>",
             u"<!ATTLIST message mid CDATA #REQUIRED>",
         }) {
        header += line;
        header += kCrLf;
    }
    for (std::u16string_view field : {u"date", u"channel", u"script", u"votes", u"agrees", u"ghost"}) {
        header += u"<!ELEMENT ";
        header += field;
        header += unitElements ? u" (#PCDATA|unit)*>" : u" (#PCDATA)>";
        header += kCrLf;
    }
    if (unitElements) {
        for (std::u16string_view line : {u"<!ELEMENT unit EMPTY>", u"<!ATTLIST unit x CDATA #REQUIRED>"}) {
            header += line;
            header += kCrLf;
        }
    }
    header += u"]>";
    header += kCrLf;
    return header;
}

void XmlLog_AppendMessage(std::string& out, const CLOGENTRY& entry) {
    CXMLLOGWRITER writer(out, nullptr);
    WriteMessage(writer, entry);
    writer.Finish();
}

std::string XmlLog_Format(int tabId, std::u16string_view stylesheet) {
    std::string bytes;
    CXMLLOGWRITER writer(bytes, nullptr);
    bool wroteUnits = false;
    WriteLog(writer, tabId, stylesheet, false, wroteUnits);
    if (wroteUnits) {
        // The text is whole in memory: its header is exchanged for the one that declares them.
        const std::string designed = dm::Utf16ToSjis(XmlLog_Header(stylesheet, false));
        bytes.replace(0, designed.size(), dm::Utf16ToSjis(XmlLog_Header(stylesheet, true)));
    }
    return bytes;
}

std::u16string XmlLog_ProposedFileName(std::u16string_view tabName) {
    constexpr std::u16string_view kExtension = u".xml";
    // A tab read from "x.xml" is named so: it is proposed as "x.xml" again.
    if (dm::EndsWithIgnoreAsciiCase(tabName, kExtension)) tabName.remove_suffix(kExtension.size());
    std::u16string name(tabName.substr(0, kXmlLogFileNameChars - 1 - kExtension.size()));
    // Do not leave half of a surrogate pair at the cut.
    if (!name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF) name.pop_back();
    for (char16_t& c : name) {
        if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) c = u'_';
    }
    return name + std::u16string(kExtension);
}

int XmlLog_Save(ILogPanelModel& panel, int tabIndex, IXmlLogFileChooser& chooser, std::u16string_view stylesheet) {
    if (!LogList_Newest()) return kXmlLogOk;
    const int index = tabIndex == -1 ? panel.SelectedTab() : tabIndex;
    const CLOGTAB* tab = panel.TabRecord(index);
    if (!tab) return kXmlLogNoTab;
    std::u16string path;
    if (!chooser.ChooseSavePath(XmlLog_ProposedFileName(panel.TabText(index)), path)) return kXmlLogOk;
    // The file is written a buffer at a time on a thread of its own while the next buffer is
    // made, into a temporary file that replaces an existing one only once it is whole. Its
    // header comes first, and only the end tells whether the file holds <unit x="HEX"/>
    // (a bottle with a control is rare): such a file is made again with the header that
    // declares the element, and the first temporary file is dropped.
    bool unitHeader = false;
    for (;;) {
        dm::CREPLACEMENTFILE file(path);
        dm::CBACKGROUNDWRITER background(
            [&file](const std::string& bytes) { return file.Write(bytes) == dm::kFileOk; });
        std::string buffer;
        CXMLLOGWRITER writer(buffer, [&background](std::string& bytes) { return background.Hand(bytes); });
        bool wroteUnits = false;
        const bool made = WriteLog(writer, tab->id, stylesheet, unitHeader, wroteUnits);
        if (!background.Finish() || !made) return kXmlLogCannotOpen;
        if (wroteUnits && !unitHeader) {
            unitHeader = true;
            continue;
        }
        return file.Commit() == dm::kFileOk ? kXmlLogOk : kXmlLogCannotOpen;
    }
}

int XmlLog_Read(std::string_view bytes, const std::u16string& fileName, LogIntakeContext& context,
                const dm::XmlDocumentFactory& makeDocument, XMLLOGREADING* reading) {
    const auto stopped = [reading] { return reading && reading->stop.load(); };
    const std::size_t at = bytes.find(kRootMark);
    if (at == std::string_view::npos) return kXmlLogNoBottleLog;
    // Only the text from the root on is parsed: the declarations before it never reach the
    // parser. A document type after that point is not well-formed, and the parser, which
    // takes no document type and fetches nothing, says so (a missing root).
    const std::u16string text = XmlLog_CarryRawControls(dm::SjisToUtf16(bytes.substr(at)));

    std::unique_ptr<dm::IXmlDocument> document = makeDocument ? makeDocument() : nullptr;
    if (!document) return kXmlLogNoParser;
    document->Parse(text);  // a failure shows as a missing root
    if (stopped()) return kXmlLogOk;
    std::unique_ptr<dm::IXmlNode> root = document->Root();
    if (!root) return kXmlLogNoRoot;
    if (root->Name() != u"bottlelog") return kXmlLogBadRoot;
    std::vector<std::unique_ptr<dm::IXmlNode>> children;
    if (!root->Children(children)) return kXmlLogNoRootChildren;

    // The messages are taken whole first and then handed over oldest first, whichever order
    // the file holds them in; a failure hands over those read before it.
    const dm::XmlElementText units = &XmlLog_UnitElementText;
    std::vector<CXMLLOGMESSAGE> messages;
    messages.reserve(children.size());
    int result = kXmlLogOk;
    for (const auto& message : children) {
        if (stopped()) return kXmlLogOk;
        if (message->Kind() != dm::XmlNodeKind::Element || message->Name() != u"message") {
            result = kXmlLogNotMessage;
            break;
        }
        std::vector<dm::XmlAttribute> attributes;
        if (!message->Attributes(attributes)) {
            result = kXmlLogNoAttributes;
            break;
        }
        if (attributes.empty()) break;  // reading ends here; earlier ones stay
        if (attributes[0].name != u"mid") {
            result = kXmlLogFirstNotMid;
            break;
        }
        std::vector<std::unique_ptr<dm::IXmlNode>> fields;
        if (!message->Children(fields)) {
            result = kXmlLogNoMessageChildren;
            break;
        }

        CXMLLOGMESSAGE& m = messages.emplace_back();
        m.mid = std::move(attributes[0].value);
        for (const auto& field : fields) {
            if (field->Kind() != dm::XmlNodeKind::Element) continue;
            const std::u16string name = field->Name();
            std::optional<std::u16string>* slot = name == u"date"      ? &m.date
                                                  : name == u"channel" ? &m.channel
                                                  : name == u"ghost"   ? &m.ghost
                                                  : name == u"votes"   ? &m.votes
                                                  : name == u"agrees"  ? &m.agrees
                                                  : name == u"script"  ? &m.script
                                                                       : nullptr;
            if (slot) *slot = field->Text(&units);  // a later element of the same name wins
        }
        if (reading) ++reading->read;
    }
    if (stopped()) return kXmlLogOk;

    for (const std::size_t i : XmlLog_OldestFirst(messages)) {
        const CXMLLOGMESSAGE& m = messages[i];
        context.owner = fileName.c_str();
        context.append = 1;
        LogIntake(&context, kLogKindFileLoad, OrNull(m.date), OrNull(m.channel), OrNull(m.ghost), OrNull(m.votes),
                  OrNull(m.agrees), OrNull(m.script), m.mid.c_str());
        context.owner = nullptr;
        context.append = 0;
    }
    return result;
}

int XmlLog_Load(LogIntakeContext& context, IXmlLogFileChooser& chooser, const dm::XmlDocumentFactory& makeDocument,
                XMLLOGREADING* reading) {
    std::u16string path;
    if (!chooser.ChooseOpenPath(path)) return kXmlLogOk;
    std::string bytes;
    if (dm::ReadWholeFile(path, bytes, kMaxXmlLogBytes) != dm::kFileOk) return kXmlLogCannotOpen;
    if (reading && reading->stop) return kXmlLogOk;
    return XmlLog_Read(bytes, FileNameOf(path), context, makeDocument, reading);
}
