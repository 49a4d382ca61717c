// The characters of a script that Shift-JIS cannot carry, as the send flow names them: the
// same with iconv natively and with code page 932 under Wine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/unsendable_text.h"

namespace {

TEST(UnsendableText, NamesEachCharacterTheConversionWouldTurnIntoAQuestionMark) {
    struct Case {
        std::u16string text;
        std::vector<char32_t> found;
    };
    const std::vector<Case> cases = {
        {u"\\h\\s[0]こんにちは、世界。ｶﾀｶﾅ①\\e", {}},
        {u"\\h何？ え? ~\\e", {}},  // a "?" of the user's own is no loss
        {u"\\hcafé\\e", {U'é'}},
        {u"\\h😀と😀\\e", {U'😀'}},                                             // a pair is one character, named once
        {u"\\h" + std::u16string(1, char16_t(0xD83D)) + u"x\\e", {0xD83D}},  // a lone surrogate
        {u"\\h〜と～\\e", {U'〜'}},                                          // U+301C has no bytes; U+FF5E has
        {u"\\hé😀é€ñ\\e", {U'é', U'😀', U'€', U'ñ'}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnsendableCharacters(c.text), c.found) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(UnsendableText, TheBoxNamesTheCharactersWithTheirCodesAndOffersTheWayBack) {
    const std::u16string text = UnsendableWarning({U'é', U'😀', 0xD83D});
    EXPECT_EQ(text,
              u"次の文字はボトルで送れません。\r\n　é (U+00E9)\r\n　😀 (U+1F600)\r\n　(U+D83D)"
              u"\r\n\r\nこのまま送信すると「?」に置き換わります。\r\n置き換えて送信しますか？\r\n"
              u"（「いいえ」で本文に戻ります）");
    std::vector<char32_t> many;
    for (char32_t c = 0x100; c < 0x100 + kUnsendableShown + 3; ++c) many.push_back(c);
    const std::u16string cut = UnsendableWarning(many);
    EXPECT_NE(cut.find(u"　ほか 3 文字"), std::u16string::npos);
    EXPECT_EQ(cut.find(u"(U+010A)"), std::u16string::npos) << "the eleventh is not named";
}

TEST(UnsendableText, TheFirstOfThemInTheBoxText) {
    EXPECT_EQ(FirstUnsendable(u"ab😀cé", {U'é', U'😀'}), std::make_pair(2, 2));
    EXPECT_EQ(FirstUnsendable(u"abcé", {U'é'}), std::make_pair(3, 1));
    EXPECT_EQ(FirstUnsendable(u"abc", {U'é'}), std::make_pair(-1, 0));
}

}  // namespace
