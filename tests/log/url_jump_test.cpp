/*
 * Checks how a \URL tag becomes the items of a pop-up menu and which addresses may go to the
 * shell. UrlJump_ParseTag splits the tag into links, and UrlJump_MenuItems turns these into items
 * in reverse order, each with a text to show and an address to open. UrlJump_ShellAddress encodes
 * or refuses an address, and UrlJump_MenuText shortens and escapes a text. The tests share no
 * state and need no fixture.
 */
#include "client/log/url_jump.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/log/log_test_support.h"

namespace {

struct TagCase {
    const char16_t* tag;
    std::vector<std::pair<std::u16string, std::u16string>> links;  // address, item text
};

// With one bracket the tag holds just an address, which is also its text. With more, the first
// bracket is a heading and yields no link, and the rest are read as pairs of address and caption.
// Reading stops at the first incomplete pair and keeps the pairs before it.
TEST(UrlJump, SingleAndListForms) {
    const TagCase cases[] = {
        {u"\\URL[http://a.example/]\\e", {{u"http://a.example/", u"http://a.example/"}}},
        {u"\\URL[http://a.example/]", {{u"http://a.example/", u"http://a.example/"}}},
        {u"\\URL[http://a.example/", {}},
        {u"\\URL[]", {{u"", u""}}},
        {u"\\URL[見出し][http://1/][一][http://2/][二][http://3/][三]\\e",
         {{u"http://1/", u"一"}, {u"http://2/", u"二"}, {u"http://3/", u"三"}}},
        {u"\\URL[x][http://1/][one][http://2/][two", {{u"http://1/", u"one"}}},  // last pair incomplete
        {u"\\URL[x][http://1/][one][http://2/]", {{u"http://1/", u"one"}}},
        {u"\\URL[x][http://1/", {}},
        {u"\\URL[x][http://1/][one] [http://2/][two]", {{u"http://1/", u"one"}}},  // a space ends the pairs
        {u"\\URL[x][http://1/]XYone]", {{u"http://1/", u"Yone"}}},                 // caption two characters on
        {u"\\URL[x][http://1/]]", {{u"http://1/", u"http://1/"}}},                 // an empty caption shows the address
        {u"\\URL[x][a[b][c]", {{u"a[b", u"c"}}},                                   // brackets do not nest
    };
    for (const TagCase& c : cases) {
        const std::vector<UrlLink> links = UrlJump_ParseTag(c.tag);
        // Ends the test on a wrong count, because the loop indexes the expected links with i.
        ASSERT_EQ(links.size(), c.links.size()) << Utf8(c.tag);
        for (std::size_t i = 0; i < links.size(); ++i) {
            EXPECT_EQ(links[i].address, c.links[i].first) << Utf8(c.tag);
            EXPECT_EQ(UrlJump_ItemText(links[i]), c.links[i].second) << Utf8(c.tag);
        }
    }
    EXPECT_TRUE(UrlJump_ParseTag(u"no tag").empty());
}

// A command is 49980 plus the link's place in the tag, so the third link has 49982 although it
// heads the menu. A link that may not be opened keeps its item, disabled, and the numbers of the
// others do not shift.
TEST(UrlJump, PopupListsLinksInReverseWithTheirCommands) {
    const auto items =
        UrlJump_MenuItems(UrlJump_ParseTag(u"\\URL[x][http://1/][一][https://2/][二][file:///c:/x.exe][三]"));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, u"三");
    EXPECT_EQ(items[0].command, 49982u);
    EXPECT_FALSE(items[0].enabled);
    EXPECT_EQ(items[2].text, u"一");
    EXPECT_EQ(items[2].command, 49980u);
    EXPECT_EQ(items[2].address, u"http://1/");
    EXPECT_TRUE(items[2].enabled);
    EXPECT_TRUE(items[1].enabled);
}

