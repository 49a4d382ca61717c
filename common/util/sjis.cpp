#include "common/util/sjis.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "common/util/platform_hooks.h"

namespace dm {
namespace {

constexpr char16_t kReplacementChar = 0xFFFD;
constexpr char kUnmappable = '?';
// The mark of a unit of the encoding table that the encoder does not convert from the table.
constexpr std::uint32_t kCareful = 0x80000000u;

bool IsLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
// ASCII and the half-width katakana stand alone.
bool IsSingleByte(unsigned char b) { return b < 0x80 || (b >= 0xA1 && b <= 0xDF); }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Both directions of code page 932 as tables, filled once from the platform's own converter
// (so Windows and iconv stay the source of truth) and then used without calling it again.
// 0 marks "no mapping": no character of the code page other than NUL maps to or from 0.
struct Cp932Tables {
    std::array<char16_t, 256> single{};                 // single bytes 0x80-0xFF
    std::array<std::array<char16_t, 256>, 256> pair{};  // [lead][trail]
    // UTF-16 unit -> the bytes in the order they are written (first byte | second byte << 8;
    // the second is 0 for a one-byte code, a trail byte never is) | their number << 16; '?'
    // for a character without bytes; the surrogates are kCareful (the encoder takes them one
    // at a time).
    std::array<std::uint32_t, 0x10000> encode{};

    Cp932Tables() {
        std::u16string decoded;
        for (unsigned b = 0x80; b < 0x100; ++b) {
            if (!IsSingleByte(static_cast<unsigned char>(b))) continue;
            decoded.clear();
            char byte = static_cast<char>(b);
            if (platform::DecodeSjis(std::string_view(&byte, 1), decoded) && decoded.size() == 1)
                single[b] = decoded[0];
        }
        for (unsigned lead = 0x81; lead < 0x100; ++lead) {
            if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
            for (unsigned trail = 0x40; trail < 0x100; ++trail) {
                if (!IsTrailByte(static_cast<unsigned char>(trail))) continue;
                char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                decoded.clear();
                if (platform::DecodeSjis(std::string_view(bytes, 2), decoded) && decoded.size() == 1) {
                    pair[lead][trail] = decoded[0];
                }
            }
        }
        // Encoding: every character that some bytes decode to, as the platform encodes it, kept
        // only when those bytes read back as the same character (no best-fit guesses).
        auto addEncoding = [this](char16_t c) {
            if (c == 0 || encode[c] != 0) return;
            std::string bytes;
            if (!platform::EncodeSjis(std::u16string_view(&c, 1), bytes)) return;
            if (Decode(bytes) == c) {
                encode[c] = bytes.size() == 1 ? static_cast<unsigned char>(bytes[0])
                                              : static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) |
                                                                           static_cast<unsigned char>(bytes[1]) << 8);
            }
        };
        for (char16_t c : single) addEncoding(c);
        for (const auto& row : pair)
            for (char16_t c : row) addEncoding(c);
        for (unsigned c = 1; c < 0x80; ++c) encode[c] = static_cast<std::uint16_t>(c);
        for (unsigned c = 0x80; c < 0x10000; ++c) {
            bool surrogate = c >= 0xD800 && c <= 0xDFFF;
            if (encode[c] == 0 && !surrogate) encode[c] = static_cast<unsigned char>(kUnmappable);
        }
        for (unsigned c = 0; c < 0x10000; ++c) {
            std::uint32_t& code = encode[c];
            code = c >= 0xD800 && c <= 0xDFFF ? kCareful : code | (code > 0xFF ? 2u : 1u) << 16;  // NUL: one byte 0
        }
    }

    // The character of one well-formed code, 0 when it has none.
    char16_t Decode(const std::string& bytes) const {
        if (bytes.size() == 1) {
            auto b = static_cast<unsigned char>(bytes[0]);
            return b < 0x80 ? b : single[b];
        }
        if (bytes.size() == 2) return pair[static_cast<unsigned char>(bytes[0])][static_cast<unsigned char>(bytes[1])];
        return 0;
    }
};

const Cp932Tables& Tables() {
    static const std::unique_ptr<Cp932Tables> tables = std::make_unique<Cp932Tables>();
    return *tables;
}

}  // namespace

