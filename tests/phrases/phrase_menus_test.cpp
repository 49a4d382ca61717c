// The template phrases with real menus, accelerator tables and an EDIT control under Wine:
// the group popups and the phrase menu read back, the phrase popup and the six buttons,
// shortcuts on real key messages, insertion into the send box, and a group popup opened
// and ended by the test.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/app/phrases/phrase_book.h"
#include "client/app/phrases/win32/phrase_insert.h"
#include "client/app/phrases/win32/phrase_menus.h"
#include "client/app/phrases/win32/phrase_popup.h"
#include "common/util/wide_text.h"
#include "tests/phrases/phrase_test_support.h"
#include "tests/phrases/win32_phrase_support.h"
#include "tests/util/recording_prompt.h"
#include "tests/util/scratch_folder.h"

namespace {

// Reads by position, not by command. The zeroed buffer makes a failed call give an empty text, and
// a label longer than 255 characters is cut.
std::wstring ItemText(HMENU menu, int position) {
    wchar_t text[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), text, 256, MF_BYPOSITION);
    return text;
}

// The application value stored with the item. A failed call leaves the structure zeroed, so the
// result is 0 and the caller's null check catches it.
ULONG_PTR ItemData(HMENU menu, int position) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_DATA;
    GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &item);
    return item.dwItemData;
}

// Keeps the latest state of each of the six buttons, so a later rebuild overwrites what an earlier
// one set, and counts the calls to show how many were made.
class CBUTTONLOG : public IPhraseButtons {
public:
    void SetGroupButton(int position, bool enabled, const std::u16string& toolTip) override {
        if (position >= 0 && position < 6) {
            this->enabled[position] = enabled;
            toolTips[position] = toolTip;
        }
        // Counted even when the position is out of range: a seventh button would leave the arrays
        // untouched but show up in the total.
        ++calls;
    }
    bool enabled[6] = {};
    std::u16string toolTips[6];
    int calls = 0;
};

// Loaded groups, their menus and the thread's keyboard state live outside the fixture, so TearDown
// clears them for the next test. It runs before the members are destroyed, while the test window
// still exists.
class PhraseMenus : public testing::Test {
protected:
    void TearDown() override {
        FreePhraseMenus();
        HoldModifiers(false, false, false);
    }
    // Writes the files into Consts\ and loads it; Wine's directory search gives names in order.
    int Load(std::initializer_list<std::pair<const char16_t*, std::string>> files) {
        // The trailing backslash matters: file names are appended directly to this text, here and
        // in the tests.
        consts = folder.MakeFolder(u"Consts") + u"\\";
        for (const auto& [name, bytes] : files) PutFileBytes(consts + name, bytes);
        // Returns the number of files that failed, which the caller compares with 0.
        return LoadPhraseMenus(consts, CMD_PHRASE_FIRST);
    }
    // Group files g01.txt.. each with one group "gNN" (one phrase "pNN" on ctrl+shift+F<NN>).
    void LoadGroups(int count) {
        // For i = 12 this writes g12.txt with the group "g12" and one phrase: label "p12",
        // shortcut ctrl+shift+F12, text "g12|!". The two-digit names keep g02 ahead of g10 when
        // the folder is listed by name.
        consts = folder.MakeFolder(u"Consts") + u"\\";
        for (int i = 1; i <= count; ++i) {
            wchar_t name[16];
            wsprintfW(name, L"g%02d", i);
            std::u16string n = dm::Utf16String(name);
            PutFileBytes(consts + n + u".txt",
                         PhraseFileBytes({n, u"\tctrl+shift+F" + dm::Utf16String(std::to_wstring(i)) + u"\tp" +
                                                 n.substr(1) + u"\t" + n + u"|!"}));
        }
        ASSERT_EQ(LoadPhraseMenus(consts, CMD_PHRASE_FIRST), 0);
    }

    CSCRATCHFOLDER folder;
    std::u16string consts;
    CINSTALLEDPROMPT prompt;
    CPHRASETESTWINDOW window;
};

