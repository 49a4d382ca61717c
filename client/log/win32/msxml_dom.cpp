#include "client/log/win32/msxml_dom.h"

#include <windows.h>
#include <msxml2.h>
#include <oleauto.h>

#include <string>
#include <utility>
#include <vector>

#include "common/util/wide_text.h"

namespace dm {
namespace {

// The interface identifier of IXMLDOMDocument2, which no import library of the toolchain holds.
constexpr IID kIidXmlDomDocument2 = {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// Owns one COM reference.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T* p) : p_(p) {}
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    ComPtr& operator=(ComPtr&& other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() {
        if (p_) p_->Release();
    }
    T* get() const { return p_; }
    T** out() { return &p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Owns one BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const std::u16string& text)
        : b_(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()))) {}
    ~Bstr() { SysFreeString(b_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR* out() { return &b_; }
    BSTR get() const { return b_; }
    std::u16string Text() const { return b_ ? std::u16string(dm::Utf16(b_), SysStringLen(b_)) : std::u16string(); }

private:
    BSTR b_ = nullptr;
};

class MsxmlNode : public IXmlNode {
public:
    explicit MsxmlNode(IXMLDOMNode* node) : node_(node) {}

    XmlNodeKind Kind() override {
        DOMNodeType type = NODE_INVALID;
        node_->get_nodeType(&type);
        switch (type) {
        case NODE_ELEMENT:
            return XmlNodeKind::Element;
        case NODE_TEXT:
        case NODE_CDATA_SECTION:
            return XmlNodeKind::Text;
        case NODE_COMMENT:
            return XmlNodeKind::Comment;
        case NODE_PROCESSING_INSTRUCTION:
            return XmlNodeKind::ProcessingInstruction;
        default:
            return XmlNodeKind::Other;
        }
    }

    std::u16string Name() override {
        Bstr name;
        if (node_->get_nodeName(name.out()) != S_OK) return {};
        return name.Text();
    }

    // The text of the node's text and CDATA descendants as the file holds it: the DOM's own
    // text property would trim the spaces at both ends of a script.
    std::u16string Text(const XmlElementText* element) override {
        std::u16string out;
        AppendText(node_.get(), out, element);
        return out;
    }

    bool Attributes(std::vector<XmlAttribute>& out) override {
        ComPtr<IXMLDOMNamedNodeMap> map;
        if (node_->get_attributes(map.out()) != S_OK || !map) return false;
        long count = 0;
        if (FAILED(map->get_length(&count))) return false;
        for (long i = 0; i < count; ++i) {
            ComPtr<IXMLDOMNode> attribute;
            if (map->get_item(i, attribute.out()) != S_OK || !attribute) return false;
            Bstr name, value;
            attribute->get_nodeName(name.out());
            attribute->get_text(value.out());
            out.push_back(XmlAttribute{name.Text(), value.Text()});
        }
        return true;
    }

    bool Children(std::vector<std::unique_ptr<IXmlNode>>& out) override {
        ComPtr<IXMLDOMNodeList> list;
        if (node_->get_childNodes(list.out()) != S_OK || !list) return false;
        long count = 0;
        if (FAILED(list->get_length(&count))) return false;
        out.reserve(out.size() + static_cast<std::size_t>(count));
        // The list's own cursor, one step a child: Wine's list finds item i by walking from
        // the first child, which made a file of n messages cost n * n / 2 steps.
        if (FAILED(list->reset())) return false;
        for (long i = 0; i < count; ++i) {
            IXMLDOMNode* child = nullptr;
            if (list->nextNode(&child) != S_OK || !child) return false;
            auto node = std::make_unique<MsxmlNode>(child);
            if (!node->IsBlankText()) out.push_back(std::move(node));
        }
        return true;
    }

private:
    // Whitespace-only text between elements (line breaks between messages) is dropped here
    // rather than by the parser, which would also drop the spaces of a script that stand
    // next to a character reference.
    bool IsBlankText() {
        DOMNodeType type = NODE_INVALID;
        node_->get_nodeType(&type);
        if (type != NODE_TEXT) return false;
        std::u16string text;
        AppendText(node_.get(), text, nullptr);
        return text.find_first_not_of(u" \t\r\n") == std::u16string::npos;
    }

    // The text and CDATA nodes under `top` in document order, each element below it offered
    // to `element` first. The walk keeps its own stack of pending siblings rather than
    // recursing: how deep a file nests is the parser's limit to set, not the thread's stack.
    static void AppendText(IXMLDOMNode* top, std::u16string& out, const XmlElementText* element) {
        std::vector<ComPtr<IXMLDOMNode>> pending;
        top->AddRef();
        pending.emplace_back(top);
        bool isTop = true;
        while (!pending.empty()) {
            ComPtr<IXMLDOMNode> node = std::move(pending.back());
            pending.pop_back();
            if (!isTop) {
                ComPtr<IXMLDOMNode> next;
                if (node->get_nextSibling(next.out()) == S_OK && next) pending.push_back(std::move(next));
            }
            DOMNodeType type = NODE_INVALID;
            node->get_nodeType(&type);
            if (type == NODE_ELEMENT && element && !isTop) {
                node->AddRef();
                MsxmlNode offered(node.get());
                if ((*element)(offered, out)) continue;
            }
            isTop = false;
            if (type == NODE_TEXT || type == NODE_CDATA_SECTION) {
                VARIANT value;
                VariantInit(&value);
                if (node->get_nodeValue(&value) == S_OK && value.vt == VT_BSTR && value.bstrVal) {
                    out.append(dm::Utf16(value.bstrVal), SysStringLen(value.bstrVal));
                }
                VariantClear(&value);
            } else if (type == NODE_ELEMENT || type == NODE_ENTITY_REFERENCE) {
                ComPtr<IXMLDOMNode> child;
                if (node->get_firstChild(child.out()) == S_OK && child) pending.push_back(std::move(child));
            }
        }
    }

    ComPtr<IXMLDOMNode> node_;
};

class MsxmlDocument : public IXmlDocument {
public:
    explicit MsxmlDocument(IXMLDOMDocument* document) : document_(document) {}

    bool Parse(const std::u16string& text) override {
        Bstr source(text);
        VARIANT_BOOL ok = VARIANT_FALSE;
        return document_->loadXML(source.get(), &ok) == S_OK && ok == VARIANT_TRUE;
    }

    std::unique_ptr<IXmlNode> Root() override {
        IXMLDOMElement* root = nullptr;
        if (document_->get_documentElement(&root) != S_OK || !root) return nullptr;
        // An element is a node: hand over the reference as one.
        IXMLDOMNode* node = nullptr;
        const HRESULT hr = root->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(&node));
        root->Release();
        if (FAILED(hr) || !node) return nullptr;
        return std::make_unique<MsxmlNode>(node);
    }

private:
    ComPtr<IXMLDOMDocument> document_;
};

void SetBoolProperty(IXMLDOMDocument* document, const wchar_t* name, bool value) {
    IXMLDOMDocument2* document2 = nullptr;
    if (FAILED(document->QueryInterface(kIidXmlDomDocument2, reinterpret_cast<void**>(&document2))) || !document2) {
        return;
    }
    BSTR property = SysAllocString(name);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    document2->setProperty(property, v);  // a parser without the property keeps its default
    SysFreeString(property);
    document2->Release();
}

}  // namespace

std::unique_ptr<IXmlDocument> CreateMsxmlDocument() {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(L"Msxml2.DOMDocument", &clsid))) return nullptr;
    IXMLDOMDocument* document = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                reinterpret_cast<void**>(&document))) ||
        !document) {
        return nullptr;
    }
    document->put_async(VARIANT_FALSE);
    document->put_validateOnParse(VARIANT_FALSE);
    document->put_resolveExternals(VARIANT_FALSE);
    document->put_preserveWhiteSpace(VARIANT_TRUE);  // blank text is dropped by Children
    SetBoolProperty(document, L"ProhibitDTD", true);
    return std::make_unique<MsxmlDocument>(document);
}

}  // namespace dm
