#include "client/log/url_jump.h"

#include <gtest/gtest.h>

#include "tests/log/log_test_support.h"

namespace {

struct TagCase {
    const char16_t* tag;
    std::vector<std::pair<std::u16string, std::u16string>> links;  // address, item text
};

TEST(UrlJump, SingleAndListForms) {
    const TagCase cases[] = {
        {u"\\URL[http://a.example/]\\e", {{u"http://a.example/", u"http://a.example/"}}},
        {u"\\URL[http://a.example/]", {{u"http://a.example/", u"http://a.example/"}}},
        {u"\\URL[http://a.example/", {}},
        {u"\\URL[]", {{u"", u""}}},
        {u"\\URL[見出し][http://1/][一][http://2/][二][http://3/][三]\\e",
         {{u"http://1/", u"一"}, {u"http://2/", u"二"}, {u"http://3/", u"三"}}},
        {u"\\URL[x][http://1/][one][http://2/][two", {{u"http://1/", u"one"}}},   // last pair incomplete
        {u"\\URL[x][http://1/][one][http://2/]", {{u"http://1/", u"one"}}},
        {u"\\URL[x][http://1/", {}},
        {u"\\URL[x][http://1/][one] [http://2/][two]", {{u"http://1/", u"one"}}},  // a space ends the pairs
        {u"\\URL[x][http://1/]XYone]", {{u"http://1/", u"Yone"}}},  // caption two characters on
        {u"\\URL[x][http://1/]]", {{u"http://1/", u"http://1/"}}},  // an empty caption shows the address
        {u"\\URL[x][a[b][c]", {{u"a[b", u"c"}}},                    // brackets do not nest
    };
    for (const TagCase& c : cases) {
        const std::vector<UrlLink> links = UrlJump_ParseTag(c.tag);
        ASSERT_EQ(links.size(), c.links.size()) << Utf8(c.tag);
        for (std::size_t i = 0; i < links.size(); ++i) {
            EXPECT_EQ(links[i].address, c.links[i].first) << Utf8(c.tag);
            EXPECT_EQ(UrlJump_ItemText(links[i]), c.links[i].second) << Utf8(c.tag);
        }
    }
    EXPECT_TRUE(UrlJump_ParseTag(u"no tag").empty());
}

TEST(UrlJump, PopupListsLinksInReverseWithTheirCommands) {
    const auto items = UrlJump_MenuItems(
        UrlJump_ParseTag(u"\\URL[x][http://1/][一][https://2/][二][file:///c:/x.exe][三]"));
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
        {u"http://example.org/", true}, {u"https://example.org/", true},
        {u"HTTP://example.org/", true}, {u"Https://x", true},
        {u"http:/x", false},            {u"file:///c:/windows/notepad.exe", false},
        {u"c:\\windows\\system32\\calc.exe", false}, {u"\\\\host\\share", false},
        {u"javascript:alert(1)", false}, {u" http://x", false},
        {u"ftp://x", false},            {u"", false},
        {u"mailto:a@b", false},
    };
    for (const auto& [address, open] : cases) EXPECT_EQ(UrlJump_IsOpenable(address), open) << Utf8(address);
}

}  // namespace
