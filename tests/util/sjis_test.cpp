// The same table runs natively (iconv) and under Wine (code page 932): both must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/util/sjis.h"

namespace {

// Both forms of Hex make bad bytes and unprintable characters readable in a failure message. The
// loop variable is unsigned because a negative char would index before the digits.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

// Four digits for each unit, highest first, so U+3042 becomes "3042 " and a surrogate pair shows
// as two groups.
std::string Hex(const std::u16string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (char16_t c : text) {
        for (int shift = 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 15];
        out += ' ';
    }
    return out;
}

// A row with a NUL inside must build its strings with a length, since a plain literal ends at the
// first NUL.
struct DecodeCase {
    const char* name;
    std::string sjis;
    std::u16string text;
};

// The rows for bad input fix how much each error swallows. A lead byte before something that
// cannot be a trail byte costs one U+FFFD, and the next byte is read on its own: 81 20 keeps its
// space. A well-formed pair without a character costs two and takes its trail along, even an ASCII
// one: EF 41 7A gives two U+FFFD and z. In 81 81 40 the first two bytes pair up and 40 is left as
// @.
const DecodeCase kDecodeCases[] = {
    {"empty", "", u""},
    {"ascii with backslash and tilde", "abc\\~", u"abc\\~"},
    {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"fullwidth tilde at 8160", "\x81\x60", u"\uFF5E"},
    {"fullwidth reverse solidus", "\x81\x5F", u"\uFF3C"},
    {"fullwidth hyphen-minus", "\x81\x7C", u"\uFF0D"},
    {"horizontal bar at 815C", "\x81\x5C", u"\u2015"},
    {"NEC circled one", "\x87\x40", u"\u2460"},
    {"NEC row 13 duplicate of approximately equal", "\x87\x90", u"\u2252"},
    {"NEC-selected IBM extension", "\xED\x40", u"\u7E8A"},
    {"IBM extension small roman one", "\xFA\x40", u"\u2170"},
    {"IBM extension not sign", "\xFA\x54", u"\uFFE2"},
    {"user-defined area", "\xF0\x40", u"\uE000"},
    {"MS P Gothic", "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e", u"ＭＳ Ｐゴシック"},
    {"half-width katakana", "\xc0\xde\xb3\xdd\xdb\xb0\xc4\xde", u"ﾀﾞｳﾝﾛｰﾄﾞ"},
    {"kanji and kana", "\x83\x68\x83\x8a\x83\x74\x83\x7d\x91\x6f\x97\x74", u"ドリフマ双葉"},
    {"lead byte as trail byte", "\x81\x81\x40", u"\uFF1D@"},
    {"lone lead byte at the end", "a\x81", u"a\uFFFD"},
    {"lead byte before a space", "\x81 b", u"\uFFFD b"},
    {"lead byte before DEL", "\x82\x7F", u"\uFFFD\u007F"},
    {"lead byte before a half-width kana", "\x82\xA0", u"\u3042"},
    {"lead byte before a non-trail byte", "\x82\xFD", u"\uFFFD\uFFFD"},
    {"byte 80", "\x80", u"\uFFFD"},
    {"byte A0", "x\xA0y", u"x\uFFFDy"},
    {"bytes FD FE FF", "\xFD\xFE\xFF", u"\uFFFD\uFFFD\uFFFD"},
    {"unmapped pair", "\x85\x40", u"\uFFFD\uFFFD"},
    {"unmapped pair between good ones", "\x82\xa0\x85\x40\x82\xa2", u"\u3042\uFFFD\uFFFD\u3044"},
    {"unmapped pair with an ASCII trail", "\xEF\x41z", u"\uFFFD\uFFFDz"},
};

// The columns stand the other way round from DecodeCase: text first, then bytes.
struct EncodeCase {
    const char* name;
    std::u16string text;
    std::string sjis;
};

// A character without a place becomes one '?', never a look-alike: the yen sign does not turn into
// a backslash. A surrogate pair is one character and costs one '?', as does a lone half. Where
// several codes share a character, one is fixed: U+7E8A is read from ED 40 above but written as FA
// 5C. Literals are split after an escape such as \xD800, because a following b would be taken as
// another hex digit.
const EncodeCase kEncodeCases[] = {
    {"empty", u"", ""},
    {"ascii", u"Version = \"0.77\"\r\n", "Version = \"0.77\"\r\n"},
    {"embedded NUL", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    {"fullwidth tilde", u"\uFF5E", "\x81\x60"},
    {"wave dash has no place in code page 932", u"\u301C", "?"},
    {"yen sign is not the backslash", u"\u00A5", "?"},
    {"em dash is not the horizontal bar", u"\u2014", "?"},
    {"minus sign is not the fullwidth hyphen-minus", u"\u2212", "?"},
    {"not sign U+00AC", u"\u00AC", "?"},
    {"fullwidth not sign takes the JIS place", u"\uFFE2", "\x81\xCA"},
    {"approximately equal takes the JIS place", u"\u2252", "\x81\xE0"},
    {"because takes the JIS place", u"\u2235", "\x81\xE6"},
    {"circled one", u"\u2460", "\x87\x40"},
    {"small roman one takes the IBM place", u"\u2170", "\xFA\x40"},
    {"IBM kanji takes the IBM place", u"\u7E8A", "\xFA\x5C"},
    {"private use maps to the user-defined area", u"\uE000", "\xF0\x40"},
    {"U+0080 has no byte", u"a\u0080b", "a?b"},
    {"U+F8F0 has no byte", u"\uF8F0", "?"},
    {"replacement character", u"\uFFFD", "?"},
    {"lone high surrogate",
     u"a\xD800"
     u"b",
     "a?b"},
    {"lone low surrogate",
     u"a\xDC00"
     u"b",
     "a?b"},
    {"high surrogate at the end", u"\u3042\xD83D", "\x82\xa0?"},
    {"surrogate pair is one character", u"x\U0001F600y", "x?y"},
    {"MS P Gothic", u"ＭＳ Ｐゴシック", "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e"},
    {"half-width katakana", u"ﾀﾞｳﾝﾛｰﾄﾞ", "\xc0\xde\xb3\xdd\xdb\xb0\xc4\xde"},
    {"good text around a bad character", u"あ\u301Cい", "\x82\xa0?\x82\xa2"},
};

TEST(SjisToUtf16, DecodesTheTable) {
    for (const DecodeCase& c : kDecodeCases) {
        EXPECT_EQ(Hex(dm::SjisToUtf16(c.sjis)), Hex(c.text)) << c.name;
    }
}

TEST(Utf16ToSjis, EncodesTheTable) {
    for (const EncodeCase& c : kEncodeCases) {
        EXPECT_EQ(Hex(dm::Utf16ToSjis(c.text)), Hex(c.sjis)) << c.name;
    }
}

// Every byte and every lead/trail pair: the whole decoding table is fingerprinted, so the two
// platforms are checked against each other character for character, and every decoded
// character encodes to bytes that decode to it again.
TEST(SjisToUtf16, WholeCodeSpaceAgreesAndRoundTrips) {
    std::uint64_t fingerprint = 1469598103934665603ull;
    // The multiplication makes the order of the units count. Unsigned overflow wraps by
    // definition, so both platforms get the same number.
    auto mix = [&](char16_t c) { fingerprint = (fingerprint ^ c) * 1099511628211ull; };
    int mapped = 0;
    std::string firstMismatch;
    for (int lead = 0; lead < 256; ++lead) {
        // A trail of -1 stands for the lead byte alone, which makes 257 inputs for each lead and
        // 65792 in all.
        for (int trail = -1; trail < 256; ++trail) {
            std::string bytes(1, static_cast<char>(lead));
            if (trail >= 0) bytes.push_back(static_cast<char>(trail));
            std::u16string text = dm::SjisToUtf16(bytes);
            for (char16_t c : text) mix(c);
            // The separator marks where each result ends, so a unit that moves from one result to
            // the next changes the fingerprint.
            mix(u'|');
            // One good unit means a single byte or a pair that has a character. Two plain bytes
            // give two units and are not counted again. The count is of codes, not of different
            // characters.
            if (text.size() == 1 && text[0] != 0xFFFD) {
                ++mapped;
                // Text is compared with text, not bytes with bytes, because several codes may
                // share a character: ED 40 comes back as FA 5C, but both decode to U+7E8A. Only
                // the first failing input is kept for the message.
                if (dm::SjisToUtf16(dm::Utf16ToSjis(text)) != text && firstMismatch.empty()) firstMismatch = Hex(bytes);
            }
        }
    }
    EXPECT_EQ(firstMismatch, "");
    EXPECT_EQ(mapped, 9795);
    EXPECT_EQ(fingerprint, 0xfa8b3624cffcb5aaull) << std::hex << fingerprint;
}

TEST(SjisToUtf16, LongMixedTextInOneGo) {
    std::u16string text;
    for (int i = 0; i < 20000; ++i) text += u"あa\u301Cﾀ";
    std::string sjis = dm::Utf16ToSjis(text);
    // Each round of four units takes 2 + 1 + 1 + 1 bytes, the third being the '?' for U+301C.
    ASSERT_EQ(sjis.size(), 20000u * 5);
    std::u16string back = dm::SjisToUtf16(sjis);
    // That '?' is again one unit, so the length survives although the character does not.
    ASSERT_EQ(back.size(), text.size());
    EXPECT_EQ(back.substr(0, 4), u"あa?ﾀ");

    // Unmapped pairs scattered through a long text cost only their own characters.
    std::string bytes;
    std::u16string expected;
    for (int i = 0; i < 5000; ++i) {
        bytes += "\x82\xa0z";
        expected += u"\u3042z";
        // The bad pairs come near the start, after every 97th round, and, through 4999, at the
        // very end of the text.
        if (i % 97 == 0 || i == 4999) {
            bytes += "\x85\x40";
            expected += u"\uFFFD\uFFFD";
        }
    }
    EXPECT_EQ(dm::SjisToUtf16(bytes), expected);
}

// The markup writer's conversion: in a buffer of exactly the room it asks for (six bytes a unit
// and eight more), so that a store past it is caught.
std::string EncodeWithMarkup(std::u16string_view text, const dm::SjisMarkup& markup) {
    std::vector<char> room(text.size() * dm::kMaxMarkupBytes + 8);
    char* const end = dm::EncodeSjisMarkup(text, room.data(), markup);
    // The returned end sets the length, so a NUL in the output is kept.
    return std::string(room.data(), end);
}

TEST(EncodeSjisMarkup, WithTheCharactersThemselvesItIsThePlainConversion) {
    // The replacements are given in the order &, <, >, quote. Here each is its own character, so
    // the result must equal Utf16ToSjis.
    const dm::SjisMarkup same("&", "<", ">", "\"");
    for (const EncodeCase& c : kEncodeCases) {
        EXPECT_EQ(Hex(EncodeWithMarkup(c.text, same)), Hex(c.sjis)) << c.name;
    }
    // Every unit of the basic plane, alone and in a run long enough for the four-unit steps.
    std::u16string all;
    for (unsigned c = 0; c < 0x10000; ++c) {
        const std::u16string one(1, static_cast<char16_t>(c));
        ASSERT_EQ(EncodeWithMarkup(one, same), dm::Utf16ToSjis(one)) << std::hex << c;
        all += one;
    }
    // The run is compared with a conversion of the whole run, not with the single results joined:
    // DBFF and DC00 meet in it and form a pair, which gives one '?' where apart they give two.
    EXPECT_EQ(EncodeWithMarkup(all, same), dm::Utf16ToSjis(all));
}

TEST(EncodeSjisMarkup, ReplacesTheFourWhereverTheyStand) {
    // Between them the two sets cover both treatments of > and of the quote: content replaces the
    // first and keeps the second, attribute does the reverse.
    const dm::SjisMarkup content("&amp;", "&lt;", "&gt;", "\"");
    const dm::SjisMarkup attribute("&amp;", "&lt;", ">", "&quot;");
    const dm::SjisMarkup cut("1234567", "", "<", "\"");
    struct Case {
        const char* name;
        // A reference, so the three markup objects above must outlive the table.
        const dm::SjisMarkup& markup;
        std::u16string text;
        std::string sjis;
    } cases[] = {
        {"content", content, u"a&b<c>d\"e", "a&amp;b&lt;c&gt;d\"e"},
        {"attribute", attribute, u"a&b<c>d\"e", "a&amp;b&lt;c>d&quot;e"},
        {"only markup", attribute, u"\"\"\"\"&&", "&quot;&quot;&quot;&quot;&amp;&amp;"},
        {"between two-byte characters", content, u"あ&い<う", "\x82\xa0&amp;\x82\xa2&lt;\x82\xa4"},
        {"next to a surrogate pair and a lone one", content, u"<\U0001F600&\xD800>", "&lt;?&amp;?&gt;"},
        {"NUL stays", content, std::u16string(u"&\0<", 3), std::string("&amp;\0&lt;", 10)},
        {"a replacement longer than six bytes is cut", cut, u"&x", "123456x"},
        {"an empty replacement drops the character", cut, u"a<b", "ab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeWithMarkup(c.text, c.markup), c.sjis) << c.name;
        // The same text at every offset into a longer one: the four-unit steps and the last
        // few units take the same path.
        for (std::size_t pad = 1; pad < 6; ++pad) {
            // One to five extra units move the text through each place in a four-unit step.
            const std::u16string padded = std::u16string(pad, u'x') + c.text;
            EXPECT_EQ(EncodeWithMarkup(padded, c.markup), std::string(pad, 'x') + c.sjis) << c.name << " " << pad;
        }
    }
    // A long text of every kind, all of it escaped.
    std::u16string text;
    std::string expected;
    for (int i = 0; i < 10000; ++i) {
        // Seven units a round do not divide by four, so each of the characters meets each place in
        // a four-unit step as the rounds go on.
        text += u"<あa&\"ﾀ>";
        // Split after \xa0 because the escape would take the following a as one more hex digit.
        expected +=
            "&lt;\x82\xa0"
            "a&amp;\"\xc0&gt;";
    }
    EXPECT_EQ(EncodeWithMarkup(text, content), expected);
}

// A special writer that shows what it was handed: "[hex]" for one unit, "[hex hex]" for a pair.
char* Bracketed(const char16_t*& src, const char16_t* end, char* dst) {
    // The distance to the end is tested before src[1] is read, so a high surrogate that comes last
    // counts as lone and nothing past the text is touched.
    const bool pair = *src >= 0xD800 && *src <= 0xDBFF && end - src >= 2 && src[1] >= 0xDC00 && src[1] <= 0xDFFF;
    char text[16];
    // The longest result, such as [D83D DE00], has 11 characters and a NUL, which fits the 16.
    const int n = pair ? std::snprintf(text, sizeof text, "[%X %X]", unsigned(src[0]), unsigned(src[1]))
                       : std::snprintf(text, sizeof text, "[%X]", unsigned(src[0]));
    // Copied without the NUL that snprintf adds, so only the bytes up to the returned end are
    // written.
    std::memcpy(dst, text, static_cast<std::size_t>(n));
    // src is the caller's own pointer, and moving it reports how many units were used. A pair
    // moved by one would bring its low half back as a lone surrogate.
    src += pair ? 2 : 1;
    return dst + n;
}

// With a special writer: the units it names, surrogates (a pair at once) and characters the code
// page lacks go to it, in a buffer of exactly the room it may need; everything else, '?'
// included, is the plain conversion with the four replaced.
TEST(EncodeSjisMarkup, WhatTheTableLeavesGoesToTheSpecialWriter) {
    // The fifth argument names the units for the writer, here U+0001 and CR. U+0002 and LF are not
    // named and pass through as they are in the first row.
    const dm::SjisMarkup markup("&amp;", "&lt;", "&gt;", "\"", u"\x01\r", &Bracketed);
    const struct {
        const char* name;
        std::u16string text;
        std::string sjis;
    } cases[] = {
        {"named units",
         u"a\x01"
         u"b\rc\x02\n",
         "a[1]b[D]c\x02\n"},
        {"a pair and lone surrogates", u"\U0001F600\xD800x\xDC00\xDBFF", "[D83D DE00][D800]x[DC00][DBFF]"},
        {"outside the code page", u"\x00A9\x00A5\x301C\xFFFE\xFFFF", "[A9][A5][301C][FFFE][FFFF]"},
        {"the code page's own, and '?'", u"?あ\xFF5E\\&", "?\x82\xa0\x81\x60\\&amp;"},
    };
    for (const auto& c : cases) {
        // Starts at 0, because here the unpadded text has no check of its own.
        for (std::size_t pad = 0; pad < 6; ++pad) {
            const std::u16string text = std::u16string(pad, u'x') + c.text;
            // The room is counted in units, so a pair has twice the share of a lone unit.
            std::vector<char> room(text.size() * dm::kMaxSpecialBytes + 8);
            const std::string got(room.data(), dm::EncodeSjisMarkup(text, room.data(), markup));
            EXPECT_EQ(got, std::string(pad, 'x') + c.sjis) << c.name << " " << pad;
        }
    }
}

}  // namespace
