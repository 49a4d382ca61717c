// The report of a failure the program did not expect: its line in Drifmar_log.txt (the
// procedure, the exception's text made printable and bounded, the code) and the failure box;
// a failure while that box is open (its loop runs the program's messages) writes its line only.
#include <gtest/gtest.h>

#include <string>

#include "client/boxes/unexpected_failure.h"
#include "tests/util/log_file_fixture.h"

namespace {

class UnexpectedFailureTest : public LogFileFixture {};

TEST_F(UnexpectedFailureTest, WritesTheLineAndShowsTheFailureBox) {
    struct Case {
        const char16_t* where;
        unsigned code;
        const char* what;
        std::string line;
    };
    const std::string longText(500, 'w');
    const Case cases[] = {
        {u"CMAINWINDOW.WindowProc", 0x111, "std::bad_alloc",
         "07/01/15 09:05:03 CMAINWINDOW.WindowProc(std::bad_alloc): ErrorCode 0x00000111.\r\n"},
        // Line ends, control characters and bytes beyond ASCII do not reach the file as they are.
        {u"DrifmarMain", 1, "bad\r\nline\t\xE3\x81\x82",
         "07/01/15 09:05:03 DrifmarMain(bad??line???"
         "?): ErrorCode 0x00000001.\r\n"},
        {u"CEDIT.Proc", 0x201, longText.c_str(),
         "07/01/15 09:05:03 CEDIT.Proc(" + std::string(kUnexpectedWhatChars, 'w') + "): ErrorCode 0x00000201.\r\n"},
        {u"CDIALOG.DialogProc", 0x110, nullptr, "07/01/15 09:05:03 CDIALOG.DialogProc(): ErrorCode 0x00000110.\r\n"},
    };
    std::string expected;
    for (const Case& c : cases) {
        CINSTALLEDPROMPT prompt;
        int owner = 0;
        ReportUnexpectedFailure(&owner, c.where, c.code, c.what);
        expected += c.line;
        EXPECT_EQ(Log(), expected);
        ASSERT_EQ(prompt.boxes.size(), 1u);
        char16_t code[9];
        for (int i = 0; i < 8; ++i) code[i] = u"0123456789ABCDEF"[(c.code >> (28 - 4 * i)) & 0xF];
        code[8] = u'\0';
        EXPECT_EQ(prompt.boxes[0].text, std::u16string(kUnexpectedFailureText) + u"\r\nCode: 0x" + code);
        EXPECT_EQ(prompt.boxes[0].caption, u"ドリフマ");
        EXPECT_EQ(prompt.boxes[0].style, dm::kMbIconWarning);
        EXPECT_EQ(prompt.boxes[0].owner, &owner);
    }
}

// A prompt whose box, while open, meets the next failure (a handler that throws at every paint).
class CFAILINGAGAINPROMPT : public CRECORDINGPROMPT {
public:
    int MessageBox(void* owner, const std::u16string& text, const std::u16string& caption, unsigned style) override {
        CRECORDINGPROMPT::MessageBox(owner, text, caption, style);
        if (boxes.size() == 1) ReportUnexpectedFailure(owner, u"CLOGPANEL.Proc", 0xF, "again");
        return answer;
    }
};

TEST_F(UnexpectedFailureTest, AFailureWhileItsBoxIsOpenWritesItsLineOnly) {
    CFAILINGAGAINPROMPT prompt;
    dm::SetPrompt(&prompt);
    ReportUnexpectedFailure(nullptr, u"CLOGPANEL.Proc", 0xF, "first");
    ReportUnexpectedFailure(nullptr, u"CLOGPANEL.Proc", 0xF, "after");  // the box is closed again
    dm::SetPrompt(nullptr);
    EXPECT_EQ(Log(),
              "07/01/15 09:05:03 CLOGPANEL.Proc(first): ErrorCode 0x0000000f.\r\n"
              "07/01/15 09:05:03 CLOGPANEL.Proc(again): ErrorCode 0x0000000f.\r\n"
              "07/01/15 09:05:03 CLOGPANEL.Proc(after): ErrorCode 0x0000000f.\r\n");
    EXPECT_EQ(prompt.boxes.size(), 2u) << "no box on a box; the next failure after it has its own";
}

}  // namespace
