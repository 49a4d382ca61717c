// A document built by the test, standing in for the platform's parser natively.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "client/log/xml_dom.h"

struct FakeXmlNode {
    dm::XmlNodeKind kind = dm::XmlNodeKind::Element;
    std::u16string name;
    std::u16string text;
    std::vector<dm::XmlAttribute> attributes;
    std::vector<FakeXmlNode> children;
    bool attributesFail = false;
    bool childrenFail = false;
};

// An element with attributes and children.
FakeXmlNode Element(std::u16string name, std::vector<dm::XmlAttribute> attributes = {},
                    std::vector<FakeXmlNode> children = {});
// An element holding only text.
FakeXmlNode TextElement(std::u16string name, std::u16string text);
FakeXmlNode Comment(std::u16string text);
// A message element with the usual fields.
FakeXmlNode Message(std::u16string mid, std::u16string script, std::u16string date = u"07/01/02 03:04:05");

// Documents made by the factory parse nothing: they answer with `root` (or none).
dm::XmlDocumentFactory FakeFactory(const std::shared_ptr<FakeXmlNode>& root, std::u16string* parsed = nullptr);