// Two files become four groups. The filters then decide which of them the phrase menu shows for a
// ghost, while the popups themselves stay as they were built.
TEST_F(PhraseMenus, GroupPopupsAndThePhraseMenuReadBack) {
    ASSERT_EQ(Load({{u"a.txt", PhraseFileBytes({u"一般", u"\tctrl+shift+F5\t笑顔\t\\s[5]", u"\talt+a\t改行\t\\n",
                                                u"さくら専用\tさくら", u"\t\t挨拶\t\\h\\s[0]こんにちは|\\e"})},
                    {u"b.txt", PhraseFileBytes({u"\t\t追加\t\\w9", u"さくら以外\t!さくら", u"\t\t他\t\\h|",
                                                u"まゆらだけ\t!さくら,まゆら", u"\t\tま\tm"})}}),
              0);
    ASSERT_EQ(PhraseGroups().size(), 4u);
    struct Item {
        const wchar_t* label;
        UINT command;
    };
    // Numbers run on across groups and files, and each group uses one up ahead of its phrases. 一般
    // takes 50000, so its phrases are 50001 and 50002; さくら専用 takes 50003, so 挨拶 is 50004. That is
    // why 50003, 50006 and 50008 are absent here.
    const std::vector<std::vector<Item>> expected{
        {{L"笑顔", 50001}, {L"改行", 50002}},
        {{L"挨拶", 50004}, {L"追加", 50005}},  // the phrase at the top of b.txt joins さくら専用
        {{L"他", 50007}},
        {{L"ま", 50009}},
    };
    for (std::size_t g = 0; g < expected.size(); ++g) {
        HMENU popup = PhraseGroupPopup(g);
        ASSERT_TRUE(IsMenu(popup));
        ASSERT_EQ(GetMenuItemCount(popup), static_cast<int>(expected[g].size()));
        for (std::size_t i = 0; i < expected[g].size(); ++i) {
            const int pos = static_cast<int>(i);
            EXPECT_EQ(ItemText(popup, pos), expected[g][i].label);
            EXPECT_EQ(GetMenuItemID(popup, pos), expected[g][i].command);
            // The item's data is a pointer to the phrase's zero-terminated text, so it can be read
            // without looking the command up.
            const auto* text = reinterpret_cast<const char16_t*>(ItemData(popup, pos));
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::u16string(text), PhraseGroups()[g].phrases[i].text) << "the text is reachable from the item";
        }
    }

    auto phraseMenu = [] {
        std::vector<std::wstring> names;
        HMENU menu = PhraseMenu();
        for (int i = 0; i < GetMenuItemCount(menu); ++i) names.push_back(ItemText(menu, i));
        return names;
    };
    // 一般 has no filter and fits every ghost. For さくら the group さくら専用 joins it, and the two filters
    // starting with !さくら refuse.
    EXPECT_EQ(ActivatePhraseMenus(u"さくら"), 2);
    EXPECT_EQ(phraseMenu(), (std::vector<std::wstring>{L"一般", L"さくら専用"}));
    // Compares handles: the phrase menu hangs the group's own popup under its name, not a second
    // menu with the same items.
    EXPECT_EQ(GetSubMenu(PhraseMenu(), 1), PhraseGroupPopup(1));
    // まゆら matches the second entry of "!さくら,まゆら", and against "!さくら" alone it matches nothing,
    // which accepts because that last entry excludes.
    EXPECT_EQ(ActivatePhraseMenus(u"まゆら"), 3);
    EXPECT_EQ(phraseMenu(), (std::vector<std::wstring>{L"一般", L"さくら以外", L"まゆらだけ"}));
    // Positions close up when groups are left out: position 2 of the menu is group 3 of the list,
    // since さくら専用 is missing.
    EXPECT_EQ(GetSubMenu(PhraseMenu(), 2), PhraseGroupPopup(3));
    // せりこ matches no entry. "!さくら" ends with an exclusion and accepts, "!さくら,まゆら" ends with an
    // inclusion and refuses, so まゆらだけ drops out.
    EXPECT_EQ(ActivatePhraseMenus(u"せりこ"), 2);
    EXPECT_EQ(phraseMenu(), (std::vector<std::wstring>{L"一般", L"さくら以外"}));
    // Windows destroys a submenu when its item is removed with DeleteMenu, whereas RemoveMenu
    // leaves it alive. The popup handle has to outlast the change of ghost.
    EXPECT_TRUE(IsMenu(PhraseGroupPopup(1))) << "a group leaving the phrase menu keeps its popup";
    EXPECT_EQ(GetMenuItemCount(PhraseGroupPopup(1)), 2);
    EXPECT_TRUE(prompt.boxes.empty());
}

