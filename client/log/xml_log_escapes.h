// What a saved bottle log cannot carry as it is, both ways. Writing: a character outside the
// code page is a character reference, and so is CR (a parser reads a CR of the text as a line
// feed); in element content a unit that XML allows in no form (the other controls below
// U+0020, a lone surrogate, U+FFFE, U+FFFF) is the empty element <unit x="HEX"/>; an attribute
// value cannot hold an element, so there such a unit is U+FFFD, and TAB and LF are references
// as well, or the parser would read them as spaces. Reading: the element gives its unit back,
// and the raw controls of files written before are made into what is written now.
#pragma once
#include <string>
#include <string_view>

namespace dm {
class IXmlNode;
}

// The element that stands, inside a field, for a code unit that XML cannot carry:
// <unit x="1F"/>, the unit in upper-case hex digits without leading zeros.
constexpr std::u16string_view kXmlLogUnitElement = u"unit";
constexpr std::u16string_view kXmlLogUnitAttribute = u"x";

// The units that the special writers below take, besides surrogates and the characters that
// code page 932 cannot hold (dm::SjisMarkup hands those over in any case).
constexpr std::u16string_view kXmlLogContentSpecials =
    u"\x01\x02\x03\x04\x05\x06\x07\x08\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B"
    u"\x1C\x1D\x1E\x1F\xFFFE\xFFFF";
constexpr std::u16string_view kXmlLogAttributeSpecials =
    u"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19"
    u"\x1A\x1B\x1C\x1D\x1E\x1F\xFFFE\xFFFF";

// The special writers of element content and of attribute values (dm::SjisMarkup::Special):
// at most dm::kMaxSpecialBytes for each unit they take.
char* XmlLog_WriteContentSpecial(const char16_t*& src, const char16_t* end, char* dst);
char* XmlLog_WriteAttributeSpecial(const char16_t*& src, const char16_t* end, char* dst);

// How many <unit x="HEX"/> elements XmlLog_WriteContentSpecial has written on the calling
// thread: a writer that reads it before and after a file knows whether the file holds one.
unsigned long long XmlLog_UnitElementsWritten();

// Offered each element inside a field (dm::XmlElementText): appends the unit of a <unit x="HEX"/>
// (1 to 4 hex digits of either case, a value from 1 to FFFF) and answers true; false for any
// other element, whose text is then read as usual.
bool XmlLog_UnitElementText(dm::IXmlNode& element, std::u16string& out);

// The text of a file before parsing, with the raw controls of an earlier writer (U+0001-U+0008,
// U+000B, U+000C, U+000E-U+001F) made into what is written now: in content the element, in a
// quoted attribute value U+FFFD, inside CDATA the element between two sections; dropped in a
// comment or an instruction. Text without such a control is returned as it is.
std::u16string XmlLog_CarryRawControls(std::u16string text);
