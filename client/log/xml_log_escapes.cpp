#include "client/log/xml_log_escapes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/log/xml_dom.h"

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

char* WriteAscii(char* dst, std::string_view ascii) {
    std::memcpy(dst, ascii.data(), ascii.size());
    return dst + ascii.size();
}

char* WriteDecimal(char* dst, std::uint32_t n) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    while (count) *dst++ = digits[--count];
    return dst;
}

char* WriteReference(char* dst, std::uint32_t code) {
    dst = WriteDecimal(WriteAscii(dst, "&#"), code);
    *dst++ = ';';
    return dst;
}

// A surrogate pair, or a character of the basic plane that the code page lacks, as one
// reference; false for a unit that no reference can carry (a control, a lone surrogate,
// U+FFFE, U+FFFF), which is left where it stands.
bool WriteCharacterReference(const char16_t*& src, const char16_t* end, char*& dst) {
    const char16_t c = *src;
    if (IsHighSurrogate(c) && end - src >= 2 && IsLowSurrogate(src[1])) {
        dst = WriteReference(dst, 0x10000u + ((c - 0xD800u) << 10) + (src[1] - 0xDC00u));
        src += 2;
        return true;
    }
    if (c < 0x20 || IsHighSurrogate(c) || IsLowSurrogate(c) || c >= 0xFFFE) return false;
    dst = WriteReference(dst, c);
    ++src;
    return true;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// The elements written on this thread; counted where they are made, which is off the path of
// ordinary text.
thread_local unsigned long long g_unitElements = 0;

// A control that XML allows in no form, left raw in a file by an earlier writer.
bool IsRawControl(char16_t c) { return c < 0x20 && c != 0 && c != u'\t' && c != u'\n' && c != u'\r'; }

}  // namespace

unsigned long long XmlLog_UnitElementsWritten() { return g_unitElements; }

char* XmlLog_WriteContentSpecial(const char16_t*& src, const char16_t* end, char* dst) {
    if (*src == u'\r') {
        ++src;
        return WriteAscii(dst, "&#13;");
    }
    if (WriteCharacterReference(src, end, dst)) return dst;
    static constexpr char kHex[] = "0123456789ABCDEF";
    ++g_unitElements;
    dst = WriteAscii(dst, "<unit x=\"");
    const unsigned c = *src++;
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const unsigned digit = (c >> shift) & 0xF;
        if (digit || started || shift == 0) {
            *dst++ = kHex[digit];
            started = true;
        }
    }
    return WriteAscii(dst, "\"/>");
}

char* XmlLog_WriteAttributeSpecial(const char16_t*& src, const char16_t* end, char* dst) {
    const char16_t c = *src;
    if (c == u'\t' || c == u'\n' || c == u'\r') {
        ++src;
        return WriteReference(dst, c);
    }
    if (WriteCharacterReference(src, end, dst)) return dst;
    ++src;
    return WriteReference(dst, 0xFFFD);
}
// <unit x="HEX"/> inside a field stands for the code unit HEX (1 to 4 hex digits, 1-FFFF);
// any other element, or one of that name without such a value, gives its text as before.
bool XmlLog_UnitElementText(dm::IXmlNode& element, std::u16string& out) {
    if (element.Name() != kXmlLogUnitElement) return false;
    std::vector<dm::XmlAttribute> attributes;
    if (!element.Attributes(attributes)) return false;
    for (const dm::XmlAttribute& a : attributes) {
        if (a.name != kXmlLogUnitAttribute) continue;
        if (a.value.empty() || a.value.size() > 4) return false;
        unsigned unit = 0;
        for (const char16_t c : a.value) {
            const int digit = HexDigit(c);
            if (digit < 0) return false;
            unit = unit << 4 | static_cast<unsigned>(digit);
        }
        if (unit == 0) return false;  // an entry's texts end at NUL
        out += static_cast<char16_t>(unit);
        return true;
    }
    return false;
}

// Files written before controls were escaped hold them raw, which no parser takes: in content
// each becomes the element that stands for it, in a quoted attribute value U+FFFD (as the
// writer does now), inside CDATA the element between two sections; in comments and
// instructions it is dropped. Text without such a control is returned as it is.
std::u16string XmlLog_CarryRawControls(std::u16string text) {
    if (std::find_if(text.begin(), text.end(), IsRawControl) == text.end()) return text;
    enum class Where { Content, Tag, Comment, Cdata, Instruction } where = Where::Content;
    char16_t quote = 0;
    std::u16string out;
    out.reserve(text.size() + 64);
    const std::u16string_view all(text);
    auto unitElement = [&out](char16_t c) {
        static constexpr char16_t kHex[] = u"0123456789ABCDEF";
        out += u"<unit x=\"";
        if (c >= 0x10) out += kHex[c >> 4];
        out += kHex[c & 0xF];
        out += u"\"/>";
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        const char16_t c = all[i];
        const std::u16string_view rest = all.substr(i);
        switch (where) {
        case Where::Content:
            if (IsRawControl(c)) {
                unitElement(c);
                continue;
            }
            if (c == u'<') {
                if (rest.substr(0, 4) == u"<!--") where = Where::Comment;
                else if (rest.substr(0, 9) == u"<![CDATA[") where = Where::Cdata;
                else if (rest.substr(0, 2) == u"<?") where = Where::Instruction;
                else where = Where::Tag;
            }
            break;
        case Where::Tag:
            if (IsRawControl(c)) {
                if (quote) out += u"&#65533;";
                else out += c;  // outside a value: still not well-formed, as before
                continue;
            }
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                where = Where::Content;
            }
            break;
        case Where::Comment:
        case Where::Instruction:
            if (IsRawControl(c)) continue;
            if (const std::u16string_view close = where == Where::Comment ? u"-->" : u"?>";
                rest.substr(0, close.size()) == close) {
                out += close;
                i += close.size() - 1;
                where = Where::Content;
                continue;
            }
            break;
        case Where::Cdata:
            if (IsRawControl(c)) {
                out += u"]]>";
                unitElement(c);
                out += u"<![CDATA[";
                continue;
            }
            if (rest.substr(0, 3) == u"]]>") {
                out += u"]]>";
                i += 2;
                where = Where::Content;
                continue;
            }
            break;
        }
        out += c;
    }
    return out;
}