// Three of four files fail, each differently: a.txt cannot be opened, b.txt has a phrase before
// any group, d.txt has a line with too few fields. The phrase opening b.txt has no group to join
// because a.txt gave none; after a loaded group such a phrase is accepted.
TEST_F(PhraseMenus, FilesThatFailAreNamedAndLoadingGoesOn) {
    consts = folder.MakeFolder(u"Consts") + u"\\";
    PutFileBytes(consts + u"a.txt", PhraseFileBytes({u"開けない", u"\t\tx\t1"}));
    PutFileBytes(consts + u"b.txt", PhraseFileBytes({u"\t\t孤児\t1"}));
    PutFileBytes(consts + u"c.txt", PhraseFileBytes({u"良い", u"\t\ty\t2"}));
    PutFileBytes(consts + u"d.txt", PhraseFileBytes({u"短い", u"\t\tz\t3", u"\tlabel only"}));
    // Held open without sharing, a.txt cannot be opened for reading.
    HANDLE held = CreateFileW(dm::Wide(consts + u"a.txt"), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // d.txt counts as failed although its group and first phrase are kept, so three failures and
    // two groups go together.
    EXPECT_EQ(LoadPhraseMenus(consts, CMD_PHRASE_FIRST), 3);
    CloseHandle(held);
    ASSERT_EQ(prompt.boxes.size(), 3u);
    const char16_t* failed[] = {u"a.txt", u"b.txt", u"d.txt"};
    // One box per failed file, in the order the files were read.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(prompt.boxes[i].text, PhraseWarningFor(consts + failed[i]));
        EXPECT_EQ(prompt.boxes[i].caption, u"ドリフマ");
        EXPECT_EQ(prompt.boxes[i].owner, nullptr);
        EXPECT_EQ(prompt.boxes[i].style, static_cast<unsigned>(MB_ICONWARNING));
    }
    ASSERT_EQ(PhraseGroups().size(), 2u);
    EXPECT_EQ(PhraseGroups()[0].name, u"良い");
    EXPECT_EQ(PhraseGroups()[1].name, u"短い");
    EXPECT_EQ(GetMenuItemCount(PhraseGroupPopup(1)), 1) << "what was read before the error stays";
}

// Seven groups are one more than there are buttons: the popup lists all seven, the buttons take
// the first six.
TEST_F(PhraseMenus, PhrasePopupWithSevenActiveGroups) {
    LoadGroups(7);
    HMENU popup = CreatePopupMenu();
    CBUTTONLOG buttons;
    for (int round = 0; round < 2; ++round) {  // a rebuild replaces the items
        RebuildPhrasePopup(u"さくら", popup, buttons);
        // Still 7 in the second round; items left over from the first would make it 14.
        ASSERT_EQ(GetMenuItemCount(popup), 7);
        for (int i = 0; i < 7; ++i) {
            // The identifier is 49990 plus the position among the active groups, so the seventh
            // item has 49996.
            EXPECT_EQ(GetMenuItemID(popup, i), static_cast<UINT>(49990 + i));
            EXPECT_EQ(ItemText(popup, i), dm::WideString(PhraseGroups()[i].name));
            EXPECT_EQ(GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED, 0u);
        }
        for (int i = 0; i < 6; ++i) {
            EXPECT_TRUE(buttons.enabled[i]);
            EXPECT_EQ(buttons.toolTips[i], PhraseGroups()[i].name);
        }
    }
    // Two rebuilds with six buttons each. The seventh group must not cause a call.
    EXPECT_EQ(buttons.calls, 12);
    // No test code activated the menus here: the rebuild also fills the phrase menu for the ghost
    // it is given.
    EXPECT_EQ(GetMenuItemCount(PhraseMenu()), 7);
    DestroyMenu(popup);
}

