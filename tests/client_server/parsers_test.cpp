// The reply parser, the block parser and the block cutter on their own.
#include <gtest/gtest.h>

#include "client/server/reply_parser.h"
#include "client/server/stream_blocks.h"
#include "tests/client_server/test_support.h"

using namespace testing_cs;
using dm::ParseHttpReply;

namespace {
// These tests feed fixed texts to the code that takes server data apart, without sockets or a
// client. Complete HTTP replies go through this helper, which hands the parser a copy of its own
// to work in; stream blocks go straight to the block parser. Both report a message as a name with
// fields to the Recorder, whose result can be set to refuse it. The cutter comes before the block
// parser in the path of the data: bytes are appended as they arrive and complete blocks are taken
// out in order.
unsigned Parse(const std::string& text, int kind, Recorder& r) {
    std::string copy = text;
    return ParseHttpReply(copy, kind, &Recorder::Handle, &r);
}
}  // namespace

TEST(ReplyParser, KeyValueReplyGivesCommandAndPairs) {
    Recorder r;
    EXPECT_EQ(0u, Parse(HttpReply("Command: sendBroadcast\nResult: OK\n"), dm::kReplyKeyValue, r));
    ASSERT_EQ(1u, r.messages.size());
    EXPECT_EQ("sendBroadcast", r.messages[0].name);
    ASSERT_EQ(2u, r.messages[0].fields.size());
    EXPECT_EQ("Command", r.messages[0].fields[0].first);
    EXPECT_EQ("sendBroadcast", *r.messages[0].fields[0].second);
    EXPECT_EQ("Result", r.messages[0].fields[1].first);
    EXPECT_EQ("OK", *r.messages[0].fields[1].second);
}

