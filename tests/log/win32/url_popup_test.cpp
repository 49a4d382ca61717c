// The URL jump popup on the program's popup menu under Wine: the items a tag gives, in their
// order and with their identifiers; a second showing replacing the first; other schemes
// grayed and never handed to the shell; a web address reaching the shell's open verb; the
// popup's place beside the menu bar; only addresses that are safe to hand over offered (at
// most 800 characters, nothing that could end the address on a command line), with texts
// cut to a readable length and '&' shown as itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/ids/resource_ids.h"
#include "client/log/log_entry.h"
#include "client/log/url_jump.h"
#include "client/log/win32/url_popup.h"
#include "common/controls/shell_open.h"
#include "tests/log/win32/panel_fixture.h"
#include "tests/support/gui_support.h"

namespace {

// Takes the shell's place so that nothing is launched: it keeps the addresses in call order, and a
// test can compare both their number and their exact text.
class CRECORDINGOPENER : public IShellOpener {
public:
    std::vector<std::wstring> opened;
    void Open(const std::wstring& address) override { opened.push_back(address); }
};

// One row of the popup as read back from Windows. Equality covers all four fields, so comparing
// two vectors checks order, identifiers, captions and graying at once.
struct Item {
    UINT id;
    std::wstring text;
    bool grayed;
    bool separator;
    bool operator==(const Item& o) const {
        return id == o.id && text == o.text && grayed == o.grayed && separator == o.separator;
    }
};

// Used by gtest when a comparison fails. The caption is left out because a narrow stream has no
// inserter for a wide string.
std::ostream& operator<<(std::ostream& out, const Item& item) {
    return out << item.id << (item.grayed ? " gray" : "") << (item.separator ? " separator" : "");
}

// Works on the real popup menu from the resources. The popup object edits a submenu that the
// loaded menu owns, and the recording opener is installed for the whole program, so both have to
// be undone after each test.
class UrlPopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogList_Clear();
        menus = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDM_POPUPS));
        ASSERT_NE(menus, nullptr);
        popup = std::make_unique<CURLPOPUP>(GetSubMenu(menus, POPUP_URL));
        SetShellOpenerForTests(&opener);
    }
    // The order matters: the popup goes before the menu is destroyed, because its destructor still
    // takes its link items out of that menu.
    void TearDown() override {
        SetShellOpenerForTests(nullptr);
        popup.reset();
        DestroyMenu(menus);
        LogList_Clear();
    }
    // Only the script varies between entries, since the links come from its \URL tag.
    CLOGENTRY* Bottle(const char16_t* script) {
        return LogEntry_New(u"07/03/04 10:00:00", u"テスト", u"さくら", u"0", u"0", script, u"0123456789abcdef",
                            LOGF_PLAYABLE);
    }
    // Reads the menu itself by position, not the popup's own records, so the result is what a user
    // would see from top to bottom.
    std::vector<Item> Items() {
        std::vector<Item> items;
        HMENU menu = GetSubMenu(menus, POPUP_URL);
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            // Zeroed so that a separator reads as empty text, and larger than the longest address
            // used here (just over 4,000 characters), so a caption left uncut would show up in
            // full.
            wchar_t text[8192] = {};
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
            info.dwTypeData = text;
            // GetMenuItemInfoW writes the text's length back into cch, so the structure is built
            // afresh for each item; reusing it would shrink the room for the next caption.
            info.cch = 8192;
            GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
            const bool separator = (info.fType & MFT_SEPARATOR) != 0;
            // A separator is reduced to identifier 0 and not grayed, whatever the menu reports for
            // it, so that it equals the one in Tail().
            items.push_back({separator ? 0 : info.wID, text, !separator && (info.fState & MFS_GRAYED) != 0, separator});
        }
        return items;
    }
    static Item Link(UINT id, const wchar_t* text, bool grayed = false) { return {id, text, grayed, false}; }
    static std::vector<Item> Tail() { return {{0, L"", false, true}, {CMD_CANCEL_POPUP, L"キャンセル", false, false}}; }
    // Takes the expected links from the top down and adds the two fixed rows that stay below them.
    static std::vector<Item> With(std::vector<Item> links) {
        for (const Item& t : Tail()) links.push_back(t);
        return links;
    }

    HMENU menus = nullptr;
    std::unique_ptr<CURLPOPUP> popup;
    CRECORDINGOPENER opener;
};