TEST_F(PhraseMenus, NoActiveGroup) {
    ASSERT_EQ(Load({{u"a.txt", PhraseFileBytes({u"さくらだけ\tさくら", u"\tF2\tx\t1"})}}), 0);
    HMENU popup = CreatePopupMenu();
    CBUTTONLOG buttons;
    RebuildPhrasePopup(u"さくら", popup, buttons);
    // The first rebuild switches a button on, so that the next one has something to switch off.
    EXPECT_TRUE(buttons.enabled[0]);
    RebuildPhrasePopup(u"(CH推奨)", popup, buttons);
    // The placeholder takes the first group's identifier, and being grayed it cannot be chosen.
    ASSERT_EQ(GetMenuItemCount(popup), 1);
    EXPECT_EQ(GetMenuItemID(popup, 0), 49990u);
    EXPECT_EQ(ItemText(popup, 0), L"定型句はありません");
    EXPECT_NE(GetMenuState(popup, 0, MF_BYPOSITION) & MF_GRAYED, 0u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(buttons.enabled[i]);
        EXPECT_EQ(buttons.toolTips[i], u"");
    }
    EXPECT_EQ(GetMenuItemCount(PhraseMenu()), 0);
    EXPECT_FALSE(OpenPhraseGroup(0, window.Handle(), RECT{0, 700, 300, 726})) << "nothing to open, nothing blocks";

    // The inactive group's shortcut is not translated either.
    PostMessageW(window.Handle(), WM_KEYDOWN, VK_F2, 0);
    PumpWithPhraseKeys(window.Handle());
    EXPECT_TRUE(window.commands.empty());
    DestroyMenu(popup);
}

TEST_F(PhraseMenus, PhraseShortcutsOnRealKeyMessages) {
    // Numbers as the loader gives them: 一般 50000 with phrases 50001 to 50003, then 二番 50004 with
    // 50005 and 50006. F2 is claimed by both 50003 and 50005.
    ASSERT_EQ(Load({{u"a.txt", PhraseFileBytes({u"一般", u"\tctrl+shift+F5\t笑顔\t\\s[5]", u"\talt+a\t改行\t\\n",
                                                u"\tF2\t先\t1", u"二番", u"\tF2\t後\t2", u"\tF3\t二番だけ\t3"})}}),
              0);
    ActivatePhraseMenus(u"");
    const HWND main = window.Handle();
    struct Case {
        UINT message;
        WPARAM key;
        bool ctrl, shift, alt;
        int command;  // 0: not translated
    } cases[] = {
        {WM_KEYDOWN, VK_F5, true, true, false, 50001},
        {WM_KEYDOWN, VK_F5, true, false, false, 0},  // Shift missing
        {WM_KEYDOWN, VK_F5, false, false, false, 0},
        {WM_KEYDOWN, VK_F5, true, true, true, 0},  // Alt too many
        {WM_SYSKEYDOWN, 97, false, false, true, 50002},
        {WM_SYSKEYDOWN, 'A', false, false, true, 0},      // "alt+a" is key 97, not the A key
        {WM_KEYDOWN, VK_F2, false, false, false, 50003},  // the first group in list order wins
        {WM_KEYDOWN, VK_F3, false, false, false, 50006},
    };
    for (const Case& c : cases) {
        window.commands.clear();
        // Posting a key message does not change the key state, and accelerator tables take Ctrl,
        // Shift and Alt from that state, so it is set before the message is translated.
        HoldModifiers(c.ctrl, c.shift, c.alt);
        // A message posted to the send box, as the keyboard would.
        PostMessageW(window.Edit(), c.message, c.key, 1);
        PumpWithPhraseKeys(main);
        std::vector<WPARAM> expected;
        // Windows puts 1 in the high word of a WM_COMMAND that comes from an accelerator. A choice
        // from a menu has 0 there.
        if (c.command) expected.push_back(MAKEWPARAM(c.command, 1));
        EXPECT_EQ(window.commands, expected) << "case " << (&c - cases);
    }
    // The same keys that gave 50001 in the first case, so the missing main window is the one thing
    // that can stop them.
    HoldModifiers(true, true, false);
    MSG message{window.Edit(), WM_KEYDOWN, VK_F5, 1, 0, {}};
    EXPECT_FALSE(TranslatePhraseKeys(nullptr, message)) << "no main window, no translation";
}

