// Native build only: with nobody to answer, a box prints its text and answers OK.
#include <gtest/gtest.h>

#include "common/util/user_prompt.h"

namespace {

TEST(DefaultPromptPosix, PrintsTheTextAndAnswersOk) {
    testing::internal::CaptureStderr();
    int answer = dm::Prompt().MessageBox(nullptr, u"送信に失敗しました。\\h", u"ドリフマ", dm::kMbOkCancel);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, dm::kIdOk);
    EXPECT_EQ(printed, "ドリフマ: 送信に失敗しました。\\h\n");
}

}  // namespace
