/*
 * Compares the bytes that WriteErrorLog and CAPPENDFILE leave on disk with expected text. The
 * error log tests share LogFileFixture and read the whole log back through Log, while the
 * CAPPENDFILE test works in a scratch folder of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/util/append_file.h"
#include "tests/util/log_file_fixture.h"

namespace {

class ErrorLogTest : public LogFileFixture {};

TEST_F(ErrorLogTest, WritesOneLinePerEventWithEightLowerCaseHexDigits) {
    struct Case {
        const char16_t* source;
        unsigned code;
        const char* line;
    } cases[] = {
        {u"CBIC_SLPPCLIENT.RDP_Disconnect(SLPP)", 0x00140110,
         "07/01/15 09:05:03 CBIC_SLPPCLIENT.RDP_Disconnect(SLPP): ErrorCode 0x00140110.\r\n"},
        {u"CBIC_SLPPCLIENT.Connect", 0x194, "07/01/15 09:05:03 CBIC_SLPPCLIENT.Connect: ErrorCode 0x00000194.\r\n"},
        {u"CBIC_KEEPCLIENT.Disconnect", 0x1f4,
         "07/01/15 09:05:03 CBIC_KEEPCLIENT.Disconnect: ErrorCode 0x000001f4.\r\n"},
        {u"X", 0xFFFFFFFFu, "07/01/15 09:05:03 X: ErrorCode 0xffffffff.\r\n"},
        {u"", 0, "07/01/15 09:05:03 : ErrorCode 0x00000000.\r\n"},
    };
    // Grows with each case, so every comparison covers all earlier lines as well as the new one.
    std::string expected;
    for (const Case& c : cases) {
        WriteErrorLog(c.source, c.code);
        expected += c.line;
        EXPECT_EQ(Log(), expected) << "appended, never overwritten";
    }
}

TEST_F(ErrorLogTest, AnOverlongLabelIsCutButTheCodeStays) {
    WriteErrorLog(std::u16string(2000, u'L'), 0xabc);
    std::string log = Log();
    // The line is cut to 511 characters before its line end. The last 25 bytes are the 23 of the
    // code part plus CR and LF, so the cut falls on the label.
    EXPECT_EQ(log.size(), 511u + 2);
    EXPECT_EQ(log.substr(log.size() - 25), ": ErrorCode 0x00000abc.\r\n");
}

TEST_F(ErrorLogTest, AnUnwritableLogIsSilentlySkipped) {
    const std::u16string inTheWay = folder_.MakeFolder(u"Drifmar_log.txt");  // a folder where the file should be
    {
        CINSTALLEDPROMPT prompt;
        WriteErrorLog(u"CBIC_SLPPCLIENT.Connect", 1);
        EXPECT_TRUE(prompt.boxes.empty()) << "a failed log line shows nothing";
    }
    EXPECT_EQ(Log(), "<missing>");
    // The folder has to go before the second write, or the log's name stays taken.
    std::filesystem::remove(std::filesystem::path(inTheWay));
    WriteErrorLog(u"CBIC_SLPPCLIENT.Connect", 2);
    EXPECT_EQ(Log(), "07/01/15 09:05:03 CBIC_SLPPCLIENT.Connect: ErrorCode 0x00000002.\r\n")
        << "the next line is written once the file can be";
}

TEST(AppendFile, AppendsShiftJisTextAndLines) {
    CSCRATCHFOLDER folder;
    CAPPENDFILE file(folder.File(u"Sent_log.txt"));
    file.AppendText(u"さくら");
    // AppendText ends no line, so this continues the first one; U+301C is expected to come out as
    // a question mark in Shift-JIS.
    file.AppendLine(u" \\h\\s[0]\u301C");
    file.AppendLine(u"");
    EXPECT_EQ(FileBytes(folder.File(u"Sent_log.txt")), "\x82\xb3\x82\xad\x82\xe7 \\h\\s[0]?\r\n\r\n");
    PutFileBytes(folder.File(u"old.txt"), "keep\r\n");
    CAPPENDFILE(folder.File(u"old.txt")).AppendLine(u"more");
    EXPECT_EQ(FileBytes(folder.File(u"old.txt")), "keep\r\nmore\r\n");
}

}  // namespace
