/*
 * Checks the text and bitmap helpers against fixed values: conversion between Shift-JIS and
 * UTF-16, form encoding, search and replace, reading quoted values, and the sums for integer
 * powers and bitmap rows. The tests share no state. The table-driven ones run their rows through
 * the helper in a loop, so a new case needs only a new row.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/util/bitmap_math.h"
#include "common/util/replace_all.h"
#include "common/util/text_holder.h"
#include "common/util/unquote.h"

namespace {

TEST(TextHolder, ToWideAndToNarrow) {
    CTEXTHOLDER holder;
    EXPECT_EQ(holder.ToWide(nullptr), nullptr);
    // Empty text gives a pointer to an empty string, which callers can tell from the null that a
    // null argument gives.
    const char16_t* empty = holder.ToWide("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(std::u16string(empty), u"");
    EXPECT_EQ(std::u16string(holder.ToWide("\x82\xb3\x82\xad\x82\xe7 ok")), u"さくら ok");
    // A null argument leaves the last result alone.
    EXPECT_EQ(holder.ToNarrow(nullptr), nullptr);
    EXPECT_EQ(holder.Wide(), u"さくら ok");
    EXPECT_EQ(std::string(holder.ToNarrow(u"双葉\u301C")), "\x91\x6f\x97\x74?");
    EXPECT_TRUE(holder.Wide().empty()) << "the holder keeps one buffer only";
}

TEST(FormEncode, EscapesEverythingButLettersAndDigits) {
    struct Case {
        std::string body, encoded;
    } cases[] = {
        {"", ""},
        {"AZaz09", "AZaz09"},
        {"Command: sendBroadcast\r\n", "Command%3a+sendBroadcast%0d%0a"},
        {"a b", "a+b"},
        {"-_.~*+%&=", "%2d%5f%2e%7e%2a%2b%25%26%3d"},
        {"\x82\xa0", "%82%a0"},
        {std::string("\0\xff", 2), "%00%ff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dm::FormEncode(c.body), c.encoded) << c.body;
        // The holder must agree with the free function. Reading its result as a C string works
        // even for a body with a zero byte, because that byte is encoded as %00.
        CTEXTHOLDER holder;
        EXPECT_EQ(std::string(holder.FormEncode(c.body)), c.encoded);
    }
}

TEST(ReplaceAll, ReplacesEveryOccurrenceOnce) {
    struct Case {
        std::u16string text, search, replacement, result;
    } cases[] = {
        {u"%owner% and %owner%", u"%owner%", u"abc", u"abc and abc"},
        {u"no placeholder", u"%owner%", u"abc", u"no placeholder"},
        {u"aaa", u"aa", u"b", u"ba"},                // matches do not overlap
        {u"x%a%y", u"%a%", u"%a%%a%", u"x%a%%a%y"},  // the replacement is not searched again
        {u"%a%", u"%a%", u"", u""},
        {u"", u"%a%", u"x", u""},
        {u"text", u"", u"x", u"text"},
        {u"チャンネル%channel%", u"%channel%", u"ニュース", u"チャンネルニュース"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReplaceAllW(c.text, c.search, c.replacement), c.result);
    }
    std::u16string two = u"Hello %owner%, from %owner%.";
    EXPECT_EQ(ReplaceAllW(two, u"%owner%", u"abc").size(), two.size() - 8);
    EXPECT_EQ(ReplaceAllA("a=b=c", "=", " = "), "a = b = c");
}

TEST(ReplaceAll, TextWithoutTheSearchTextIsTheSameBlock) {
    std::u16string text(200, u'x');
    // At 200 characters the text lies on the heap and not inside the string object, so moves hand
    // on the block and the pointer can be compared afterwards.
    const char16_t* block = text.data();
    std::u16string result = ReplaceAllW(std::move(text), u"%owner%", u"abc");
    EXPECT_EQ(result.data(), block);
}

TEST(UnquoteValue, DecodesQuotedTexts) {
    struct Case {
        std::string source;
        bool complete;
        std::string text;
        std::size_t end;
    } cases[] = {
        {"plain text", true, "plain text", 10},
        {"plain \"inner\"", true, "plain \"inner\"", 13},
        {"", true, "", 0},
        {"\"quoted\"", true, "quoted", 8},
        {"\"say \"\"hi\"\"\"", true, "say \"hi\"", 12},
        {"\"ab\" trailing", true, "ab", 4},
        {"\"\"", true, "", 2},
        {"\"\"\"\"", true, "\"", 4},
        {"\"abc", false, "", 4},
        {"\"ab\"\"cd", false, "ab\"", 7},
        {"\"", false, "", 1},
    };
    for (const Case& c : cases) {
        // The stale values show that both outputs are written even when the quote is never closed.
        // The text then keeps only what runs up to the last doubled quote: "ab""cd gives ab" and
        // drops cd, with the end at the source length 7.
        std::string out = "stale";
        std::size_t end = 99;
        EXPECT_EQ(UnquoteValue(c.source, out, &end), c.complete) << c.source;
        EXPECT_EQ(out, c.text) << c.source;
        EXPECT_EQ(end, c.end) << c.source;
    }
}

TEST(BitmapMath, IntPowerAndDibStride) {
    EXPECT_EQ(IntPower(2, 4), 16);
    EXPECT_EQ(IntPower(7, 0), 1);
    EXPECT_EQ(IntPower(0, 0), 1);
    EXPECT_EQ(IntPower(0, 3), 0);
    EXPECT_EQ(IntPower(2, 30), 1 << 30);
    EXPECT_EQ(IntPower(258, 2), 4) << "the base is a byte";
    EXPECT_EQ(IntPower(2, 257), 2) << "the exponent is a byte";
    EXPECT_EQ(IntPower(255, 255), 8388351) << "wraps as 32-bit multiplication does (255^255 mod 2^32)";

    // Rows are rounded up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, rounded to 96,
    // or 12 bytes. Zero and negative widths give 0, and so does 1 << 30 at 32 bits, whose 2^35
    // bits do not fit an int.
    struct Case {
        int width, bits, stride;
    } cases[] = {
        {240, 16, 480}, {186, 16, 372}, {1, 1, 4},  {32, 1, 4},  {33, 1, 8},       {3, 24, 12},
        {5, 8, 8},      {240, 32, 960}, {0, 24, 0}, {-5, 24, 0}, {1 << 30, 32, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(DibStride(c.width, c.bits), c.stride) << c.width << "x" << c.bits;
}

}  // namespace