// Servers end their lines in CR LF or in LF alone, in the header and in the body: every form
// reads the same, and no value keeps a CR.
TEST(ReplyParser, CrLfAndLfLineEndsReadTheSame) {
    const std::string logLine = "20070304123456\t1\tch\tg\tx\t5\t2\t\\h hi\\e";
    struct Case {
        const char* what;
        std::string head, eol;
    } cases[] = {
        {"CR LF throughout", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n", "\r\n"},
        {"LF throughout", "HTTP/1.0 200 OK\nContent-Type: text/plain\n\n", "\n"},
        {"CR LF header, LF body", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n", "\n"},
        {"LF header, CR LF body", "HTTP/1.0 200 OK\nContent-Type: text/plain\n\n", "\r\n"},
        {"LF header lines, CR LF blank line", "HTTP/1.0 200 OK\nContent-Type: text/plain\n\r\n", "\r\n"},
    };
    for (const Case& c : cases) {
        Recorder kv;
        EXPECT_EQ(0u, Parse(c.head + "Command: sendBroadcast" + c.eol + "Result: OK" + c.eol + "Empty:" + c.eol,
                            dm::kReplyKeyValue, kv))
            << c.what;
        ASSERT_EQ(1u, kv.messages.size()) << c.what;
        EXPECT_EQ("sendBroadcast", kv.messages[0].name) << c.what;
        EXPECT_EQ("OK", kv.messages[0].Get("Result").value_or("(none)")) << c.what;
        EXPECT_EQ("", kv.messages[0].Get("Empty").value_or("(none)")) << c.what;

        Recorder log;
        EXPECT_EQ(
            0u, Parse(c.head + "Result: OK" + c.eol + "ExtraMessage: none" + c.eol + logLine + c.eol + logLine + c.eol,
                      dm::kReplyLog, log))
            << c.what;
        ASSERT_EQ(1u, log.messages.size()) << c.what;
        const auto& f = log.messages[0].fields;
        ASSERT_EQ(4u, f.size()) << c.what;
        EXPECT_EQ("OK", f[0].second.value_or("(none)")) << c.what;
        EXPECT_EQ("none", f[1].second.value_or("(none)")) << c.what;
        EXPECT_EQ(logLine, f[2].first) << c.what;
        EXPECT_EQ(logLine, f[3].first) << c.what;
    }
}

// The body counts only up to its last LF. The loss is silent: the result is still 0 and the
// complete lines before it are delivered.
TEST(ReplyParser, LastLineWithoutLfIsLost) {
    Recorder r;
    EXPECT_EQ(0u, Parse(HttpReply("Command: x\nResult: OK\nExtra: lost"), dm::kReplyKeyValue, r));
    ASSERT_EQ(1u, r.messages.size());
    EXPECT_EQ(2u, r.messages[0].fields.size());
    EXPECT_FALSE(r.messages[0].Get("Extra"));
}

// A status other than 200 is itself the result, so 404 comes back as 0x194, whatever the body
// holds. 0x107 stands for a header or body without the expected form, 0x120 for a key-value reply
// that names no command. In none of these cases may the handler be called.
TEST(ReplyParser, FailuresTable) {
    struct Case {
        const char* what;
        std::string reply;
        int kind;
        unsigned result;
    } cases[] = {
        {"404", HttpReply("Command: x\n", "404 Not Found"), 0, 0x194},
        {"500 on a log reply", HttpReply("Result: OK\r\n", "500 Oops"), 1, 500},
        {"no space", "HTTP/1.0", 0, 0x107},
        {"status not a number", "HTTP/1.0 abc\r\n\r\nCommand: x\n", 0, 0x107},
        {"no blank line", "HTTP/1.0 200 OK\r\nCommand: x\n", 0, 0x107},
        {"body without LF", HttpReply("Command: x"), 0, 0x107},
        {"empty body", HttpReply(""), 1, 0x107},
        {"no Command line", HttpReply("Result: OK\n"), 0, 0x120},
        {"Command without colon only", HttpReply("Command\nResult\n"), 0, 0x120},
    };
    for (const Case& c : cases) {
        Recorder r;
        EXPECT_EQ(c.result, Parse(c.reply, c.kind, r)) << c.what;
        EXPECT_TRUE(r.messages.empty()) << c.what;
    }
}

// The handler sees the message once, and its nonzero answer becomes 0x120, the same code as for a
// reply without a command. A caller can't tell the two apart by the number.
TEST(ReplyParser, HandlerRefusalGives0x120) {
    Recorder r;
    r.result = 1;
    EXPECT_EQ(0x120u, Parse(HttpReply("Command: x\n"), dm::kReplyKeyValue, r));
    EXPECT_EQ(1u, r.messages.size());
}

TEST(ReplyParser, LineWithoutColonHasNoValueAndKeepsThePosition) {
    Recorder r;
    // The colon of the second line ends the first "key", as the line format expects a colon
    // on every line.
    EXPECT_EQ(0u, Parse(HttpReply("Command: c\nnocolon\nA: b\n"), dm::kReplyKeyValue, r));
    ASSERT_EQ(1u, r.messages.size());
    auto& f = r.messages[0].fields;
    ASSERT_EQ(3u, f.size());
    EXPECT_EQ("nocolon\nA", f[1].first);
    EXPECT_EQ("b", *f[1].second);
    // Three lines give three fields, but there are only two colons. The pair of the third line was
    // already used up by the second field, so the last one is left without a value.
    EXPECT_FALSE(f[2].second.has_value());
}

// A log reply has no Command line, so the name fetchLog is supplied by the parser. The first two
// lines are split at the colon; from the third on, the whole line becomes the key and has no
// value, with its tabs left for the handler to split. Here the CR is removed with the LF.
TEST(ReplyParser, LogReplySplitsTwoPairsThenWholeLines) {
    Recorder r;
    std::string body = "Result: OK\r\nExtraMessage: none\r\n20070304123456\t1\tch\tg\tx\t5\t2\t\\h hi\\e\r\n";
    EXPECT_EQ(0u, Parse(HttpReply(body), dm::kReplyLog, r));
    ASSERT_EQ(1u, r.messages.size());
    EXPECT_EQ("fetchLog", r.messages[0].name);
    auto& f = r.messages[0].fields;
    ASSERT_EQ(3u, f.size());
    EXPECT_EQ("OK", *f[0].second);
    EXPECT_EQ("none", *f[1].second);
    EXPECT_EQ("20070304123456\t1\tch\tg\tx\t5\t2\t\\h hi\\e", f[2].first);
    EXPECT_FALSE(f[2].second);
}

// The text after a colon normally starts one space later, and here there is nothing to skip to.
// The first reply ends right at the colon, on a line that is lost for want of an LF. In the second
// the value is present but empty, which is different from a field without a value.
TEST(ReplyParser, ColonAtTheVeryEndStaysInsideTheBuffer) {
    Recorder r;
    EXPECT_EQ(0u, Parse(HttpReply("Command: x\nA:"), dm::kReplyKeyValue, r));
    Recorder r2;
    EXPECT_EQ(0u, Parse(HttpReply("Result:\r\n"), dm::kReplyLog, r2));
    ASSERT_EQ(1u, r2.messages.size());
    EXPECT_EQ("", *r2.messages[0].Get("Result"));
}

TEST(BlockParser, NameKeysAndValues) {
    Recorder r;
    std::vector<const char*> k, v;
    // Blank lines before the name are skipped. A line is split at its first colon only, so the
    // script keeps its own "a: b", and a line without a colon becomes a key without a value.
    std::string block = "\r\n\r\nbroadcastMessage\r\nChannel: ch\r\nNoColon\r\nScript: a: b";
    EXPECT_EQ(0u, dm::ParseStreamBlock(block, &Recorder::Handle, &r, k, v));
    ASSERT_EQ(1u, r.messages.size());
    EXPECT_EQ("broadcastMessage", r.messages[0].name);
    auto& f = r.messages[0].fields;
    ASSERT_EQ(3u, f.size());
    EXPECT_EQ("ch", *f[0].second);
    EXPECT_EQ("NoColon", f[1].first);
    EXPECT_FALSE(f[1].second);
    EXPECT_EQ("a: b", *f[2].second);
}

// A block with a name but no further line is not an error: the result is 0 and the handler is not
// called.
TEST(BlockParser, OneLineBlockIsDroppedAndRefusalGives0x120) {
    Recorder r;
    std::vector<const char*> k, v;
    std::string lone = "allUsers";
    EXPECT_EQ(0u, dm::ParseStreamBlock(lone, &Recorder::Handle, &r, k, v));
    EXPECT_TRUE(r.messages.empty());
    r.result = 1;
    std::string block = "x\r\nA: b";
    EXPECT_EQ(0x120u, dm::ParseStreamBlock(block, &Recorder::Handle, &r, k, v));
    std::string colonLast = "x\r\nA:\r";
    r.result = 0;
    EXPECT_EQ(0u, dm::ParseStreamBlock(colonLast, &Recorder::Handle, &r, k, v));
    // The same two lists served the block before, where A was "b". The empty value shows that
    // nothing of it is carried over.
    EXPECT_EQ("", *r.messages.back().Get("A"));
}

TEST(BlockCutter, CutsBlocksInOrderAcrossAppends) {
    dm::CSLPPBLOCKCUTTER cutter;
    std::string block;
    const std::string first = "a\r\nK: 1\r\n\r\nb\r\nK: 2\r\n\r\nc\r\n";
    ASSERT_TRUE(cutter.Append(first.data(), first.size()));
    ASSERT_TRUE(cutter.NextBlock(block));
    EXPECT_EQ("a\r\nK: 1", block);
    ASSERT_TRUE(cutter.NextBlock(block));
    EXPECT_EQ("b\r\nK: 2", block);
    // The rest, "c" and its line end, is kept as the start of the next block.
    EXPECT_FALSE(cutter.NextBlock(block));
    // The terminator split over receives, one byte at a time.
    for (char c : std::string("K: 3\r\n\r")) {
        ASSERT_TRUE(cutter.Append(&c, 1));
        EXPECT_FALSE(cutter.NextBlock(block));
    }
    // The last byte of the blank line arrives alone, so the search for the terminator has to reach
    // back three bytes into what was there before.
    ASSERT_TRUE(cutter.Append("\n", 1));
    ASSERT_TRUE(cutter.NextBlock(block));
    EXPECT_EQ("c\r\nK: 3", block);
    EXPECT_EQ(0u, cutter.Pending());
}

TEST(BlockCutter, NulBytesAreDroppedAndNothingAfterThemIsLost) {
    dm::CSLPPBLOCKCUTTER cutter;
    // The length is given because the text contains a NUL, at which a plain C string would end.
    // All 24 bytes reach the cutter.
    std::string data("a\r\nK: x\0y\r\n\r\nb\r\nK: 2\r\n\r\n", 24);
    ASSERT_TRUE(cutter.Append(data.data(), data.size()));
    std::string block;
    ASSERT_TRUE(cutter.NextBlock(block));
    // Only the NUL itself goes; the characters on both sides of it move together.
    EXPECT_EQ("a\r\nK: xy", block);
    ASSERT_TRUE(cutter.NextBlock(block));
    EXPECT_EQ("b\r\nK: 2", block);
}

TEST(BlockCutter, RefusesToGrowPastItsLimit) {
    dm::CSLPPBLOCKCUTTER cutter(64);
    std::string chunk(40, 'x');
    EXPECT_TRUE(cutter.Append(chunk.data(), chunk.size()));
    // 40 and 40 would be 80, over the limit of 64. The chunk is refused as a whole: the 40 bytes
    // already held stay and none of the new ones is added.
    EXPECT_FALSE(cutter.Append(chunk.data(), chunk.size()));
    EXPECT_EQ(40u, cutter.Pending());
    // A cut block frees its room.
    EXPECT_TRUE(cutter.Append("\r\n\r\n", 4));
    std::string block;
    EXPECT_TRUE(cutter.NextBlock(block));
    // The 44 bytes held before left with the block. Had they still counted, this chunk would make
    // 84 and be refused.
    EXPECT_TRUE(cutter.Append(chunk.data(), chunk.size()));
}

TEST(ReplyParser, TheBodyAndItsLengthAreFoundOnceTheHeaderIsIn) {
    struct Case {
        const char* what;
        std::string received;
        std::size_t from;
        bool found;
        std::size_t bodyAt, length;
    };
    const std::string head = "HTTP/1.0 200 OK\r\n";
    const Case cases[] = {
        {"no blank line yet", head + "Content-Length: 12\r\n", 0, false, 0, 0},
        {"a length", head + "Content-Length: 12\r\n\r\nab", 0, true, 39, 12},
        {"any case, spaces around", head + "content-LENGTH:\t 7 \r\n\r\n", 0, true, 40, 7},
        {"no length", head + "Content-Type: text/plain\r\n\r\n", 0, true, 45, 0},
        {"not a number", head + "Content-Length: 12x\r\n\r\n", 0, true, 40, 0},
        {"longer than twelve digits", head + "Content-Length: 1234567890123\r\n\r\n", 0, true, 50, 0},
        {"empty", head + "Content-Length:\r\n\r\n", 0, true, 36, 0},
        {"in the body, not the header", head + "\r\nContent-Length: 5\r\n", 0, true, 19, 0},
        // The blank line straddles the bytes seen before and the new ones.
        {"blank line across two receipts", head + "Content-Length: 3\r\n\r\nxyz", 36, true, 38, 3},
        {"LF-only header", "HTTP/1.0 200 OK\nContent-Length: 12\n\nab", 0, true, 36, 12},
        {"LF header lines, CR LF blank line", head + "Content-Length: 4\n\r\nabcd", 0, true, 37, 4},
        {"LF blank line across two receipts", "HTTP/1.0 200 OK\nContent-Length: 3\n\nxyz", 34, true, 35, 3},
    };
    for (const Case& c : cases) {
        std::size_t bodyAt = 0, length = 0;
        EXPECT_EQ(dm::FindReplyBody(c.received, c.from, bodyAt, length), c.found) << c.what;
        EXPECT_EQ(bodyAt, c.bodyAt) << c.what;
        EXPECT_EQ(length, c.length) << c.what;
    }
}