TEST(UrlJump, AtMostTenLinks) {
    std::u16string tag = u"\\URL[x]";
    for (int i = 0; i < 15; ++i) tag += u"[http://" + std::u16string(1, char16_t(u'a' + i)) + u"/][c]";
    const auto links = UrlJump_ParseTag(tag);
    ASSERT_EQ(links.size(), kUrlLinkMaxItems);
    EXPECT_EQ(links.back().address, u"http://j/");
    EXPECT_EQ(UrlJump_MenuItems(links).front().command, 49989u);
}

TEST(UrlJump, OnlyWebAddressesAreOpened) {
    const std::pair<const char16_t*, bool> cases[] = {
        {u"http://example.org/", true},
        {u"https://example.org/", true},
        {u"HTTP://example.org/", true},
        {u"Https://x", true},
        {u"http:/x", false},
        {u"file:///c:/windows/notepad.exe", false},
        {u"c:\\windows\\system32\\calc.exe", false},
        {u"\\\\host\\share", false},
        {u"javascript:alert(1)", false},
        {u" http://x", false},
        {u"ftp://x", false},
        {u"", false},
        {u"mailto:a@b", false},
    };
    for (const auto& [address, open] : cases) EXPECT_EQ(UrlJump_IsOpenable(address), open) << Utf8(address);
}

}  // namespace