std::u16string SjisToUtf16(std::string_view sjis) {
    std::u16string out;
    out.reserve(sjis.size());
    const Cp932Tables& tables = Tables();
    const std::size_t n = sjis.size();
    std::size_t i = 0;
    while (i < n) {
        auto b = static_cast<unsigned char>(sjis[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
        } else if (IsSingleByte(b)) {
            char16_t c = tables.single[b];
            out.push_back(c ? c : kReplacementChar);
            ++i;
        } else if (IsLeadByte(b) && i + 1 < n && IsTrailByte(static_cast<unsigned char>(sjis[i + 1]))) {
            char16_t c = tables.pair[b][static_cast<unsigned char>(sjis[i + 1])];
            if (c) {
                out.push_back(c);
            } else {
                out.append(2, kReplacementChar);  // a well-formed pair without a mapping: one per byte
            }
            i += 2;
        } else {
            out.push_back(kReplacementChar);  // the next byte is read again on its own
            ++i;
        }
    }
    return out;
}

std::string Utf16ToSjis(std::u16string_view text) {
    std::string out;
    AppendSjis(out, text);
    return out;
}

void AppendSjis(std::string& out, std::u16string_view text) {
    // At most two bytes a character: write into room made once, then cut to the length used.
    const std::size_t start = out.size();
    out.resize(start + text.size() * 2);
    char* const base = out.data();
    char* const end = EncodeSjis(text, base + start);
    out.resize(static_cast<std::size_t>(end - base));
}

namespace {

// The conversion of `text` to `dst` through `table`, a table of the encoder's kind: each entry
// holds a unit's bytes in write order from bit 0 and their number from bit `CountShift`, or
// is `careful` for a surrogate. A unit is stored `StoreBytes` wide.
template <typename Entry, int CountShift, std::size_t StoreBytes>
char* EncodeThrough(std::u16string_view text, char* dst, const Entry* table, Entry careful,
                    SjisMarkup::Special special = nullptr) {
    const char16_t* src = text.data();
    const char16_t* const end = src + text.size();
    while (src < end) {
        // Four units at a time while none is a surrogate: each unit is one store of its bytes,
        // and the pointer moves by the number the table holds (no branch per unit; the four
        // stores go to places known before any of them is made).
        while (end - src >= 4) {
            const Entry c0 = table[src[0]], c1 = table[src[1]], c2 = table[src[2]], c3 = table[src[3]];
            if ((c0 | c1 | c2 | c3) & careful) break;
            const std::size_t at1 = c0 >> CountShift, at2 = at1 + (c1 >> CountShift), at3 = at2 + (c2 >> CountShift);
            std::memcpy(dst, &c0, StoreBytes);
            std::memcpy(dst + at1, &c1, StoreBytes);
            std::memcpy(dst + at2, &c2, StoreBytes);
            std::memcpy(dst + at3, &c3, StoreBytes);
            dst += at3 + (c3 >> CountShift);
            src += 4;
        }
        // The four that held a surrogate, or the last few, a unit at a time.
        const char16_t* const stop = end - src > 4 ? src + 4 : end;
        while (src < stop) {
            const char16_t c = *src;
            const Entry code = table[c];
            if (!(code & careful)) {
                std::memcpy(dst, &code, StoreBytes);
                dst += code >> CountShift;
                ++src;
            } else if (special) {
                dst = special(src, end, dst);
            } else {
                // Nothing outside the basic plane exists in code page 932: one '?' a character.
                src += IsHighSurrogate(c) && src + 1 < end && IsLowSurrogate(src[1]) ? 2 : 1;
                *dst++ = kUnmappable;
            }
        }
    }
    return dst;
}

// A markup table entry: up to six bytes from bit 0, their number from bit 56; a surrogate is
// the top bit alone.
constexpr int kMarkupCountShift = 56;
constexpr std::uint64_t kMarkupCareful = std::uint64_t{1} << 63;

}  // namespace

char* EncodeSjis(std::u16string_view text, char* dst) {
    return EncodeThrough<std::uint32_t, 16, 2>(text, dst, Tables().encode.data(), kCareful);
}

SjisMarkup::SjisMarkup(std::string_view amp, std::string_view lt, std::string_view gt, std::string_view quot)
    : SjisMarkup(amp, lt, gt, quot, {}, nullptr) {}

SjisMarkup::SjisMarkup(std::string_view amp, std::string_view lt, std::string_view gt, std::string_view quot,
                       std::u16string_view units, Special special)
    : table_(std::make_unique<std::uint64_t[]>(0x10000)), special_(special) {
    const std::uint32_t* const encode = Tables().encode.data();
    for (unsigned c = 0; c < 0x10000; ++c) {
        const std::uint32_t code = encode[c];
        // A character without bytes of its own is the '?' of the table under another name.
        const bool unmappable = (code & 0xFFFFu) == static_cast<unsigned char>(kUnmappable) && c != u'?';
        table_[c] = code & kCareful || (special && unmappable)
                        ? kMarkupCareful
                        : (code & 0xFFFFu) | static_cast<std::uint64_t>(code >> 16) << kMarkupCountShift;
    }
    const std::pair<char16_t, std::string_view> replacements[] = {{u'&', amp}, {u'<', lt}, {u'>', gt}, {u'"', quot}};
    for (const auto& [c, bytes] : replacements) {
        const std::size_t count = std::min(bytes.size(), kMaxMarkupBytes);
        std::uint64_t entry = 0;
        std::memcpy(&entry, bytes.data(), count);
        table_[c] = entry | static_cast<std::uint64_t>(count) << kMarkupCountShift;
    }
    if (special) {
        for (const char16_t c : units) table_[c] = kMarkupCareful;
    }
}

char* EncodeSjisMarkup(std::u16string_view text, char* dst, const SjisMarkup& markup) {
    return EncodeThrough<std::uint64_t, kMarkupCountShift, 8>(text, dst, markup.table_.get(), kMarkupCareful,
                                                              markup.special_);
}

}  // namespace dm