// The popup stops at ten items, 49990 to 49999, just below the numbers of the groups and phrases.
// Groups 11 and 12 lose their item but keep their shortcuts.
TEST_F(PhraseMenus, MoreThanTenActiveGroups) {
    LoadGroups(12);
    HMENU popup = CreatePopupMenu();
    CBUTTONLOG buttons;
    RebuildPhrasePopup(u"", popup, buttons);
    ASSERT_EQ(GetMenuItemCount(popup), 10);
    EXPECT_EQ(GetMenuItemID(popup, 9), 49999u);
    EXPECT_EQ(ItemText(popup, 9), L"g10");
    for (int i = 0; i < 10; ++i) EXPECT_NE(ItemText(popup, i), L"g11");

    // Group 12's phrase still arrives by its shortcut, and is inserted.
    const int command = PhraseGroups()[11].phrases[0].command;
    HoldModifiers(true, true, false);
    PostMessageW(window.Edit(), WM_KEYDOWN, VK_F12, 1);
    PumpWithPhraseKeys(window.Handle());
    ASSERT_EQ(window.commands, (std::vector<WPARAM>{MAKEWPARAM(command, 1)}));
    // The test window merely records the command, so the insertion is a separate step here. The
    // bar in "g12|!" marks the caret and is not inserted.
    EXPECT_TRUE(InsertPhrase(command, window.Edit()));
    EXPECT_EQ(TextOf(window.Edit()), L"g12!");
    DestroyMenu(popup);
}

// Phrases 50001 to 50005 belong to the active group. よそ takes 50006 and its phrase 50007, and its
// filter refuses the empty ghost name.
TEST_F(PhraseMenus, InsertIntoTheSendBox) {
    ASSERT_EQ(Load({{u"a.txt",
                     PhraseFileBytes({u"一般", u"\t\t囲む\t\\h|\\e", u"\t\t括弧\t[|]", u"\t\t二本\ta|b|c",
                                      u"\t\t印なし\t\\s[10]", u"\t\t長い\t12345|x", u"よそ\tさくら", u"\t\tx\tX"})}}),
              0);
    ActivatePhraseMenus(u"");
    const HWND edit = window.Edit();
    // Reads both ends through pointers, since the message's return value has just 16 bits for
    // each. Equal ends mean a bare caret.
    auto selection = [&] {
        DWORD start = 0, end = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return std::make_pair(start, end);
    };
    struct Case {
        const wchar_t* before;
        DWORD start, end;
        int command;
        const wchar_t* after;
        DWORD caret;
        // A limit of 0 tells the EDIT control to use its largest size, so cases that don't name
        // one are not cut.
        int limit = 0;
    } cases[] = {
        {L"あいうえお", 5, 5, 50001, L"あいうえお\\h\\e", 7},
        {L"abcdef", 1, 3, 50002, L"a[]def", 2},
        {L"", 0, 0, 50003, L"ab|c", 1},
        {L"xy", 1, 1, 50004, L"x\\s[10]y", 7},
        // A box at its limit takes part of the phrase; the caret stays at its end and
        // nothing after it is lost.
        {L"abZ", 2, 2, 50005, L"ab123Z", 5, 6},
    };
    // Two cases by number: "[|]" over characters 1 to 3 of "abcdef" replaces "bc" and puts the
    // caret at 1 + 1 = 2. In "abZ" with limit 6 there is room for three characters, so "123" goes
    // in and the caret stands at 2 + 3 = 5, not at the mark after "12345".
    for (const Case& c : cases) {
        SendMessageW(edit, EM_SETLIMITTEXT, c.limit, 0);
        SetWindowTextW(edit, c.before);
        SendMessageW(edit, EM_SETSEL, c.start, c.end);
        // Empties the undo buffer, so that the undo checked below can come from the insertion
        // alone.
        SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
        ASSERT_TRUE(InsertPhrase(c.command, edit));
        EXPECT_EQ(TextOf(edit), c.after) << "case " << (&c - cases);
        EXPECT_EQ(selection(), std::make_pair(c.caret, c.caret)) << "case " << (&c - cases);
        EXPECT_TRUE(SendMessageW(edit, EM_CANUNDO, 0, 0));
        // A single undo has to restore the text, including a replaced selection, so the insertion
        // must reach the control as one edit.
        SendMessageW(edit, EM_UNDO, 0, 0);
        EXPECT_EQ(TextOf(edit), c.before) << "undo brings the text back, case " << (&c - cases);
    }
    // Each refused command must leave the box untouched, so one comparison after the three calls
    // covers them.
    SetWindowTextW(edit, L"keep");
    EXPECT_FALSE(InsertPhrase(50007, edit)) << "an inactive group's phrase";
    EXPECT_FALSE(InsertPhrase(50006, edit)) << "a group identifier";
    EXPECT_FALSE(InsertPhrase(49990, edit));
    EXPECT_EQ(TextOf(edit), L"keep");
}