TEST_F(UrlPopupTest, LinksGoToTheTopInReverseOrderWithIdentifiersFrom49980) {
    EXPECT_EQ(Items(), Tail()) << "the resource's popup holds only the separator and キャンセル";
    CLOGENTRY* three = Bottle(
        u"\\h見て\\URL[リンク][http://a.example/][一つ目][javascript:alert(1)][二つ目][https://c.example/"
        u"x][三つ目]\\e");
    // The count includes links that are shown grayed: the javascript one is among the three and
    // uses up identifier 49981.
    EXPECT_EQ(popup->SetLinks(three), 3);
    EXPECT_EQ(Items(), With({Link(49982, L"三つ目"), Link(49981, L"二つ目", true), Link(49980, L"一つ目")}));
    ASSERT_NE(popup->Address(49980), nullptr);
    EXPECT_EQ(*popup->Address(49980), L"http://a.example/");
    EXPECT_EQ(*popup->Address(49982), L"https://c.example/x");
    EXPECT_EQ(popup->Address(49983), nullptr);

    // A second showing replaces the first one's items.
    CLOGENTRY* single = Bottle(u"\\h\\URL[file:///C:/windows/system32/]\\e");
    // With a single bracket there is no caption. The earlier 49981 and 49982 must disappear along
    // with their addresses.
    EXPECT_EQ(popup->SetLinks(single), 1);
    EXPECT_EQ(Items(), With({Link(49980, L"file:///C:/windows/system32/", true)})) << "the address is the caption";
    EXPECT_EQ(popup->Address(49981), nullptr);

    // No entry, or one without a link: no link items.
    EXPECT_EQ(popup->SetLinks(nullptr), 0);
    EXPECT_EQ(Items(), Tail());
    // The script holds two backslashes before URL, which is an escaped backslash followed by plain
    // text, not a tag.
    EXPECT_EQ(popup->SetLinks(Bottle(u"\\h\\\\URL[http://escaped/]\\e")), 0);
    EXPECT_EQ(Items(), Tail());

    // Ten links at most: 49990 on belongs to the phrase groups.
    std::u16string many = u"\\URL[x]";
    // Builds twelve pairs, c0 to c11. The first ten are kept, so c10 and c11 are dropped.
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        many += u"[http://h/" + std::u16string(n.begin(), n.end()) + u"][c" + std::u16string(n.begin(), n.end()) + u"]";
    }
    EXPECT_EQ(popup->SetLinks(Bottle(many.c_str())), 10);
    const std::vector<Item> items = Items();
    // Ten links, the separator and キャンセル.
    ASSERT_EQ(items.size(), 12u);
    EXPECT_EQ(items[0], Link(49989, L"c9"));
    EXPECT_EQ(items[9], Link(49980, L"c0"));

    popup.reset();
    EXPECT_EQ(Items(), Tail()) << "the popup is left as the resource made it";
    popup = std::make_unique<CURLPOPUP>(GetSubMenu(menus, POPUP_URL));
}

