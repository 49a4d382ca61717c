#include "common/util/sjis.h"

#include "common/util/platform_hooks.h"

namespace dm {
namespace {

constexpr char16_t kReplacementChar = 0xFFFD;
constexpr char kUnmappable = '?';

bool IsLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
// ASCII and the half-width katakana stand alone.
bool IsSingleByte(unsigned char b) { return b < 0x80 || (b >= 0xA1 && b <= 0xDF); }
bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}
bool IsAscii(std::u16string_view s) {
    for (char16_t c : s)
        if (c >= 0x80) return false;
    return true;
}
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Length of the well-formed character at `i`, or 0 when the byte there offends.
std::size_t CharLength(std::string_view s, std::size_t i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (IsSingleByte(b)) return 1;
    if (IsLeadByte(b) && i + 1 < s.size() && IsTrailByte(static_cast<unsigned char>(s[i + 1])))
        return 2;
    return 0;
}

// One run of well-formed characters: in one platform call when every character maps. A run
// that fails is halved until the failing characters stand alone, so one bad pair in a long
// text costs a few calls, not one per character; an unmapped pair gives one replacement per byte.
void DecodeRun(std::string_view run, std::u16string& out) {
    if (IsAscii(run)) {
        out.append(run.begin(), run.end());
        return;
    }
    if (platform::DecodeSjis(run, out)) return;
    std::size_t first = CharLength(run, 0);
    if (first >= run.size()) {
        out.append(run.size(), kReplacementChar);
        return;
    }
    std::size_t middle = 0;
    while (middle < run.size() / 2) middle += CharLength(run, middle);
    if (middle >= run.size()) middle = first;
    DecodeRun(run.substr(0, middle), out);
    DecodeRun(run.substr(middle), out);
}

// The platform's encoder must give bytes that read back as the same text: this keeps out the
// one-way mappings that some converters add (U+301C or U+00A5, for example).
bool EncodeExactly(std::u16string_view text, std::string& out) {
    std::string bytes;
    if (!platform::EncodeSjis(text, bytes)) return false;
    if (SjisToUtf16(bytes) != text) return false;
    out += bytes;
    return true;
}

void EncodeRun(std::u16string_view run, std::string& out) {
    if (IsAscii(run)) {
        for (char16_t c : run) out.push_back(static_cast<char>(c));
        return;
    }
    if (EncodeExactly(run, out)) return;
    if (run.size() == 1) {
        out.push_back(kUnmappable);
        return;
    }
    // Runs hold no surrogates, so any place is a character boundary.
    EncodeRun(run.substr(0, run.size() / 2), out);
    EncodeRun(run.substr(run.size() / 2), out);
}

}  // namespace

std::u16string SjisToUtf16(std::string_view sjis) {
    std::u16string out;
    out.reserve(sjis.size());
    std::size_t i = 0;
    while (i < sjis.size()) {
        std::size_t start = i;
        while (i < sjis.size()) {
            std::size_t n = CharLength(sjis, i);
            if (n == 0) break;
            i += n;
        }
        if (i > start) DecodeRun(sjis.substr(start, i - start), out);
        if (i < sjis.size()) {
            out.push_back(kReplacementChar);
            ++i;
        }
    }
    return out;
}

std::string Utf16ToSjis(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        while (i < text.size() && !IsHighSurrogate(text[i]) && !IsLowSurrogate(text[i])) ++i;
        if (i > start) EncodeRun(text.substr(start, i - start), out);
        if (i < text.size()) {
            // Nothing outside the basic plane exists in code page 932: one '?' per character.
            if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
                i += 2;
            else
                ++i;
            out.push_back(kUnmappable);
        }
    }
    return out;
}

}  // namespace dm