// Runs from a thread timer while the popup's menu loop is running.
struct CMENUWATCH {
    // A timer without a window hands its callback no pointer of the caller's, so the active watch
    // is found here. It has to be set before the timer starts.
    static CMENUWATCH* current;
    RECT menuRect{};
    bool seen = false;
    bool choose = false;  // choose the second item with the keyboard instead of ending the menu
    std::wstring screenshot;
    RECT area{};  // of the screenshot
    int ticks = 0;

    // Opening a popup blocks the test until the menu closes. The menu's own message loop
    // dispatches this timer, which makes it the place to inspect the menu and end it.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        CMENUWATCH& w = *current;
        // "#32768" is the window class Windows gives to popup menus.
        HWND menu = FindWindowW(L"#32768", nullptr);
        // Waits for a visible menu for up to 100 ticks, about 5 s at 50 ms each, and then goes on
        // regardless so that the test cannot hang.
        if ((!menu || !IsWindowVisible(menu)) && ++w.ticks < 100) return;
        KillTimer(nullptr, id);
        // No menu appeared: `seen` stays false and the test's assertion reports it.
        if (!menu) return EndMenu(), void();
        w.seen = true;
        GetWindowRect(menu, &w.menuRect);
        if (!w.screenshot.empty()) SaveScreenArea(w.area, w.screenshot);
        if (w.choose) {
            // Nothing is selected in a freshly opened popup: the first Down selects item 0, the
            // second item 1, and Return chooses it. The messages are posted, so the menu loop
            // handles them after this callback returns.
            PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
            PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
            PostMessageW(menu, WM_CHAR, L'\r', 0);
        } else {
            EndMenu();
        }
    }
};
CMENUWATCH* CMENUWATCH::current = nullptr;

std::wstring ScreenshotPath(const wchar_t* name) {
    std::filesystem::create_directories(std::filesystem::path(DM_SCREENSHOT_DIR));
    return std::wstring(DM_SCREENSHOT_DIR) + L"\\" + name;
}

