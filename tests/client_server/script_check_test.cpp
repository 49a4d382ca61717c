// Script screening on a fake edit control.
#include <gtest/gtest.h>

#include "client/server/script_check.h"
#include "tests/client_server/test_support.h"

using namespace testing_cs;

namespace {

// Stands in for the edit control with plain fields a test can set and read directly. SetText also
// clears the selection, so code that rewrites the text has to put the selection back itself.
struct FakeEdit : dm::IScriptEdit {
    std::u16string text;
    int selStart = 0, selEnd = 0, writes = 0;
    std::u16string GetText() override { return text; }
    void SetText(const std::u16string& t) override {
        text = t;
        ++writes;
        selStart = selEnd = 0;  // as the control does on WM_SETTEXT
    }
    void GetSelection(int& s, int& e) override { s = selStart, e = selEnd; }
    void SetSelection(int s, int e) override { selStart = s, selEnd = e; }
};

class ScriptCheck : public ::testing::Test {
protected:
    void SetUp() override { dm::SetPrompt(&prompt); }
    void TearDown() override { dm::SetPrompt(nullptr); }
    // Puts the text in the field directly instead of through SetText, so that writes counts just
    // the rewrites made by CheckScriptText. The fixture's own address serves as the owner
    // argument.
    int Check(const std::u16string& text, std::u16string* out) {
        edit.text = text;
        edit.writes = 0;
        return CheckScriptText(edit, this, out);
    }
    FakePrompt prompt;
    FakeEdit edit;
};

}  // namespace

TEST_F(ScriptCheck, NormalisesAndReturnsTheScript) {
    struct Case {
        // shown is what the edit must hold afterwards and script is what goes to the caller. They
        // differ where line breaks or tabs stay visible but are not sent: a CR LF b is shown with
        // its break and returned as ab\e.
        std::u16string in, shown, script;
        int writes;
    } cases[] = {
        {u"\\h\\s[0]hello", u"\\h\\s[0]hello\\e", u"\\h\\s[0]hello\\e", 1},
        {u"\\h\\s[0]hello\\e", u"\\h\\s[0]hello\\e", u"\\h\\s[0]hello\\e", 0},
        {u"\u00a5hx", u"\\hx\\e", u"\\hx\\e", 1},
        {u"a\r\nb", u"a\r\nb\\e", u"ab\\e", 1},
        {u"a\r\n\r\n", u"a\\e", u"a\\e", 1},
        {u"x\\", u"x\\\\e", u"x\\\\e", 1},
        {u"a\\eb", u"ab\\e", u"ab\\e", 1},
        {u"a\\e\\e", u"a\\e", u"a\\e", 1},
        {u"\tx\ty", u"\tx\ty\\e", u"xy\\e", 1},
        // A lone CR is taken out alone: it must not take the backslash of \e with it.
        {u"a\r", u"a\r\\e", u"a\\e", 1},
        // A script pasted with bare LF line ends goes out without them, as with CR LF.
        {u"\\h\\s[0]a\nb\n\nc", u"\\h\\s[0]a\nb\n\nc\\e", u"\\h\\s[0]abc\\e", 1},
        {u"a\n", u"a\n\\e", u"a\\e", 1},
        {u"\\_s\\_q\\%\\c\\0\\1\\t\\u\\n\\n[half]\\s5\\s[-1]\\s[ +20]\\w9\\\\\u3042", u"", u"", 1},
        // An escaped backslash followed by e is text: the closing \e is still added.
        {u"ab\\\\e", u"ab\\\\e\\e", u"ab\\\\e\\e", 1},
    };
    for (const Case& c : cases) {
        std::u16string out;
        ASSERT_EQ(0, Check(c.in, &out)) << std::string(c.in.begin(), c.in.end());
        // An empty expectation stands for the input with \e added, which spares the long row of
        // permitted tags from being written three times.
        std::u16string shown = c.shown.empty() ? c.in + u"\\e" : c.shown;
        std::u16string script = c.script.empty() ? c.in + u"\\e" : c.script;
        EXPECT_EQ(shown, edit.text) << std::string(c.in.begin(), c.in.end());
        EXPECT_EQ(script, out) << std::string(c.in.begin(), c.in.end());
        EXPECT_EQ(c.writes, edit.writes) << std::string(c.in.begin(), c.in.end());
    }
    // The boxes are not cleared between rows, so this one check covers the whole table.
    EXPECT_TRUE(prompt.boxes.empty());
}