TEST_F(UrlPopupTest, AWebLinkReachesTheShellAndOtherSchemesNever) {
    CCONTROLHOST window;
    // A choice in the menu comes back as a command to this window. The ten link identifiers are
    // passed to OpenLink; others, such as キャンセル, are just recorded.
    window.onCommand = [&](int command) {
        if (command >= CMD_URL_FIRST && command < CMD_URL_FIRST + 10) popup->OpenLink(static_cast<unsigned>(command));
    };
    CLOGENTRY* entry =
        Bottle(u"\\URL[x][http://a.example/][ウェブ][javascript:alert(1)][スクリプト][file:///C:/][ファイル]\\e");
    RECT client{};
    GetWindowRect(window.Handle(), &client);
    // A made-up bar, 100 by 26 pixels in the window's lower left corner, in screen coordinates.
    // Its right and top edges are what the placement is checked against.
    const RECT menuBar{client.left, client.bottom - 26, client.left + 100, client.bottom};
    RECT placed{};
    bool grayedGaveNothing = false;
    // The top item is the file link (grayed), then the script link (grayed), then the web link.
    AfterDelay(300, [&] {
        HWND menu = OpenPopupMenuWindow();
        if (!menu) return;
        GetWindowRect(menu, &placed);
        SaveScreenPng(ScreenshotFolder() + L"url_popup.png", RECT{0, 0, 360, 340});
        RECT item{};
        GetMenuItemRect(nullptr, GetSubMenu(menus, POPUP_URL), 0, &item);
        ClickAt(POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2});  // a grayed item: nothing
        // Gives the click time to be handled; checking at once would find the menu open whether or
        // not the click closed it.
        PumpFor(200);
        grayedGaveNothing = OpenPopupMenuWindow() != nullptr;
        GetMenuItemRect(nullptr, GetSubMenu(menus, POPUP_URL), 2, &item);
        ClickAt(POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2});
    });
    popup->ShowLinks(entry, window.Handle(), menuBar);
    // The command may be handled only after ShowLinks has returned, so messages are pumped until
    // the address arrives or two seconds pass.
    PumpUntil([&] { return !opener.opened.empty(); }, 2000);
    EXPECT_EQ(opener.opened, (std::vector<std::wstring>{L"http://a.example/"}));
    EXPECT_TRUE(grayedGaveNothing) << "a grayed item neither closes the popup nor sends a command";
    EXPECT_EQ(window.commands, (std::vector<int>{CMD_URL_FIRST}));
    EXPECT_EQ(placed.left, menuBar.right) << "its left edge at the menu bar's right end";
    EXPECT_EQ(placed.bottom, menuBar.top + 1) << "its bottom one pixel below the bar's top";

    // Commands that come without the menu are checked too.
    EXPECT_FALSE(popup->OpenLink(CMD_URL_FIRST + 1));
    // Offsets 1 and 2 are the script and file links, which exist but are refused; offset 3 belongs
    // to no link in this entry.
    EXPECT_FALSE(popup->OpenLink(CMD_URL_FIRST + 2));
    EXPECT_FALSE(popup->OpenLink(CMD_URL_FIRST + 3));
    EXPECT_TRUE(popup->OpenLink(CMD_URL_FIRST));
    // One opening came from the menu and one from the direct call; the three refused calls added
    // none.
    EXPECT_EQ(opener.opened.size(), 2u);

    // Choosing "キャンセル", the last item, opens nothing. It is clicked: under a window manager
    // the keyboard may stay with the window that had it before the popup.
    opener.opened.clear();
    WhenPopupOpens([&] {
        if (!OpenPopupMenuWindow()) return;
        HMENU links = GetSubMenu(menus, POPUP_URL);
        RECT item{};
        GetMenuItemRect(nullptr, links, static_cast<UINT>(GetMenuItemCount(links) - 1), &item);
        ClickAt(POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2});
    });
    popup->ShowLinks(entry, window.Handle(), menuBar);
    // There is no event to wait for when nothing should happen, so a fixed time is allowed for a
    // wrong opening to show itself.
    PumpFor(200);
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_EQ(window.commands.back(), CMD_CANCEL_POPUP);
}

// Copies unit by unit. wchar_t has 16 bits on Windows, so surrogate pairs pass through unchanged.
std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// One link per bottle: whether it is offered, what its item shows and what the shell gets.
TEST_F(UrlPopupTest, OnlyAddressesSafeToHandOverAreOffered) {
    const std::u16string head = u"http://a.example/";
    // Exactly as long as the limit allows: with 800, the 17 characters of head are followed by 783
    // x's.
    const std::u16string fits = head + std::u16string(kUrlMaxAddress - head.size(), u'x');
    // A cut caption is 47 characters and an ellipsis, 48 in total; here that is head and 30 x's.
    const std::wstring cutFits = Wide(fits.substr(0, 47)) + L"\u2026";
    struct Case {
        std::u16string address;
        std::wstring text;    // as the menu item holds it ("&&" shows one '&')
        std::wstring opened;  // empty: grayed, never handed to the shell
    } cases[] = {
        {u"http://a.example/?a=1&b=2", L"http://a.example/?a=1&&b=2", L"http://a.example/?a=1&b=2"},
        {u"http://a.example/a b\"c", L"http://a.example/a b\"c", L"http://a.example/a%20b%22c"},
        {u"http://a.example/\" --new-window file:///c:/", L"http://a.example/\" --new-window file:///c:/",
         L"http://a.example/%22%20--new-window%20file:///c:/"},
        {u"http://a.example/日本語", L"http://a.example/日本語", L"http://a.example/%E6%97%A5%E6%9C%AC%E8%AA%9E"},
        {u"http://a.example/\tx", L"http://a.example/ x", L""},
        {u"http://a.example/\x01x", L"http://a.example/ x", L""},
        {fits, cutFits, Wide(fits)},
        {fits + u"x", cutFits, L""},
        {head + std::u16string(1000, u'x'), cutFits, L""},
        {head + std::u16string(2100, u'x'), cutFits, L""},
        {head + std::u16string(4000, u'x'), cutFits, L""},
    };
    for (const Case& c : cases) {
        // Narrowing garbles characters outside ASCII, which is harmless in a label for failure
        // messages. The minimum keeps short addresses from being read past their end.
        SCOPED_TRACE(std::string(c.address.begin(), c.address.begin() + std::min<std::size_t>(c.address.size(), 40)));
        opener.opened.clear();
        ASSERT_EQ(popup->SetLinks(Bottle((u"\\h\\URL[" + c.address + u"]\\e").c_str())), 1);
        EXPECT_EQ(Items(), With({Link(49980, c.text.c_str(), c.opened.empty())}));
        // OpenLink has to agree with the graying: a link shown gray is also refused when its
        // command comes directly.
        EXPECT_EQ(popup->OpenLink(49980), !c.opened.empty());
        if (c.opened.empty()) {
            EXPECT_TRUE(opener.opened.empty());
        } else {
            EXPECT_EQ(opener.opened, (std::vector<std::wstring>{c.opened}));
        }
    }
}

