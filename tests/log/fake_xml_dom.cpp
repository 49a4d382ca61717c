/*
 * Presents a tree of plain structs through the DOM interfaces, so that code reading a document can
 * run on a tree built in the test. The free functions build the tree, and the factory hands its
 * root to each document it makes. Node wrappers hold only a reference into that tree, never a
 * copy, so the tree must outlive every wrapper taken from it.
 */
#include "tests/log/fake_xml_dom.h"

namespace {

class CFAKENODE : public dm::IXmlNode {
public:
    explicit CFAKENODE(const FakeXmlNode& node) : node_(node) {}
    dm::XmlNodeKind Kind() override { return node_.kind; }
    std::u16string Name() override { return node_.name; }
    // Joins the node's own text and that of its descendants in document order. For each child
    // element the callback, if there is one, gets the text gathered so far and may add to it; when
    // it returns true, the child's own text is skipped. With children "a", an element and "b", a
    // callback that appends "-" and returns true gives "a-b".
    std::u16string Text(const dm::XmlElementText* element) override {
        std::u16string all = node_.text;
        for (const FakeXmlNode& child : node_.children) {
            CFAKENODE node(child);
            if (child.kind == dm::XmlNodeKind::Element && element && (*element)(node, all)) continue;
            all += node.Text(element);
        }
        return all;
    }
    bool Attributes(std::vector<dm::XmlAttribute>& out) override {
        // A failure leaves the caller's vector untouched, while success replaces what it held.
        // Children differs: it appends to the vector.
        if (node_.attributesFail) return false;
        out = node_.attributes;
        return true;
    }
    bool Children(std::vector<std::unique_ptr<dm::IXmlNode>>& out) override {
        if (node_.childrenFail) return false;
        for (const FakeXmlNode& child : node_.children) out.push_back(std::make_unique<CFAKENODE>(child));
        return true;
    }

private:
    const FakeXmlNode& node_;
};

class CFAKEDOCUMENT : public dm::IXmlDocument {
public:
    CFAKEDOCUMENT(std::shared_ptr<FakeXmlNode> root, std::u16string* parsed)
        : root_(std::move(root)), parsed_(parsed) {}
    bool Parse(const std::u16string& text) override {
        // The text is recorded before the result is known, so a test can read it even when a null
        // root makes the parse fail.
        if (parsed_) *parsed_ = text;
        return root_ != nullptr;
    }
    std::unique_ptr<dm::IXmlNode> Root() override { return root_ ? std::make_unique<CFAKENODE>(*root_) : nullptr; }

private:
    std::shared_ptr<FakeXmlNode> root_;
    std::u16string* parsed_;
};

}  // namespace

FakeXmlNode Element(std::u16string name, std::vector<dm::XmlAttribute> attributes, std::vector<FakeXmlNode> children) {
    FakeXmlNode node;
    node.name = std::move(name);
    node.attributes = std::move(attributes);
    node.children = std::move(children);
    return node;
}

FakeXmlNode TextElement(std::u16string name, std::u16string text) {
    FakeXmlNode node = Element(std::move(name));
    // The text goes into a child node and not into the element's own text field, so a reader that
    // walks the children finds it too.
    FakeXmlNode content;
    content.kind = dm::XmlNodeKind::Text;
    content.name = u"#text";
    content.text = std::move(text);
    node.children.push_back(std::move(content));
    return node;
}

FakeXmlNode Comment(std::u16string text) {
    FakeXmlNode node;
    node.kind = dm::XmlNodeKind::Comment;
    node.name = u"#comment";
    node.text = std::move(text);
    return node;
}

FakeXmlNode Message(std::u16string mid, std::u16string script, std::u16string date) {
    return Element(u"message", {{u"mid", std::move(mid)}},
                   {TextElement(u"date", std::move(date)), TextElement(u"channel", u"雑談"),
                    TextElement(u"script", std::move(script)), TextElement(u"votes", u"1"),
                    TextElement(u"agrees", u"2"), TextElement(u"ghost", u"さくら")});
}

dm::XmlDocumentFactory FakeFactory(const std::shared_ptr<FakeXmlNode>& root, std::u16string* parsed) {
    // The root is captured by value, so the tree lives as long as the factory or one of its
    // documents. The pointer for the parsed text is not owned and must stay valid for as long as
    // documents parse.
    return
        [root, parsed]() -> std::unique_ptr<dm::IXmlDocument> { return std::make_unique<CFAKEDOCUMENT>(root, parsed); };
}
