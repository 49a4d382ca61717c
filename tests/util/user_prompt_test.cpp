/*
 * Checks the printf-like formatter for UTF-16 text, and that a warning formats its message and
 * passes it to the installed prompt, which here records the box and returns a preset answer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/util/user_prompt.h"
#include "tests/util/recording_prompt.h"

namespace {

TEST(FormatText, FormatsLikeTheWindowsRoutine) {
    const char16_t* name = u"ニュース";
    EXPECT_EQ(dm::FormatText(u"送信に失敗しました。\r\nCode: 0x%08X", 0x1f4u),
              u"送信に失敗しました。\r\nCode: 0x000001F4");
    EXPECT_EQ(dm::FormatText(u"%08x|%x|%X", 0x194u, 0xabcdu, 0xabcdu), u"00000194|abcd|ABCD");
    EXPECT_EQ(dm::FormatText(u"%d %i %u", -42, 7, 4294967295u), u"-42 7 4294967295");
    // The width counts the minus sign: -42 padded with zeros to five places is -0042.
    EXPECT_EQ(dm::FormatText(u"[%5d][%-5d][%05d]", -42, 42, -42), u"[  -42][42   ][-0042]");
    EXPECT_EQ(dm::FormatText(u"[%s][%8s][%-6s][%.2s]", name, u"ab", u"ab", name),
              u"[ニュース][      ab][ab    ][ニュ]");
    EXPECT_EQ(dm::FormatText(u"%c%c", u'あ', u'z'), u"あz");
    EXPECT_EQ(dm::FormatText(u"%ld %lu %lx %hd", 5, 6u, 255u, 7), u"5 6 ff 7");
    // An unknown conversion loses its percent sign and keeps its letter.
    EXPECT_EQ(dm::FormatText(u"100%% %q"), u"100% q");
    EXPECT_EQ(dm::FormatText(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
    EXPECT_EQ(dm::FormatText(u"%d", -2147483647 - 1), u"-2147483648");
    EXPECT_EQ(dm::FormatText(u"%"), u"");
}

TEST(FormatText, CutsAt4095Characters) {
    std::u16string big(5000, u'x');
    EXPECT_EQ(dm::FormatText(u"%s", big.c_str()).size(), 4095u);
    // The limit covers padding as well: this field alone would be 9999 characters wide.
    EXPECT_EQ(dm::FormatText(u"ab%9999d", 1).size(), 4095u);
    std::u16string exact(4095, u'y');
    EXPECT_EQ(dm::FormatText(exact.c_str()), exact);
}

TEST(ShowWarning, GoesThroughThePromptWithTheWarningStyle) {
    dm::IUserPrompt* const standard = &dm::Prompt();
    CRECORDINGPROMPT prompt;
    prompt.answer = dm::kIdCancel;
    dm::SetPrompt(&prompt);
    int owner = 0;
    int answer = ShowWarning(&owner, u"ドリフマ", u"送信に失敗しました。\r\nCode: 0x%08X", 0x00140110u);
    // The prompt is a local object, so the default goes back in before it is destroyed. Doing this
    // ahead of the ASSERT keeps that true when the test returns early.
    dm::SetPrompt(nullptr);
    EXPECT_EQ(answer, dm::kIdCancel);
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(prompt.boxes[0].owner, &owner);
    EXPECT_EQ(prompt.boxes[0].caption, u"ドリフマ");
    EXPECT_EQ(prompt.boxes[0].text, u"送信に失敗しました。\r\nCode: 0x00140110");
    EXPECT_EQ(prompt.boxes[0].style, dm::kMbIconWarning);
    EXPECT_EQ(&dm::Prompt(), standard) << "the default prompt is back";
}

}  // namespace
