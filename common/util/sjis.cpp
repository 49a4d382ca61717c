#include "common/util/sjis.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/util/platform_hooks.h"

namespace dm {
namespace {

constexpr char16_t kReplacementChar = 0xFFFD;
constexpr char kUnmappable = '?';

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
    // UTF-16 unit -> bytes in the order they are written: first byte | second byte << 8 (the
    // second is 0 for a one-byte code; a trail byte never is); '?' for a character without
    // bytes; 0 only for NUL and the surrogates, which the encoder treats apart.
    std::array<std::uint16_t, 0x10000> encode{};

    Cp932Tables() {
        std::u16string decoded;
        for (unsigned b = 0x80; b < 0x100; ++b) {
            if (!IsSingleByte(static_cast<unsigned char>(b))) continue;
            decoded.clear();
            char byte = static_cast<char>(b);
            if (platform::DecodeSjis(std::string_view(&byte, 1), decoded) && decoded.size() == 1) single[b] = decoded[0];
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

// The number of bytes of a code of the encoding table, 1 or 2, as arithmetic: a comparison
// here may become a branch that fails on every other character of mixed text.
std::size_t SjisLength(std::uint16_t code) { return 1 + ((code + 0xFF00u) >> 16); }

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

char* EncodeSjis(std::u16string_view text, char* dst) {
    const char16_t* src = text.data();
    const char16_t* const end = src + text.size();
    const std::uint16_t* const encode = Tables().encode.data();
    while (src < end) {
        // Four units at a time while none of them needs the careful path: the table holds the
        // bytes in the order they are written, so each unit is one two-byte store, kept in
        // full only for a two-byte code (no branch per unit).
        while (end - src >= 4) {
            const std::uint16_t codes[4] = {encode[src[0]], encode[src[1]], encode[src[2]], encode[src[3]]};
            if ((codes[0] == 0) | (codes[1] == 0) | (codes[2] == 0) | (codes[3] == 0)) break;
            for (const std::uint16_t code : codes) {
                std::memcpy(dst, &code, 2);
                dst += SjisLength(code);
            }
            src += 4;
        }
        // The four that held a NUL or a surrogate, or the last few, a unit at a time.
        const char16_t* const stop = end - src > 4 ? src + 4 : end;
        while (src < stop) {
            const char16_t c = *src;
            const std::uint16_t code = encode[c];
            if (code != 0) {
                std::memcpy(dst, &code, 2);
                dst += SjisLength(code);
                ++src;
            } else if (c == 0) {
                *dst++ = '\0';
                ++src;
            } else {
                // Nothing outside the basic plane exists in code page 932: one '?' a character.
                src += IsHighSurrogate(c) && src + 1 < end && IsLowSurrogate(src[1]) ? 2 : 1;
                *dst++ = kUnmappable;
            }
        }
    }
    return dst;
}

}  // namespace dm