// Calls OpenWithShell directly, without the popup's own check, to show that it enforces a limit of
// its own.
TEST_F(UrlPopupTest, TheShellNeverGetsAnOverlongAddress) {
    EXPECT_FALSE(OpenWithShell(L"http://a.example/" + std::wstring(4000, L'x')));
    EXPECT_FALSE(OpenWithShell(L"http://a.example/" + std::wstring(2100, L'x')));
    EXPECT_FALSE(OpenWithShell(L"http://a.example/" + std::wstring(1000, L'x')));
    EXPECT_TRUE(opener.opened.empty());
    // 17 is the length of the literal before it, so the address has exactly kShellMaxAddress
    // characters. Changing the literal means changing the number.
    const std::wstring fits = L"http://a.example/" + std::wstring(kShellMaxAddress - 17, L'x');
    EXPECT_TRUE(OpenWithShell(fits));
    EXPECT_EQ(opener.opened, (std::vector<std::wstring>{fits}));
}

// Through the real popup: a long link shows cut and opens whole, '&' shows as itself.
TEST_F(UrlPopupTest, ALongLinkChosenFromThePopupOpensWhole) {
    CCONTROLHOST window;
    window.onCommand = [&](int command) {
        if (command >= CMD_URL_FIRST && command < CMD_URL_FIRST + 10) popup->OpenLink(static_cast<unsigned>(command));
    };
    // 29 + 700 + 7 = 736 characters: far too long for a caption but short enough to be opened.
    const std::u16string longAddress = u"http://search.example/find?q=" + std::u16string(700, u'w') + u"&page=2";
    const std::u16string tooLong = u"http://search.example/" + std::u16string(4000, u'z');
    // The last two links have empty captions, so their addresses serve as captions and are cut.
    CLOGENTRY* entry = Bottle(
        (u"\\h\\URL[x][http://a.example/?a=1&b=2][a=1&b=2 の検索][" + longAddress + u"][][" + tooLong + u"][]\\e")
            .c_str());
    RECT client{};
    GetWindowRect(window.Handle(), &client);
    const RECT menuBar{client.left, client.bottom - 26, client.left + 100, client.bottom};
    bool opened = false;
    // Top first: the 4,000-character link (grayed), the long one, the '&' one.
    AfterDelay(300, [&] {
        HWND menu = OpenPopupMenuWindow();
        if (!menu) return;
        // Lets the failure message tell a popup that never opened from a choice that had no
        // effect.
        opened = true;
        RECT placed{};
        GetWindowRect(menu, &placed);
        SaveScreenPng(ScreenshotFolder() + L"url_popup_long_link.png",
                      RECT{placed.left - 20, placed.top - 20, placed.right + 20, placed.bottom + 20});
        RECT item{};
        // Position 1 is the middle of three links, which is also the second in the tag, hence
        // CMD_URL_FIRST + 1 below.
        GetMenuItemRect(nullptr, GetSubMenu(menus, POPUP_URL), 1, &item);
        ClickAt(POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2});
    });
    popup->ShowLinks(entry, window.Handle(), menuBar);
    ASSERT_TRUE(PumpUntil([&] { return !opener.opened.empty(); }, 2000))
        << "choosing the long link opened nothing" << (opened ? "" : " (the popup never opened)");
    EXPECT_EQ(opener.opened, (std::vector<std::wstring>{Wide(longAddress)}));
    EXPECT_EQ(window.commands, (std::vector<int>{CMD_URL_FIRST + 1}));
    const std::vector<Item> items = Items();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_TRUE(items[0].grayed);
    // The address's '&' lies beyond the first 47 characters, so no doubled '&' appears in this
    // caption.
    EXPECT_EQ(items[1].text, Wide(longAddress.substr(0, 47)) + L"\u2026");
    EXPECT_EQ(items[2].text, L"a=1&&b=2 の検索");
}

}  // namespace
