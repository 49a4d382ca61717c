// The main window's menu bar, in-process with the real program: the menu that SHCMBM_GETMENU
// hands out (texts, identifiers, separators, grayed items), the buttons in their order with
// their states and tooltips, a click on "ﾒﾆｭｰ" that opens its popup above the bar and an item
// chosen there reaching the main window; screenshots of the bar, both popups and the images.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "client/app/main_window.h"
#include "client/app/startup.h"
#include "client/ids/resource_ids.h"
#include "common/pocketpc/menu_bar.h"
#include "common/ui/chain_window.h"
#include "common/util/module_path.h"
#include "common/util/user_prompt.h"
#include "tests/app/test_folder.h"
#include "tests/support/gui_support.h"

namespace {

struct MenuItem {
    std::wstring text;  // "-" for a separator
    UINT id;            // 0 for a popup
    bool grayed;
    std::vector<MenuItem> items;
};

std::vector<MenuItem> ReadMenu(HMENU menu) {
    std::vector<MenuItem> items;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        wchar_t text[128] = {};
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 128;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        MenuItem item;
        item.text = (info.fType & MFT_SEPARATOR) ? L"-" : text;
        item.id = info.hSubMenu ? 0 : info.wID;
        item.grayed = (info.fState & MFS_GRAYED) != 0;
        if (info.hSubMenu) item.items = ReadMenu(info.hSubMenu);
        items.push_back(item);
    }
    return items;
}

// Compact form: "text=id" or "text=id!" (grayed) or "text{...}" for a popup, joined by "|".
std::wstring Describe(const std::vector<MenuItem>& items) {
    std::wstring out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += L"|";
        const MenuItem& m = items[i];
        out += m.text;
        if (m.text == L"-") continue;
        if (m.id == 0) {
            out += L"{" + Describe(m.items) + L"}";
        } else {
            out += L"=" + std::to_wstring(m.id) + (m.grayed ? L"!" : L"");
        }
    }
    return out;
}

struct ButtonSeen {
    int command;
    bool separator, enabled, hidden;
    std::wstring tip;
};

struct Observed {
    std::wstring menu;
    std::vector<ButtonSeen> buttons;
    int barHeight = 0;
    RECT bar{}, client{};
    bool popupOpened = false;
    RECT popup{};
    bool toolsOpened = false;
    std::vector<int> commands;
};
Observed g_seen;
int g_recorderOwner;

LRESULT CALLBACK RecordCommands(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    WNDPROC previous = ChainPrevProc(w, &RecordCommands);
    if (m == WM_COMMAND && LOWORD(wp) >= 40000 && LOWORD(wp) < 0xFF00) g_seen.commands.push_back(LOWORD(wp));
    if (m == WM_DESTROY) ChainDetach(w, &RecordCommands, &g_recorderOwner);
    return CallWindowProcW(previous, w, m, wp, lp);
}

