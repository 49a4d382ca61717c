/*
 * Pins down how ReadRequestText parses an SSTP request held in a writable, null-terminated UTF-16
 * buffer. The parser fills the optional sender, ghost and script fields and turns carriage returns
 * into terminators as it goes, so the buffer is changed by the call. Sender and script are
 * required for kRequestOk, while the ghost may be absent.
 */
#include <gtest/gtest.h>

#include "viewer/request_reader.h"

namespace {

TEST(RequestText, ReadsTheThreeHeadersAndEndsLinesInPlace) {
    std::u16string text =
        u"SEND SSTP/1.4\r\nSender: ドリフマ / 雑談\r\nCharset: UCS-2\r\nIfGhost: さくら\r\n"
        u"Script: \\h\\s[5]abc\\e\r\nHWnd: 123\r\nX-Bottle-IfGhost: さくら\r\n\r\n";
    // Taken before the call, as afterwards no carriage return is left to find.
    const std::size_t firstCr = text.find(u'\r');
    SSTPREQUEST r;
    ASSERT_EQ(ReadRequestText(text.data(), r), kRequestOk);
    EXPECT_EQ(*r.sender, u"ドリフマ / 雑談");
    EXPECT_EQ(*r.ghost, u"さくら");
    EXPECT_EQ(*r.script, u"\\h\\s[5]abc\\e");
    EXPECT_EQ(text.find(u'\r'), std::u16string::npos);
    EXPECT_EQ(text[firstCr], u'\0');
    EXPECT_EQ(text[firstCr + 1], u'\n');
}

TEST(RequestText, Table) {
    // A null expectation means the header was not found; an empty string means it was found with
    // no value.
    struct Case {
        std::u16string text;
        int result;
        const char16_t* sender;
        const char16_t* ghost;
        const char16_t* script;
    } cases[] = {
        {u"Sender: a\r\nIfGhost: \r\nScript: s\r\n", kRequestOk, u"a", u"", u"s"},
        {u"Sender: a\r\nIfGhost:\r\nScript:", kRequestOk, u"a", u"", u""},
        {u"Sender: a\r\nScript: one\r\nScript: two", kRequestOk, u"a", nullptr, u"two"},
        {u"Sender:Xab\r\nScript:\tq", kRequestOk, u"ab", nullptr, u"q"},  // one unit skipped, whatever it is
        {u"sender: a\r\nScript: s", kRequestMalformed, nullptr, nullptr, u"s"},
        {u"Sender: a\r\n", kRequestMalformed, u"a", nullptr, nullptr},
        {u"", kRequestMalformed, nullptr, nullptr, nullptr},
        {u"Sender: a\r", kRequestMalformed, u"a", nullptr, nullptr},               // CR as the last unit
        {u"Sender: a\rXScript: s", kRequestOk, u"a", nullptr, u"s"},               // the unit after CR is never read
        {u"  Script: s\r\nSender: a", kRequestMalformed, u"a", nullptr, nullptr},  // must be at line start
    };
    for (Case& c : cases) {
        SSTPREQUEST r;
        // The parser writes into its input, and the untouched original is still needed for the
        // failure message.
        std::u16string copy = c.text;
        EXPECT_EQ(ReadRequestText(copy.data(), r), c.result) << std::string(c.text.begin(), c.text.end());
        auto check = [&](const std::optional<std::u16string>& got, const char16_t* want) {
            if (!want) {
                EXPECT_FALSE(got.has_value());
            } else {
                ASSERT_TRUE(got.has_value());
                EXPECT_EQ(*got, want);
            }
        };
        // Checked for malformed requests too: fields read before the failure stay set, as with a
        // lone sender line that returns kRequestMalformed but still yields "a".
        check(r.sender, c.sender);
        check(r.ghost, c.ghost);
        check(r.script, c.script);
    }
}

TEST(RequestText, NullAndOverlongTexts) {
    SSTPREQUEST r;
    EXPECT_EQ(ReadRequestText(nullptr, r), kRequestMalformed);
    // A script longer than the bound is taken, cut at the bound; the lines after it are read.
    std::u16string script = u"\\h";
    while (script.size() < kMaxRequestUnits + 100000) script += u"あいう abc ";
    std::u16string big = u"SEND SSTP/1.4\r\nSender: a\r\nScript: " + script + u"\r\nIfGhost: さくら\r\n\r\n";
    ASSERT_EQ(ReadRequestText(big.data(), r), kRequestOk);
    ASSERT_TRUE(r.script.has_value());
    // The bound counts units of the script value itself, not of the whole request.
    EXPECT_EQ(*r.script, script.substr(0, kMaxRequestUnits));
    EXPECT_EQ(*r.ghost, u"さくら");
    EXPECT_EQ(big.find(u'\r'), std::u16string::npos) << "every line is ended in place";
    // The cut never splits a surrogate pair.
    std::u16string pairs = u"Sender: a\r\nScript: x";
    while (pairs.size() < kMaxRequestUnits + 100) pairs += u"\U0001F600";
    ASSERT_EQ(ReadRequestText(pairs.data(), r), kRequestOk);
    // The leading "x" puts each pair at an odd offset, so the bound falls between two halves and
    // the cut moves back one unit. The last unit kept is then the low half of a whole pair.
    EXPECT_EQ(r.script->size(), kMaxRequestUnits - 1);
    EXPECT_EQ(r.script->back(), u'\xDE00');
}

}  // namespace