TEST_F(ScriptCheck, KeepsTheSelectionWhenRewriting) {
    // The text lacks its closing \e, so a rewrite is needed, and SetText then resets the selection
    // to 0, 0. Finding 1 and 2 again shows that the range was saved before the write and restored
    // after it.
    edit.text = u"abc";
    edit.selStart = 1;
    edit.selEnd = 2;
    std::u16string out;
    ASSERT_EQ(0, CheckScriptText(edit, this, &out));
    EXPECT_EQ(1, edit.selStart);
    EXPECT_EQ(2, edit.selEnd);
}

TEST_F(ScriptCheck, ForbiddenTagsAreSelectedAndReported) {
    struct Case {
        // The range is half-open and spans tag and argument: in ab\w[5] it runs from 2 to 7.
        // Positions count in the text with its closing \e added, so an unclosed \h\s[3, six units
        // long, is marked up to 8.
        std::u16string in;
        int selStart, selEnd;
    } cases[] = {
        {u"\\_w[5]", 0, 6},  {u"ab\\w[5]", 2, 7},   {u"\\n[full]", 0, 8}, {u"\\s[a]", 0, 5},
        {u"\\sa", 0, 3},     {u"x\\j[abc]y", 1, 8}, {u"\\[", 0, 2},       {u"\\h\\s[3", 2, 8},
        {u"\\\u3042", 0, 2}, {u"\\ ", 0, 2},        {u"\\s[1x]", 0, 6},   {u"\\w", 0, 3},
    };
    for (const Case& c : cases) {
        // A marker value shows that a refused script leaves the caller's string alone.
        std::u16string out = u"untouched";
        prompt.boxes.clear();
        EXPECT_EQ(3, Check(c.in, &out)) << std::string(c.in.begin(), c.in.end());
        EXPECT_EQ(c.selStart, edit.selStart) << std::string(c.in.begin(), c.in.end());
        EXPECT_EQ(c.selEnd, edit.selEnd) << std::string(c.in.begin(), c.in.end());
        EXPECT_EQ(u"untouched", out);
        ASSERT_EQ(1u, prompt.boxes.size());
        EXPECT_EQ(u"使用禁止のタグを検出しました．", prompt.boxes[0].first);
        EXPECT_EQ(u"ドリフマ", prompt.boxes[0].second);
    }
}

TEST_F(ScriptCheck, EmptyEditAndMissingOut) {
    std::u16string out;
    // The edit holds text here, so code 1 can come only from the missing output pointer; code 2 is
    // for the empty edit.
    EXPECT_EQ(1, Check(u"x", nullptr));
    EXPECT_EQ(2, Check(u"", &out));
}

TEST(ScriptTokens, Kinds) {
    struct Case {
        std::u16string text;
        int kind;
        // length leaves the bracketed or digit argument out: \h[x]y gives 2 and 3, and a caller
        // must add both to step past the tag. \s9 takes the digit as its argument, \_s9 does not.
        std::size_t length, argument;
        std::u16string tag;
    } cases[] = {
        {u"abc\\h", TK_TEXT, 3, 0, u""},   {u"\u3042\u3044a", TK_WIDE, 2, 0, u""}, {u"\\h[x]y", TK_TAG, 2, 3, u"\\h"},
        {u"\\_q", TK_TAG, 3, 0, u"\\_q"},  {u"\\s", TK_BADTAG, 2, 0, u"\\s"},      {u"\\s9", TK_TAG, 2, 1, u"\\s"},
        {u"\\_s9", TK_TAG, 3, 0, u"\\_s"}, {u"\\", TK_BADTAG, 1, 0, u"\\"},        {u"\\_", TK_BADTAG, 2, 0, u"\\_"},
        {u"\\,", TK_BADTAG, 2, 0, u"\\,"}, {u"\\\\e", TK_TAG, 2, 0, u"\\\\"},      {u"\\e[x", TK_BADTAG, 2, 2, u"\\e"},
    };
    for (const Case& c : cases) {
        SCRIPTTOKEN t = Script_NextToken(c.text);
        EXPECT_EQ(c.kind, t.kind) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(c.length, t.length) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(c.argument, t.argumentLength) << std::string(c.text.begin(), c.text.end());
        // The kinds are tested as bits, and the tag is compared only for the two kinds that carry
        // one.
        if (c.kind & (TK_TAG | TK_BADTAG)) {
            EXPECT_EQ(c.tag, t.tag);
        }
    }
}