TEST_F(PhraseMenus, GroupPopupOpensAtTheMenuBarWithRealGlyphs) {
    // The sample files of the program folder, for the sample ghost.
    ASSERT_EQ(LoadPhraseMenus(dm::Utf16String(DM_SAMPLE_PHRASES_DIR), CMD_PHRASE_FIRST), 0);
    HMENU popup = CreatePopupMenu();
    CBUTTONLOG buttons;
    RebuildPhrasePopup(u"さくら", popup, buttons);
    // The position in the popup also serves as the index into the phrase menu and as the argument
    // of OpenPhraseGroup, because these hold the active groups in the same order.
    int n = -1;
    for (int i = 0; i < GetMenuItemCount(popup); ++i)
        if (ItemText(popup, i) == L"さくらとうにゅう") n = i;
    ASSERT_GE(n, 0);
    HMENU group = GetSubMenu(PhraseMenu(), n);
    for (int i = 0; i < GetMenuItemCount(group); ++i)
        EXPECT_TRUE(MenuFontHasGlyphs(ItemText(group, i))) << "item " << i << " of the sample group";

    // The window above a menu bar along the bottom of the screen, as on the device.
    const RECT bar{0, 740, 420, 766};
    // The window ends at 480 + 260 = 740, exactly where the bar begins.
    MoveWindow(window.Handle(), 0, 480, 420, 260, TRUE);
    MoveWindow(window.Edit(), 4, 4, 412, 252, TRUE);
    SetWindowTextW(window.Edit(), L"\\h\\s[0]こんにちは。\\e");
    // Neither the style nor the way it is shown activates the bar, so the main window stays in the
    // foreground, as checked after the popup closes.
    HWND menuBar = CreateWindowExW(WS_EX_NOACTIVATE, L"STATIC", L" ﾒﾆｭｰ  ﾂｰﾙ", WS_POPUP | WS_BORDER | SS_LEFT, bar.left,
                                   bar.top, bar.right - bar.left, bar.bottom - bar.top, window.Handle(), nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    ShowWindow(menuBar, SW_SHOWNOACTIVATE);
    UpdateWindow(window.Handle());
    UpdateWindow(menuBar);
    PumpWithPhraseKeys(window.Handle());
    CMENUWATCH watch;
    watch.screenshot = ScreenshotPath(L"phrase_group_popup.png");
    // Covers the window and the bar, from y 480 to 766, with a small margin.
    watch.area = RECT{0, 470, 430, 770};
    CMENUWATCH::current = &watch;
    // Without a window the identifier passed in is ignored. Windows makes a new one and hands it
    // to Tick, which uses it to stop the timer.
    SetTimer(nullptr, 0, 50, &CMENUWATCH::Tick);
    // Returns after Tick has ended the menu. True means that the popup was opened, not that
    // something was chosen.
    EXPECT_TRUE(OpenPhraseGroup(n, window.Handle(), bar));
    ASSERT_TRUE(watch.seen);
    // The popup is aligned with the bar's right edge and overlaps its top line by one pixel: its
    // bottom is 741 for a bar starting at 740.
    EXPECT_EQ(watch.menuRect.right, bar.right);
    EXPECT_EQ(watch.menuRect.bottom, bar.top + 1);
    EXPECT_EQ(GetForegroundWindow(), window.Handle());
    // Pumps before looking, so that a command still waiting in the queue would be noticed.
    PumpWithPhraseKeys(window.Handle());
    EXPECT_TRUE(window.commands.empty()) << "an ended menu sends nothing";
    EXPECT_GT(GetFileAttributesW(watch.screenshot.c_str()), 0u);

    // Chosen with the keyboard, the phrase's command arrives at the main window.
    CMENUWATCH choose;
    choose.choose = true;
    CMENUWATCH::current = &choose;
    SetTimer(nullptr, 0, 50, &CMENUWATCH::Tick);
    EXPECT_TRUE(OpenPhraseGroup(n, window.Handle(), bar));
    PumpWithPhraseKeys(window.Handle());
    ASSERT_TRUE(choose.seen);
    // The plain identifier with a high word of 0, as a menu sends it, and item 1 because of the
    // two Downs.
    EXPECT_EQ(window.commands, (std::vector<WPARAM>{GetMenuItemID(group, 1)}));
    // One past the last position and -1 must be refused before any menu opens: no timer is running
    // now to end one.
    EXPECT_FALSE(OpenPhraseGroup(GetMenuItemCount(PhraseMenu()), window.Handle(), bar));
    EXPECT_FALSE(OpenPhraseGroup(-1, window.Handle(), bar));
    DestroyWindow(menuBar);
    DestroyMenu(popup);
}

}  // namespace