std::wstring ToolTipOf(HWND bar, int command) {
    HWND tips = reinterpret_cast<HWND>(SendMessageW(bar, TB_GETTOOLTIPS, 0, 0));
    NMTTDISPINFOW info{};
    info.hdr.hwndFrom = tips;
    info.hdr.idFrom = static_cast<UINT_PTR>(command);
    info.hdr.code = TTN_GETDISPINFOW;
    SendMessageW(GetParent(bar), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    return info.lpszText ? info.lpszText : L"";
}

class MenuBarTest : public ProgramFolderTest {};

TEST_F(MenuBarTest, MenuButtonsTooltipsAndPopups) {
    g_seen = Observed{};
    DrifmarHooks hooks;
    hooks.afterCreate = [](HWND window, void*) {
        ChainAttach(window, &RecordCommands, &g_recorderOwner);
        SetForegroundWindow(window);
        PumpFor(300);  // the start-up commands: the send view
        HWND bar = FindWindowExW(window, nullptr, TOOLBARCLASSNAMEW, nullptr);
        HMENU menu = reinterpret_cast<HMENU>(SendMessageW(bar, SHCMBM_GETMENU, 0, 0));
        g_seen.menu = Describe(ReadMenu(menu));
        GetWindowRect(bar, &g_seen.bar);
        GetClientRect(window, &g_seen.client);
        MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&g_seen.client), 2);
        const int count = static_cast<int>(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            TBBUTTON b{};
            SendMessageW(bar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b));
            ButtonSeen seen{b.idCommand, (b.fsStyle & BTNS_SEP) != 0, (b.fsState & TBSTATE_ENABLED) != 0,
                            (b.fsState & TBSTATE_HIDDEN) != 0, ToolTipOf(bar, b.idCommand)};
            g_seen.buttons.push_back(seen);
        }
        SaveScreenPng(ScreenshotFolder() + L"main_window_send_view.png", RECT{0, 0, 250, 330});

        // "ﾒﾆｭｰ": its popup opens above the bar; "終了" is its last item, but the test picks
        // "表示" ▸ "ログウィンドウ" from the keyboard: it must reach the main window.
        AfterDelay(500, [] {
            HWND popup = OpenPopupMenuWindow();
            g_seen.popupOpened = popup != nullptr;
            if (popup) GetWindowRect(popup, &g_seen.popup);
            SaveScreenPng(ScreenshotFolder() + L"menu_bar_menu_popup.png", RECT{0, 0, 250, 330});
            for (WORD key : {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN}) PressKey(key);
        });
        ClickAt(ButtonCentre(bar, 0));
        PumpUntil([] { return !g_seen.commands.empty() && g_seen.commands.back() == CMD_LOG_VIEW; }, 3000);

        // "ﾂｰﾙ" in the log view: its seven items and the log view's two popups.
        AfterDelay(500, [] {
            g_seen.toolsOpened = OpenPopupMenuWindow() != nullptr;
            SaveScreenPng(ScreenshotFolder() + L"menu_bar_tools_popup.png", RECT{0, 0, 250, 330});
            EndMenu();
        });
        ClickAt(ButtonCentre(bar, 1));
        PumpFor(900);
        PostMessageW(window, WM_COMMAND, CMD_EXIT, 0);
    };
    EXPECT_EQ(DrifmarMain(GetModuleHandleW(nullptr), &hooks), 0);

    // Menu 101 as the bar hands it out, in the send view: "ﾂｰﾙ" carries the view's two popups.
    EXPECT_EQ(g_seen.menu,
              L"ﾒﾆｭｰ{サーバに接続=40035|ﾁｬﾝﾈﾙ選択...=40041!|サーバ設定...=40014|-|フォント{文字を大きく=40033|"
              L"文字を小さく=40034}|"
              L"表示{送信ウィンドウ=40009|ログウィンドウ=40010|-|境界を上へ=40039!|境界を下へ=40040!|-|最小化中も再生="
              L"40044}|-|"
              L"ヘルプ{ハマベヤホームページ=40012|SSTP Bottleホームページ=40013|成績表=40043|-|バージョン情報=40011}|"
              L"終了=40002}|"
              L"ﾂｰﾙ{元に戻す=40004|-|切り取り=40005|コピー=40006|貼り付け=40007|すべて選択=40008|-|"
              L"操作{確認=40017|送信=40018!|クリア=40016}|定型句{定型句はありません=49990!}}");

    // The buttons: the two text buttons, a separator, then the table, with states at creation
    // and the send view's hidden ones.
    struct Expected {
        int command;
        bool separator;
        bool enabled;
        bool hiddenInSendView;
        const wchar_t* tip;
    };
    const std::vector<Expected> expected = {
        {kMenuBarTextButtonFirst, false, true, false, L""},
        {kMenuBarTextButtonFirst + 1, false, true, false, L""},
        {0, true, false, false, nullptr},
        {CMD_SEND_VIEW, false, true, true, L"送信モード"},
        {CMD_LOG_VIEW, false, true, false, L"ログモード"},
        {CMD_PLAY, false, false, true, L"このBottleを再生"},
        {CMD_VOTE, false, false, true, L"このBottleに投票"},
        {CMD_AGREE, false, false, true, L"このBottleに同意"},
        {CMD_URL_JUMP, false, false, true, L"URLジャンプ"},
        {CMD_SEARCH, false, false, true, L"検索"},
    };
    ASSERT_EQ(g_seen.buttons.size(), 16u);
    for (size_t i = 0; i < expected.size(); ++i) {
        const ButtonSeen& b = g_seen.buttons[i];
        EXPECT_EQ(b.separator, expected[i].separator) << "button " << i;
        if (expected[i].separator) continue;
        EXPECT_EQ(b.command, expected[i].command) << "button " << i;
        EXPECT_EQ(b.enabled, expected[i].enabled) << "button " << i;
        EXPECT_EQ(b.hidden, expected[i].hiddenInSendView) << "button " << i;
        EXPECT_EQ(b.tip, expected[i].tip) << "button " << i;
    }
    for (int n = 0; n < 6; ++n) {
        const ButtonSeen& b = g_seen.buttons[10 + static_cast<size_t>(n)];
        EXPECT_EQ(b.command, CMD_PHRASE_GROUP_FIRST + n);
        EXPECT_FALSE(b.hidden) << "the phrase buttons show in the send view";
        EXPECT_FALSE(b.enabled) << "no phrase files in the test's folder";
        EXPECT_EQ(b.tip, L"");
    }

    // The bar lies along the bottom of the client area.
    EXPECT_EQ(g_seen.bar.bottom, g_seen.client.bottom);
    EXPECT_EQ(g_seen.bar.left, g_seen.client.left);
    EXPECT_EQ(g_seen.bar.right, g_seen.client.right);

    EXPECT_TRUE(g_seen.popupOpened);
    EXPECT_LE(g_seen.popup.bottom, g_seen.bar.top + 1) << "the popup opens above the bar";
    EXPECT_EQ(g_seen.commands.back(), CMD_EXIT);
    EXPECT_NE(std::find(g_seen.commands.begin(), g_seen.commands.end(), CMD_LOG_VIEW), g_seen.commands.end())
        << "the item chosen in the popup reached the main window";
    EXPECT_TRUE(g_seen.toolsOpened);
}

TEST(ButtonImages, ThirteenImagesOfFourteenBySixteen) {
    HBITMAP images = static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_BUTTONS), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(images, nullptr);
    BITMAP info{};
    ASSERT_TRUE(GetObjectW(images, sizeof info, &info));
    EXPECT_EQ(info.bmWidth, kButtonImageCount * kButtonImageWidth);
    EXPECT_EQ(info.bmHeight, kButtonImageHeight);
    EXPECT_TRUE(SaveBitmapPng(images, 8, ScreenshotFolder() + L"button_images_x8.png"));
    DeleteObject(images);
}

}  // namespace
