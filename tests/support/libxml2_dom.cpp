#include "tests/support/libxml2_dom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
#include <utility>
#include <vector>

namespace dm {
namespace {

// libxml2 hands out well-formed UTF-8 only.
void AppendUtf16(const xmlChar* utf8, std::u16string& out) {
    if (!utf8) return;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        char32_t c;
        int extra;
        if (*p < 0x80) {
            c = *p;
            extra = 0;
        } else if (*p < 0xE0) {
            c = *p & 0x1F;
            extra = 1;
        } else if (*p < 0xF0) {
            c = *p & 0x0F;
            extra = 2;
        } else {
            c = *p & 0x07;
            extra = 3;
        }
        ++p;
        for (int i = 0; i < extra && *p; ++i) c = (c << 6) | (*p++ & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
}

std::u16string Utf16(const xmlChar* utf8) {
    std::u16string out;
    AppendUtf16(utf8, out);
    return out;
}

// "prefix:name", as the DOM names elements and attributes.
std::u16string QualifiedName(xmlNsPtr ns, const xmlChar* name) {
    std::u16string out;
    if (ns && ns->prefix) {
        AppendUtf16(ns->prefix, out);
        out += u':';
    }
    AppendUtf16(name, out);
    return out;
}

class Libxml2Node : public IXmlNode {
public:
    explicit Libxml2Node(xmlNodePtr node) : node_(node) {}

    XmlNodeKind Kind() override {
        switch (node_->type) {
        case XML_ELEMENT_NODE:
            return XmlNodeKind::Element;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            return XmlNodeKind::Text;
        case XML_COMMENT_NODE:
            return XmlNodeKind::Comment;
        case XML_PI_NODE:
            return XmlNodeKind::ProcessingInstruction;
        default:
            return XmlNodeKind::Other;
        }
    }

    // The DOM's node names: the tag, or "#text", "#cdata-section", "#comment", the PI's target.
    std::u16string Name() override {
        switch (node_->type) {
        case XML_TEXT_NODE:
            return u"#text";
        case XML_CDATA_SECTION_NODE:
            return u"#cdata-section";
        case XML_COMMENT_NODE:
            return u"#comment";
        default:
            return QualifiedName(node_->ns, node_->name);
        }
    }

    // The text and CDATA descendants in document order, walked without recursion.
    std::u16string Text(const XmlElementText* element) override {
        std::u16string out;
        if (node_->type == XML_TEXT_NODE || node_->type == XML_CDATA_SECTION_NODE) {
            AppendUtf16(node_->content, out);
            return out;
        }
        if (node_->type != XML_ELEMENT_NODE) return out;
        xmlNodePtr at = node_->children;
        while (at) {
            if (at->type == XML_TEXT_NODE || at->type == XML_CDATA_SECTION_NODE) AppendUtf16(at->content, out);
            bool taken = false;
            if (at->type == XML_ELEMENT_NODE && element) {
                Libxml2Node node(at);
                taken = (*element)(node, out);
            }
            if (at->type == XML_ELEMENT_NODE && at->children && !taken) {
                at = at->children;
                continue;
            }
            while (at && !at->next && at != node_) at = at->parent;
            if (!at || at == node_) break;
            at = at->next;
        }
        return out;
    }

    // The DOM lists namespace declarations among the attributes; libxml2 keeps them apart, so
    // they come first here.
    bool Attributes(std::vector<XmlAttribute>& out) override {
        if (node_->type != XML_ELEMENT_NODE) return false;
        for (xmlNsPtr ns = node_->nsDef; ns; ns = ns->next) {
            out.push_back(XmlAttribute{ns->prefix ? u"xmlns:" + Utf16(ns->prefix) : u"xmlns", Utf16(ns->href)});
        }
        for (xmlAttrPtr a = node_->properties; a; a = a->next) {
            xmlChar* value = xmlNodeListGetString(node_->doc, a->children, 1);
            out.push_back(XmlAttribute{QualifiedName(a->ns, a->name), Utf16(value)});
            xmlFree(value);
        }
        return true;
    }

    bool Children(std::vector<std::unique_ptr<IXmlNode>>& out) override {
        for (xmlNodePtr c = node_->children; c; c = c->next) {
            if (c->type == XML_TEXT_NODE && xmlIsBlankNode(c)) continue;  // blank text between elements
            out.push_back(std::make_unique<Libxml2Node>(c));
        }
        return true;
    }

private:
    xmlNodePtr node_;  // owned by the document
};

void Quiet(void*, const char*, ...) {}

class Libxml2Document : public IXmlDocument {
public:
    ~Libxml2Document() override {
        if (doc_) xmlFreeDoc(doc_);
    }

    bool Parse(const std::u16string& text) override {
        if (doc_) xmlFreeDoc(doc_);
        // The text as the DOM takes it: UTF-16 (little-endian, as on every machine we build
        // for). No document type is loaded, no entity is substituted beyond the predefined and
        // the character references, nothing is fetched; errors are not printed.
        doc_ = xmlReadMemory(reinterpret_cast<const char*>(text.data()), static_cast<int>(text.size() * 2), nullptr,
                             "UTF-16LE", XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (doc_ && doc_->intSubset) {  // a document type is prohibited
            xmlFreeDoc(doc_);
            doc_ = nullptr;
        }
        return doc_ != nullptr;
    }

    std::unique_ptr<IXmlNode> Root() override {
        xmlNodePtr root = doc_ ? xmlDocGetRootElement(doc_) : nullptr;
        return root ? std::make_unique<Libxml2Node>(root) : nullptr;
    }

private:
    xmlDocPtr doc_ = nullptr;
};

}  // namespace

std::unique_ptr<IXmlDocument> CreateLibxml2Document() {
    static const bool ready = [] {
        xmlInitParser();
        xmlSetGenericErrorFunc(nullptr, &Quiet);
        return true;
    }();
    (void)ready;
    return std::make_unique<Libxml2Document>();
}

}  // namespace dm
