// The XML DOM seam of the bottle log reader. Production code parses with the platform's
// DOMDocument through COM (win32/msxml_dom.cpp); native tests build documents by hand.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dm {

enum class XmlNodeKind { Element, Text, Comment, ProcessingInstruction, Other };

struct XmlAttribute {
    std::u16string name;
    std::u16string value;
};

class IXmlNode;
// Offered each element met while the text of a node is taken: true when it has appended what
// stands for that element to `out` (its own content is then not read), false to read the
// element's content as usual.
using XmlElementText = std::function<bool(IXmlNode& element, std::u16string& out)>;

// One node of a parsed document. The document outlives its nodes' use within one reading.
class IXmlNode {
public:
    virtual ~IXmlNode() = default;
    virtual XmlNodeKind Kind() = 0;
    // The node name: the tag of an element, "#comment" and "#text" for those nodes.
    virtual std::u16string Name() = 0;
    // The text content with entities resolved (all descendant text, in document order).
    // `element` (may be null) is offered every element below this node, in the same order.
    virtual std::u16string Text(const XmlElementText* element) = 0;
    // The attributes in document order; false when the list cannot be obtained.
    virtual bool Attributes(std::vector<XmlAttribute>& out) = 0;
    // The child nodes in document order; false when the list cannot be obtained.
    virtual bool Children(std::vector<std::unique_ptr<IXmlNode>>& out) = 0;
};

// A parser with one document. Configured for synchronous loading, no validation, no
// external entities and no DTD; whitespace-only text between elements is dropped.
class IXmlDocument {
public:
    virtual ~IXmlDocument() = default;
    // Parses the text; false when it is not well-formed (the root is then absent).
    virtual bool Parse(const std::u16string& text) = 0;
    // The root element, or null when there is none.
    virtual std::unique_ptr<IXmlNode> Root() = 0;
};

// Makes a parser for one reading; null when the parser cannot be created.
using XmlDocumentFactory = std::function<std::unique_ptr<IXmlDocument>()>;

}  // namespace dm
