// The program's warning boxes as the prompt seam receives them: the text of the failure box to
// the character, the caption and the style of both kinds.
#include <gtest/gtest.h>

#include <string>

#include "client/boxes/failure_box.h"
#include "tests/util/recording_prompt.h"

namespace {

TEST(FailureBox, TextIsWhatFailedAndTheCodeInEightHexDigits) {
    struct Case {
        const char16_t* what;
        unsigned code;
        const char16_t* text;
    };
    const Case cases[] = {
        {u"送信に失敗しました。", 0x00140110u, u"送信に失敗しました。\r\nCode: 0x00140110"},
        {u"投票に失敗しました。", 1u, u"投票に失敗しました。\r\nCode: 0x00000001"},
        {u"XML読込に失敗しました。", 0xabcdefu, u"XML読込に失敗しました。\r\nCode: 0x00ABCDEF"},
        {u"ログダウンロードに失敗しました。", 0u, u"ログダウンロードに失敗しました。\r\nCode: 0x00000000"},
        // A negative result of an int reads as its 32 bits.
        {u"XML保存に失敗しました。", static_cast<unsigned>(-2), u"XML保存に失敗しました。\r\nCode: 0xFFFFFFFE"},
        // What failed is taken as text, never as a format.
        {u"100% %s %08X", 7u, u"100% %s %08X\r\nCode: 0x00000007"},
    };
    for (const Case& c : cases) {
        CINSTALLEDPROMPT prompt;
        prompt.answer = dm::kIdCancel;
        int owner = 0;
        EXPECT_EQ(ShowFailureBox(&owner, c.what, c.code), dm::kIdCancel);
        ASSERT_EQ(prompt.boxes.size(), 1u);
        EXPECT_EQ(prompt.boxes[0].text, c.text);
        EXPECT_EQ(prompt.boxes[0].caption, u"ドリフマ");
        EXPECT_EQ(prompt.boxes[0].style, dm::kMbIconWarning);
        EXPECT_EQ(prompt.boxes[0].owner, &owner);
    }
}

TEST(ProgramWarning, FormatsTheTextUnderTheProgramsCaption) {
    CINSTALLEDPROMPT prompt;
    EXPECT_EQ(
        ShowProgramWarning(nullptr, u"以下の定型句ファイルの読み込みに失敗しました。\r\n\r\n%s", u"C:\\Consts\\a.txt"),
        dm::kIdOk);
    EXPECT_EQ(
        ShowProgramWarning(nullptr, u"サーバー(PORT %u)から切断されました\r\n\r\nErrorCode: 0x%08X", 9871u, 0x140110u),
        dm::kIdOk);
    ASSERT_EQ(prompt.boxes.size(), 2u);
    EXPECT_EQ(prompt.boxes[0].text, u"以下の定型句ファイルの読み込みに失敗しました。\r\n\r\nC:\\Consts\\a.txt");
    EXPECT_EQ(prompt.boxes[1].text, u"サーバー(PORT 9871)から切断されました\r\n\r\nErrorCode: 0x00140110");
    for (const auto& box : prompt.boxes) {
        EXPECT_EQ(box.caption, u"ドリフマ");
        EXPECT_EQ(box.style, dm::kMbIconWarning);
        EXPECT_EQ(box.owner, nullptr);
    }
}

}  // namespace