namespace {

std::u16string Repeat(char16_t c, std::size_t n) { return std::u16string(n, c); }

// What the shell may receive: at most kUrlMaxAddress characters that can never end the
// address on a command line; characters an address may not carry are percent-encoded.
TEST(UrlJump, ShellAddressesAreSafeToHandOver) {
    const std::u16string head = u"http://a.example/";
    // head has 17 characters and x is not encoded, so this address reaches the limit exactly and
    // oneOver passes it by one.
    const std::u16string fits = head + Repeat(u'x', kUrlMaxAddress - head.size());
    const std::u16string oneOver = fits + u"x";
    // No value means that the address is refused. A percent sign stays only before two hex digits:
    // %7e is kept, while %2G becomes %252G. Control characters and single halves of surrogate
    // pairs refuse the whole address instead of being encoded.
    struct Case {
        std::u16string address;
        std::optional<std::u16string> shell;
    } cases[] = {
        {u"http://a.example/?a=1&b=2#top", u"http://a.example/?a=1&b=2#top"},
        {u"https://a.example/a b", u"https://a.example/a%20b"},
        {u"http://a.example/\" --app=evil", u"http://a.example/%22%20--app=evil"},
        {u"http://a.example/<x>\\^`{|}", u"http://a.example/%3Cx%3E%5C%5E%60%7B%7C%7D"},
        {u"http://a.example/100%", u"http://a.example/100%25"},
        {u"http://a.example/%7e%2G", u"http://a.example/%7e%252G"},
        {u"http://a.example/-._~:/?#[]@!$&'()*+,;=", u"http://a.example/-._~:/?#[]@!$&'()*+,;="},
        {u"http://a.example/日本", u"http://a.example/%E6%97%A5%E6%9C%AC"},
        {u"http://a.example/é", u"http://a.example/%C3%A9"},
        {u"http://a.example/\U0001F600", u"http://a.example/%F0%9F%98%80"},
        {u"http://a.example/\tx", std::nullopt},
        {u"http://a.example/\r\nx", std::nullopt},
        {std::u16string(u"http://a.example/\0x", 19), std::nullopt},
        {u"http://a.example/\x7f", std::nullopt},
        {u"http://a.example/\u0085", std::nullopt},
        {u"http://a.example/\xD800x", std::nullopt},
        {u"http://a.example/\xDC00", std::nullopt},
        {u"http://a.example/\xD83D", std::nullopt},
        {u"javascript:alert(1)", std::nullopt},
        {u"file:///c:/windows/notepad.exe", std::nullopt},
        {fits, fits},
        {oneOver, std::nullopt},
        {head + Repeat(u'x', 1000), std::nullopt},
        {head + Repeat(u'x', 2100), std::nullopt},
        {head + Repeat(u'x', 4000), std::nullopt},
        // The encoded form counts: 600 kanji are 5,400 characters once encoded.
        {head + Repeat(u'日', 600), std::nullopt},
        {head + Repeat(u' ', (kUrlMaxAddress - head.size()) / 3),
         head +
             [&] {
                 std::u16string s;
                 // Each space takes three characters once encoded, so the division, rounded down,
                 // gives the most spaces that still fit.
                 for (std::size_t i = 0; i < (kUrlMaxAddress - head.size()) / 3; ++i) s += u"%20";
                 return s;
             }()},
    };
    for (const Case& c : cases) {
        const std::optional<std::u16string> shell = UrlJump_ShellAddress(c.address);
        EXPECT_EQ(shell, c.shell) << Utf8(c.address.substr(0, 60));
        if (!shell) continue;
        EXPECT_LE(shell->size(), kUrlMaxAddress);
        for (char16_t ch : *shell) {
            EXPECT_TRUE(ch > 0x20 && ch < 0x7F && ch != u'"' && ch != u'\\' && ch != u'<' && ch != u'>' && ch != u'|' &&
                        ch != u'^' && ch != u'`')
                << Utf8(c.address.substr(0, 60));
        }
        // Encoding a second time must not turn %20 into %2520.
        EXPECT_EQ(UrlJump_ShellAddress(*shell), shell) << "a safe address stays as it is";
    }
}

// Windows menus take a single & as the mark of an access key, so each one is doubled. Each control
// character becomes one space, so CR LF gives two.
TEST(UrlJump, MenuTextIsReadableAndShowsAmpersands) {
    // The ellipsis takes the last place, so a cut text is kUrlMenuTextMax characters long. Where
    // the cut would split a surrogate pair, the result is one shorter.
    const std::u16string cut = std::u16string(kUrlMenuTextMax - 1, u'a') + u"\u2026";
    struct Case {
        std::u16string text;
        std::u16string menu;
    } cases[] = {
        {u"http://a.example/?a=1&b=2", u"http://a.example/?a=1&&b=2"},
        {u"&&", u"&&&&"},
        {u"見出し\tF1", u"見出し F1"},
        {u"a\r\nb\x7f", u"a  b "},
        {std::u16string(kUrlMenuTextMax, u'a'), std::u16string(kUrlMenuTextMax, u'a')},
        {std::u16string(kUrlMenuTextMax + 1, u'a'), cut},
        {std::u16string(4000, u'a'), cut},
        // Never half a surrogate pair: the pair that would be split goes whole.
        {std::u16string(kUrlMenuTextMax - 2, u'a') + u"\U0001F600" + u"zz",
         std::u16string(kUrlMenuTextMax - 2, u'a') + u"\u2026"},
        // The cut counts the text, not the doubled '&'.
        {std::u16string(kUrlMenuTextMax, u'&'), std::u16string(2 * kUrlMenuTextMax, u'&')},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlJump_MenuText(c.text), c.menu) << Utf8(c.text.substr(0, 60));
}

TEST(UrlJump, PopupOpensTheWholeSafeAddressBehindACutText) {
    // 20 + 700 + 6 = 726 characters, which can still be opened; the last link of the tag has 17 +
    // 1000 = 1017, which cannot.
    const std::u16string longAddress = u"http://a.example/?q=" + Repeat(u'x', 700) + u"&end=1";
    const auto items = UrlJump_MenuItems(UrlJump_ParseTag(u"\\URL[x][" + longAddress + u"][]" +
                                                          u"[http://b.example/a b][caption & more]" +
                                                          u"[http://c.example/" + Repeat(u'y', 1000) + u"][]"));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(items[0].enabled) << "too long once handed over";
    EXPECT_EQ(items[0].text.size(), kUrlMenuTextMax);
    EXPECT_EQ(items[1].text, u"caption && more");
    EXPECT_EQ(items[1].address, u"http://b.example/a%20b");
    EXPECT_TRUE(items[1].enabled);
    EXPECT_TRUE(items[2].enabled);
    // The item carries the address uncut, so choosing it opens the whole address and not the text
    // shown.
    EXPECT_EQ(items[2].address, longAddress);
    EXPECT_EQ(items[2].text, UrlJump_MenuText(longAddress));
}

}  // namespace
