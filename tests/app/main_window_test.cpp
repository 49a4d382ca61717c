// The main window in-process with its real panels, menus, menu bar and message loop: views,
// commands, shortcuts (real keys), text size, the log border, the version box, the pages,
// previous and next, and the send flow as far as it goes without a server.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/app/main_window.h"
#include "client/ids/resource_ids.h"
#include "client/log/log_entry.h"
#include "client/viewerlink/win32/viewer_binding.h"
#include "common/config/config_file.h"
#include "common/controls/shell_open.h"
#include "common/ui/font_cache.h"
#include "common/ui/win32/timer_host.h"
#include "common/util/module_path.h"
#include "common/util/wide_text.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_folder.h"
#include "tests/support/gui_support.h"
#include "tests/util/recording_prompt.h"

namespace {

// Stands in for the shell, so a page command leaves its address here and starts no browser. The
// addresses stay in the order of the calls, which lets a test compare the whole list at once.
struct RecordingOpener : IShellOpener {
    void Open(const std::wstring& address) override { opened.push_back(address); }
    std::vector<std::wstring> opened;
};

// GoogleTest builds a new fixture for each test, so the recorded boxes and addresses start empty
// there. A test that builds several runs in a loop shares them between its runs and has to clear
// what it counts.
class MainWindowTest : public testing::Test {
protected:
    // Has to come before a test builds its CSCRIPTEDRUN: the settings, phrase files and logs of
    // these tests lie in the test's own folder, and the program finds them through the module
    // folder set here.
    void SetUp() override {
        dm::SetModuleFolderForTests(dm::Utf16String(folder.Path()));
        SetShellOpenerForTests(&opener);
    }
    // The opener is a member of the fixture, so the pointer to it is taken out before the fixture
    // goes. The log list is shared by the whole process; a bottle left in it would show up in the
    // next test's LogList_Newest().
    void TearDown() override {
        SetShellOpenerForTests(nullptr);
        dm::SetModuleFolderForTests(u"");
        LogList_Clear();
    }
    // Settings written before the program starts (it fills in the rest); Shift-JIS lines.
    void Settings(const std::string& lines) { WriteFileBytes(folder.File(L"Drifmar_cfg.txt"), lines); }
    // The popup is looked up anew on each call, by its position in the menu bar. GetSubMenu gives
    // null for an item that opens no popup, which is what the checks against nullptr rely on.
    HMENU Tools(CSCRIPTEDRUN& run) { return GetSubMenu(run.Main().MenuBar().Menu(), 1); }
    // Reads by position, because separators and popups have no command to ask by. A separator
    // gives an empty string, so comparing the lists checks the places of the separators too.
    std::vector<std::wstring> ToolTexts(CSCRIPTEDRUN& run) {
        std::vector<std::wstring> texts;
        HMENU tools = Tools(run);
        for (int i = 0; i < GetMenuItemCount(tools); ++i) {
            // Zeroed for each item, so that an item without text comes out as an empty string and
            // not as the text of the one before.
            wchar_t text[64] = {};
            GetMenuStringW(tools, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            texts.emplace_back(text);
        }
        return texts;
    }
    // Asks the toolbar behind the menu bar, not the menu itself. TB_GETSTATE answers -1 for a
    // command that has no button, and as that has the hidden bit set too, such a command counts as
    // hidden.
    bool Hidden(CSCRIPTEDRUN& run, int command) {
        return (SendMessageW(run.Main().MenuBar().Handle(), TB_GETSTATE, static_cast<WPARAM>(command), 0) &
                TBSTATE_HIDDEN) != 0;
    }
    // MF_BYCOMMAND also searches the popups below the given menu, so the menu of the whole bar can
    // be passed.
    bool Grayed(HMENU menu, int command) { return (GetMenuState(menu, command, MF_BYCOMMAND) & MF_GRAYED) != 0; }
    // Posted, not sent: the command is handled by the message loop after the step has returned.
    // Its effect is therefore read in a later step, or waited for with a condition. Steps that
    // need the effect at once use SendMessageW instead.
    void Post(CSCRIPTEDRUN& run, int command) {
        PostMessageW(run.Window(), WM_COMMAND, static_cast<WPARAM>(command), 0);
    }
    // Takes in a bottle of `channel` from さくら as the server's broadcast.
    void Bottle(CSCRIPTEDRUN& run, const char16_t* channel, const char16_t* script, const char16_t* mid) {
        // The bottle goes in through the main window's own intake, so no connection is needed.
        // Tests that take in two bottles give them different values of `mid`.
        dm::INTAKEITEM item;
        item.kind = u"$broadcastMessage";
        item.channel = channel;
        item.ghost = u"さくら";
        item.script = script;
        item.mid = mid;
        run.Main().LogIntake(item);
    }
    // Shows the tab カレント with its first row selected.
    bool Saw(CSCRIPTEDRUN& run, int command) {
        // Looks through the commands recorded since the run began, so one from an earlier step
        // counts as well. A test that cares about a later part remembers the size of run.commands
        // and looks from there on.
        return std::find(run.commands.begin(), run.commands.end(), command) != run.commands.end();
    }

    // Declared first and so destroyed last: the folder is still there while the opener and the
    // prompt go.
    TestFolder folder;
    CINSTALLEDPROMPT prompt;
    RecordingOpener opener;
};

// The tools popup keeps seven items of its own, and the view appends two popups behind them. The
// texts and handles are copied during the run and compared after it, since the menus and windows
// belong to the running program.
TEST_F(MainWindowTest, ViewsSwitchMenusButtonsAndPanels) {
    CSCRIPTEDRUN run;
    std::vector<std::wstring> sendTools, sendAgainTools, logTools;
    bool sendPanelShown = false, sendPanelHiddenInLogView = false;
    HMENU sendActions = nullptr, phrasePopupInTools = nullptr, logActions = nullptr, logFile = nullptr;
    run.WaitFor("send view at start", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("look at the send view",
              [&] {
                  sendTools = ToolTexts(run);
                  // Positions 0 to 6 are the fixed items, separators included, so the two popups
                  // of the view stand at 7 and 8.
                  sendActions = GetSubMenu(Tools(run), 7);
                  phrasePopupInTools = GetSubMenu(Tools(run), 8);
                  sendPanelShown = IsWindowVisible(run.Main().SendPanel().Handle()) != FALSE;
                  // The button of the view on show is hidden and the other one is offered. The
                  // buttons for bottles and those for the phrase groups change places in the same
                  // way; the look at the log view below expects the exact reverse.
                  EXPECT_TRUE(Hidden(run, CMD_SEND_VIEW));
                  EXPECT_FALSE(Hidden(run, CMD_LOG_VIEW));
                  for (int c : {CMD_PLAY, CMD_VOTE, CMD_AGREE, CMD_URL_JUMP, CMD_SEARCH})
                      EXPECT_TRUE(Hidden(run, c)) << c;
                  for (int n = 0; n < 6; ++n) EXPECT_FALSE(Hidden(run, CMD_PHRASE_GROUP_FIRST + n));
                  HMENU menu = run.Main().MenuBar().Menu();
                  EXPECT_EQ(GetMenuState(menu, CMD_SEND_VIEW, MF_BYCOMMAND) & MF_CHECKED,
                            static_cast<UINT>(MF_CHECKED));
                  EXPECT_EQ(GetMenuState(menu, CMD_LOG_VIEW, MF_BYCOMMAND) & MF_CHECKED, 0u);
                  // Chooses the view that is already on show. If the popups were appended without
                  // taking the earlier ones away, the next reading would find eleven items instead
                  // of nine.
                  Post(run, CMD_SEND_VIEW);
              })
        .Then("the send view again", [&] { sendAgainTools = ToolTexts(run); })
        .Then(
            "the log view", [&] { Post(run, CMD_LOG_VIEW); },
            [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
        .Then("look at the log view", [&] {
            logTools = ToolTexts(run);
            logActions = GetSubMenu(Tools(run), 7);
            logFile = GetSubMenu(Tools(run), 8);
            // Read while the log view is up, as IsWindowVisible also depends on the parent windows
            // being visible and says nothing useful once the program has ended.
            sendPanelHiddenInLogView = !IsWindowVisible(run.Main().SendPanel().Handle());
            EXPECT_FALSE(Hidden(run, CMD_SEND_VIEW));
            EXPECT_TRUE(Hidden(run, CMD_LOG_VIEW));
            for (int c : {CMD_PLAY, CMD_VOTE, CMD_AGREE, CMD_URL_JUMP, CMD_SEARCH}) EXPECT_FALSE(Hidden(run, c)) << c;
            for (int n = 0; n < 6; ++n) EXPECT_TRUE(Hidden(run, CMD_PHRASE_GROUP_FIRST + n));
        });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();

    // The empty strings are the separators, as ToolTexts reads them: the expected list has seven
    // entries before the view's two are added.
    const std::vector<std::wstring> own = {L"元に戻す", L"", L"切り取り", L"コピー", L"貼り付け", L"すべて選択", L""};
    std::vector<std::wstring> send = own, log = own;
    send.insert(send.end(), {L"操作", L"定型句"});
    log.insert(log.end(), {L"操作", L"ファイル"});
    EXPECT_EQ(sendTools, send);
    EXPECT_EQ(sendAgainTools, send) << "the send view chosen twice appends its two popups once";
    EXPECT_EQ(logTools, log);
    EXPECT_TRUE(sendPanelShown);
    EXPECT_TRUE(sendPanelHiddenInLogView);
    EXPECT_NE(sendActions, nullptr);
    EXPECT_NE(phrasePopupInTools, nullptr);
    EXPECT_NE(logActions, nullptr);
    EXPECT_NE(logFile, nullptr);
    // Both views call their first popup 操作, so the texts alone cannot show that it was exchanged;
    // the handles can.
    EXPECT_NE(sendActions, logActions);
}

// Bit 0x400 asks for the send view and 0x800 for the log view. Each case needs a program of its
// own, because the property is taken from the settings when the program starts.
TEST_F(MainWindowTest, StartViewFollowsBits0x400And0x800) {
    struct Case {
        int property;
        int view;
    };
    // 0x1457 without its view bit, then with each and with both: the log view command runs second.
    for (Case c : {Case{0x1057, CMAINWINDOW::kNoView}, Case{0x1457, CMAINWINDOW::kSendView},
                   Case{0x1857, CMAINWINDOW::kLogView}, Case{0x1C57, CMAINWINDOW::kLogView}}) {
        // Written before the run is built, and in decimal: 0x1057 goes into the file as 4183,
        // 0x1457 as 5207. Each pass replaces the settings the run before it left in the folder.
        Settings("WndMain.Property = " + std::to_string(c.property) + "\r\n");
        CSCRIPTEDRUN run;
        int view = -1;
        // The view is set by commands at the start, so it cannot be read straight away. The test
        // waits until the clear command has been seen and then pumps messages for another 200 ms
        // before it looks.
        run.Then(
               "let the start-up commands run", [] {}, nullptr)
            .WaitFor("the clear command", [&] { return Saw(run, CMD_CLEAR); })
            .Then("wait a little", [] { PumpFor(200); })
            .Then("look",
                  [&] {
                      view = run.Main().View();
                      if (view == CMAINWINDOW::kNoView) PressKey(VK_F9);  // no view: no shortcut table applies
                  })
            .Then("wait", [] { PumpFor(300); });
        EXPECT_EQ(run.Run(), 0);
        EXPECT_EQ(view, c.view) << "property " << std::hex << c.property;
        // Without a view there is nothing to wait for after the key press, so the run pumps for
        // 300 ms and then checks that nothing happened.
        if (c.view == CMAINWINDOW::kNoView) {
            EXPECT_FALSE(Saw(run, CMD_SEND)) << "F9 did nothing without a view";
            EXPECT_FALSE(IsWindowVisible(run.Main().SendPanel().Handle()));
        }
    }
}

// Each change is posted in one step and its setting read in the next, so a value in `sizes` or
// `borders` belongs to exactly one command. Both settings start from the file, which fixes the
// whole row of expected numbers.
TEST_F(MainWindowTest, TextSizeStepsAndTheLogBorder) {
    Settings("PnlSend.Edit.FontSize = 0.5\r\nPnlLog.Border = 122\r\n");
    CSCRIPTEDRUN run;
    std::vector<double> sizes;
    std::vector<int> borders;
    HFONT fontAfter = nullptr;
    bool grayWithMinusOne = false, enabledWith122 = false;
    int headerBorder = -1;
    // Asked for afresh in each step through a reference, so the steps read and change the
    // program's live settings, not a copy.
    auto config = [&]() -> CCONFIGFILE& { return run.Main().Config(); };
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("focus the send box", [&] { SetFocus(run.Main().SendPanel().SendBox().Handle()); })
        .Then("smaller", [&] { Post(run, CMD_SMALLER_TEXT); })
        .Then("read", [&] { sizes.push_back(config().GetReal("PnlSend.Edit.FontSize")); })
        .Then("smaller again", [&] { Post(run, CMD_SMALLER_TEXT); })
        .Then("read", [&] { sizes.push_back(config().GetReal("PnlSend.Edit.FontSize")); })
        .Then("larger", [&] { Post(run, CMD_LARGER_TEXT); })
        .Then("read",
              [&] {
                  sizes.push_back(config().GetReal("PnlSend.Edit.FontSize"));
                  // Taken from the control itself, to show that the new size reached the box and
                  // not just the settings.
                  fontAfter = reinterpret_cast<HFONT>(
                      SendMessageW(run.Main().SendPanel().SendBox().Handle(), WM_GETFONT, 0, 0));
              })
        .Then("the log view", [&] { Post(run, CMD_LOG_VIEW); })
        .Then("border up",
              [&] {
                  // Read before the command is posted: at 122 there is room above the border, so
                  // the item must be enabled.
                  enabledWith122 = !Grayed(run.Main().MenuBar().Menu(), CMD_BORDER_UP);
                  Post(run, CMD_BORDER_UP);
              })
        .Then("read", [&] { borders.push_back(config().GetInt("PnlLog.Border")); })
        .Then("border down", [&] { Post(run, CMD_BORDER_DOWN); })
        .Then("read", [&] { borders.push_back(config().GetInt("PnlLog.Border")); })
        .Then("border at 0, up",
              [&] {
                  // Puts the border where no command would leave it. One plain step up would give
                  // -8; the command has to end at the smallest height that still shows the header
                  // row.
                  config().SetValue("PnlLog.Border", CONFIGVALUE::Int(0));
                  Post(run, CMD_BORDER_UP);
              })
        .Then("read",
              [&] {
                  borders.push_back(config().GetInt("PnlLog.Border"));
                  HWND list = run.Main().LogPanel().List().Handle();
                  RECT header{}, outer{}, inner{};
                  // LVM_GETHEADER gives the header control inside the list. If it gave none, the
                  // rectangle would stay zero, which the later check for more than 10 pixels
                  // catches.
                  GetWindowRect(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)), &header);
                  GetWindowRect(list, &outer);
                  GetClientRect(list, &inner);
                  // The smallest border is the header's height plus the list's own frame. The
                  // frame is the window height less the client height: with a header of 24, a
                  // window of 100 and a client area of 96, that makes 24 + 100 - 96 = 28.
                  headerBorder = (header.bottom - header.top) + (outer.bottom - outer.top) - inner.bottom;
              })
        .Then("border -1, log view again",
              [&] {
                  // The test goes through the send view so that choosing the log view is a real
                  // change of view; the state of the menu item is read after that change.
                  config().SetValue("PnlLog.Border", CONFIGVALUE::Int(-1));
                  Post(run, CMD_SEND_VIEW);
                  Post(run, CMD_LOG_VIEW);
              })
        .Then("read", [&] { grayWithMinusOne = Grayed(run.Main().MenuBar().Menu(), CMD_BORDER_UP); });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    EXPECT_EQ(sizes, (std::vector<double>{0.0, 1.0, 1.5})) << "0.5 -> 0 -> 1.0 (below 0 becomes 1.0) -> 1.5";
    // The fonts are compared by handle, so this holds as long as the cache gives out one and the
    // same font for the same size, style and face.
    EXPECT_EQ(fontAfter, GetCachedFont(1.5, 0, 0, L"ＭＳ ゴシック"));
    EXPECT_TRUE(enabledWith122);
    EXPECT_GT(headerBorder, 10);
    EXPECT_EQ(borders, (std::vector<int>{114, 122, headerBorder}))
        << "8 pixels a step at 96 dpi; not above the list's header row";
    EXPECT_TRUE(grayWithMinusOne);
}

// However often the border is moved, the list's header row and one line of the script pane
// stay on show.
TEST_F(MainWindowTest, TheLogBorderKeepsTheHeaderRowAndALineOfThePane) {
    // The border starts well inside the panel, so that it has room to move both ways before a
    // limit stops it.
    Settings("PnlLog.Border = 122\r\n");
    CSCRIPTEDRUN run;
    // One picture of the layout, copied while the windows exist. The three rectangles are in
    // screen coordinates, so edges of different windows can be compared directly; the two heights
    // are in pixels.
    struct Look {
        int border;
        RECT header, pane, panel;
        int paneClient, line;
    };
    std::vector<Look> looks;
    // Run once at each end of the border's way. It measures the real windows and not just the
    // setting, since a setting within its limits would not prove that the header and the pane are
    // still on show.
    auto look = [&] {
        CLOGPANEL& panel = run.Main().LogPanel();
        Look l{};
        l.border = run.Main().Config().GetInt("PnlLog.Border");
        GetWindowRect(reinterpret_cast<HWND>(SendMessageW(panel.List().Handle(), LVM_GETHEADER, 0, 0)), &l.header);
        GetWindowRect(panel.Detail().Handle(), &l.pane);
        GetWindowRect(panel.Handle(), &l.panel);
        RECT client{};
        GetClientRect(panel.Detail().Handle(), &client);
        // A client rectangle starts at 0, 0, so its bottom is the height the text can use, without
        // the pane's frame.
        l.paneClient = client.bottom;
        HDC dc = GetDC(panel.Detail().Handle());
        // A device context fresh from GetDC has the system font selected, and its metrics would
        // give the wrong line height. The pane's own font is selected for the measurement, and the
        // old one goes back before the context is released.
        HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(panel.Detail().Handle(), WM_GETFONT, 0, 0)));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, old);
        ReleaseDC(panel.Detail().Handle(), dc);
        l.line = metrics.tmHeight;
        looks.push_back(l);
    };
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "a bottle, the log view",
            [&] {
                // The pane needs a script to show, and the next step waits until its text is no
                // longer empty. Without a selected bottle there would be no line to look at in the
                // screenshots.
                dm::INTAKEITEM item;
                item.kind = u"$broadcastMessage";
                item.channel = u"雑談";
                item.ghost = u"さくら";
                item.script = u"\\h\\s[0]境界のテスト\\e";
                item.mid = u"0123456789abcdef";
                run.Main().LogIntake(item);
                LogList_Newest()->flags &= ~LOGF_AUTOPLAY;  // the viewer would stand over the pane
                Post(run, CMD_LOG_VIEW);
            },
            [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
        .Then(
            "select it", [&] { SelectInCurrentTab(run.Main()); },
            [&] { return !WindowText(run.Main().LogPanel().Detail().Handle()).empty(); })
        .Then("thirty times down",
              [&] {
                  // Thirty steps of 8 pixels would take the border from 122 to 362 at 96 dpi if
                  // nothing held it back.
                  for (int i = 0; i < 30; ++i) Post(run, CMD_BORDER_DOWN);
              })
        .Then("look",
              [&] {
                  look();
                  // Taken before the commands for the way up are posted, so the picture shows the
                  // lower end.
                  SaveScreenPng(ScreenshotFolder() + L"log_border_thirty_down.png", RECT{0, 0, 250, 330});
                  // Sixty steps up are 480 pixels at 96 dpi, more than the thirty steps down could
                  // have added to the start of 122, so the border must run into its upper limit.
                  for (int i = 0; i < 60; ++i) Post(run, CMD_BORDER_UP);
              })
        .Then("look", [&] {
            look();
            SaveScreenPng(ScreenshotFolder() + L"log_border_sixty_up.png", RECT{0, 0, 250, 330});
        });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    // An ASSERT, because the checks at the end index both entries.
    ASSERT_EQ(looks.size(), 2u);
    for (const Look& l : looks) {
        EXPECT_GT(l.header.bottom - l.header.top, 10) << l.border;
        EXPECT_LE(l.header.bottom, l.pane.top) << l.border << ": the header row above the pane";
        EXPECT_LE(l.pane.bottom, l.panel.bottom) << l.border << ": the pane inside the panel";
        EXPECT_GE(l.paneClient, l.line) << l.border << ": a line of the pane on show";
    }
    EXPECT_GT(looks[0].border, 122) << "down moved it";
    EXPECT_LT(looks[1].border, looks[0].border) << "up moved it back";
}

// The text of the box is compared up to the viewer's part, which depends on the library found. The
// run with the viewer comes first, since the settings file that names a missing library stays in
// the folder once it is written.
TEST_F(MainWindowTest, VersionBoxWithAndWithoutTheViewer) {
    const std::u16string head = u"本体バージョン:\r\n　ドリフマ ver 0.77 / PPC (x64)\r\n\r\nビューアバージョン:\r\n　";
    for (bool withViewer : {true, false}) {
        if (!withViewer) Settings("Glimmora.LibraryName = \"NoSuchViewer.dll\"\r\n");
        // The prompt is shared by both runs; without this the second would count the boxes of the
        // first as well.
        prompt.boxes.clear();
        CSCRIPTEDRUN run;
        run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
            .Then(
                "version", [&] { Post(run, CMD_VERSION); }, [&] { return !prompt.boxes.empty(); });
        EXPECT_EQ(run.Run(), 0);
        ASSERT_EQ(prompt.boxes.size(), 2u) << "the version box and the closing question";
        const auto& box = prompt.boxes[0];
        EXPECT_EQ(box.caption, u"バージョン情報");
        EXPECT_EQ(box.style, dm::kMbIconInformation);
        // rfind with position 0 tries the start of the text and nothing else, so this is a test
        // for a prefix. It is an ASSERT because the substr below makes sense only behind that
        // prefix.
        ASSERT_EQ(box.text.rfind(head, 0), 0u);
        std::u16string viewer = box.text.substr(head.size());
        if (withViewer) {
            // The viewer's version is not fixed here; the test asks for a name, " ver " and
            // something around them.
            EXPECT_NE(viewer.find(u" ver "), std::u16string::npos);
            EXPECT_GT(viewer.size(), 5u);
        } else {
            EXPECT_EQ(viewer, u"インストールされていません");
        }
    }
}

// The statistics command is posted twice. Without a user id it must give a warning and no page;
// once the id is set it opens the page with the id in the address.
TEST_F(MainWindowTest, PagesOpenOnTheServerAndStatisticsNeedTheUserId) {
    Settings("SLPP.Host = \"bottles.example\"\r\nSLPP.HttpPort = 8080\r\n");
    CSCRIPTEDRUN run;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "pages",
            [&] {
                Post(run, CMD_CLIENT_HOME);
                Post(run, CMD_SERVICE_HOME);
                Post(run, CMD_STATISTICS);
            },
            [&] { return opener.opened.size() >= 2 && !prompt.boxes.empty(); })
        .Then(
            "with a user id",
            [&] {
                run.Main().Config().SetValue("SLPP.LUID", CONFIGVALUE::Text("AbC123", true));
                // Changed while the program runs, so the next address shows that host, port and id
                // are read when the command comes. Port 80 is written into the address as well,
                // though it is the default of http.
                run.Main().Config().SetValue("SLPP.HttpPort", CONFIGVALUE::Int(80));
                Post(run, CMD_STATISTICS);
            },
            [&] { return opener.opened.size() >= 3; });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    EXPECT_EQ(opener.opened,
              (std::vector<std::wstring>{L"http://bottles.example:8080/drifmar/", L"http://bottles.example:8080/",
                                         L"http://bottles.example:80/luidstat.cgi?luid=AbC123"}));
    ASSERT_EQ(prompt.boxes.size(), 2u) << "the warning and the closing question";
    EXPECT_EQ(prompt.boxes[0].text, u"LUIDがありません。");
    EXPECT_EQ(prompt.boxes[0].caption, u"ドリフマ");
}

// The channel box starts with one entry and gets two more, which makes indices 0 to 2. From 2,
// next gives 0; previous then gives 2 again, and once more gives 1.
TEST_F(MainWindowTest, PreviousAndNextWrapWithoutASelectionChange) {
    CSCRIPTEDRUN run;
    std::vector<int> picks;
    HWND box = nullptr;
    // Reads the selection from the control itself. It runs as a step of its own after each posted
    // command, when the command has been handled.
    auto pick = [&] { picks.push_back(static_cast<int>(SendMessageW(box, CB_GETCURSEL, 0, 0))); };
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("three channels",
              [&] {
                  box = run.Main().SendPanel().ChannelBox().Handle();
                  SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"雑談"));
                  SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"テスト"));
                  // CB_SETCURSEL sends the parent no CBN_SELCHANGE, so the test starts on the last
                  // entry without setting off what a choice by the user would.
                  SendMessageW(box, CB_SETCURSEL, 2, 0);
                  Post(run, CMD_NEXT_ITEM);
              })
        .Then("read", pick)
        .Then("previous", [&] { Post(run, CMD_PREVIOUS_ITEM); })
        .Then("read", pick)
        .Then("previous", [&] { Post(run, CMD_PREVIOUS_ITEM); })
        .Then("read", pick);
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(picks, (std::vector<int>{0, 2, 1})) << "the last wraps to the first and back";
}

// The send box starts with the same text that the clear command puts in, so the test first writes
// something else; otherwise neither the clear nor the undo could be told from no change.
TEST_F(MainWindowTest, ClearCanBeUndoneAndPutsTheCaretBeforeTheEnd) {
    CSCRIPTEDRUN run;
    std::wstring afterStart, afterClear, afterUndo;
    DWORD selection = 0;
    HWND box = nullptr;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("read the start",
              [&] {
                  box = run.Main().SendPanel().SendBox().Handle();
                  afterStart = WindowText(box);
                  // This is the text that the undo must bring back. In a standard edit control
                  // WM_SETTEXT empties the undo buffer, so the clear has to go in as an edit that
                  // can be undone for the last check to hold.
                  SetWindowTextW(box, L"\\h\\s[0]書きかけ");
                  Post(run, CMD_CLEAR);
              })
        .Then("read", [&] {
            afterClear = WindowText(box);
            // Read before the undo, which changes the selection. EM_GETSEL packs the start into
            // the low word and the end into the high word; equal values mean a bare caret.
            selection = static_cast<DWORD>(SendMessageW(box, EM_GETSEL, 0, 0));
            SendMessageW(box, EM_UNDO, 0, 0);
            afterUndo = WindowText(box);
        });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_EQ(afterStart, L"\\t\\u\\s[10]\\h\\s[0]\\e");
    EXPECT_EQ(afterClear, L"\\t\\u\\s[10]\\h\\s[0]\\e");
    EXPECT_EQ(LOWORD(selection), 17);
    EXPECT_EQ(HIWORD(selection), 17);
    EXPECT_EQ(afterUndo, L"\\h\\s[0]書きかけ");
}

// The same keys are pressed in both views, because each view has its own shortcut table. The
// commands are recorded by the run, so the test can check both what a key caused and what it did
// not.
TEST_F(MainWindowTest, ShortcutsOfBothViewsAndOfPhrases) {
    // The folder and the phrase file have to exist before the run is built, so that the phrase and
    // its shortcut are there when the program starts.
    CreateDirectoryW(folder.File(L"Consts").c_str(), nullptr);
    // A group for every ghost with one phrase on ctrl+shift+F5 ("\h|\e").
    WriteFileBytes(folder.File(L"Consts\\test.txt"),
                   std::string("\x83\x65\x83\x58\x83\x67\r\n"  // テスト
                               "\tctrl+shift+F5\t\x83\x89\x83\x78\x83\x8b\t\\h|\\e\r\n"));
    CSCRIPTEDRUN run;
    HWND box = nullptr;
    std::wstring inserted, afterLogView;
    DWORD caret = 0;
    size_t commandsBefore = 0;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "Ctrl+N, F9, Ctrl+Right",
            [&] {
                box = run.Main().SendPanel().SendBox().Handle();
                // The keys are real input and go to the window with the focus, so the box gets it
                // first. The step then waits for the command of the last key, Ctrl+Right; the
                // earlier keys have been taken by then.
                SetFocus(box);
                PressKey('N', true);
                PressKey(VK_F9);
                PressKey(VK_RIGHT, true);
            },
            [&] { return Saw(run, CMD_NEXT_ITEM); })
        .Then(
            "the phrase shortcut",
            [&] {
                // The caret is put between a and b. The phrase \h|\e goes in there, which gives
                // a\h\ebc, and the | itself is left out: the caret ends at 1 + 2 = 3, behind the
                // \h.
                SetWindowTextW(box, L"abc");
                SendMessageW(box, EM_SETSEL, 1, 1);
                PressKey(VK_F5, true, true);
            },
            [&] { return WindowText(box) != L"abc"; })
        .Then("read",
              [&] {
                  inserted = WindowText(box);
                  caret = static_cast<DWORD>(SendMessageW(box, EM_GETSEL, 0, 0));
                  Post(run, CMD_LOG_VIEW);
              })
        .WaitFor("log view", [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
        .Then(
            "Ctrl+V, Ctrl+A, Ctrl+C, Ctrl+D, F9 and the phrase in the log view",
            [&] {
                // Marks where the log view's part of the recorded commands begins, so that the F9
                // pressed earlier in the send view is not mixed up with the one below.
                commandsBefore = run.commands.size();
                // Takes the focus away from the send box, so that Ctrl+V, Ctrl+A and Ctrl+C cannot
                // act there as plain edit keys and change the text compared at the end.
                SetFocus(run.Window());
                PressKey('V', true);
                PressKey('A', true);
                PressKey('C', true);
                PressKey('D', true);
                PressKey(VK_F9);
                PressKey(VK_F5, true, true);
            },
            [&] { return Saw(run, 50001); })
        .Then("read", [&] { afterLogView = WindowText(box); });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    for (int c : {CMD_CLEAR, CMD_NEXT_ITEM, CMD_LOG_C, CMD_LOG_D}) {
        EXPECT_TRUE(Saw(run, c)) << c;
    }
    for (int c : {CMD_SEND, CMD_VOTE, CMD_AGREE}) {
        EXPECT_FALSE(Saw(run, c)) << c << ": gray while disconnected, so its shortcut does nothing";
    }
    EXPECT_EQ(inserted, L"a\\h\\ebc");
    EXPECT_EQ(LOWORD(caret), 3) << "the caret where the | was";
    // Copies the commands from the mark to the end of the run; the count below looks at these and
    // not at the send view's.
    std::vector<int> logViewCommands(run.commands.begin() + static_cast<long>(commandsBefore), run.commands.end());
    EXPECT_EQ(std::count(logViewCommands.begin(), logViewCommands.end(), CMD_SEND), 0) << "no F9 in the log view";
    EXPECT_EQ(afterLogView, inserted) << "a phrase in the log view is dropped";
}

// Starts a real second program, because the test is about which program has the foreground. The
// keys go in as real input, so they reach whatever window is in front.
TEST_F(MainWindowTest, NoShortcutsWhileAnotherProgramIsInFront) {
    CSCRIPTEDRUN run;
    PROCESS_INFORMATION other{};
    HWND otherWindow = nullptr;
    size_t before = 0;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "start another program",
            [&] {
                STARTUPINFOW si{};
                si.cb = sizeof si;
                // An array and not a literal, since CreateProcessW may write into the command line
                // it is given.
                wchar_t command[] = L"notepad.exe";
                // A failed ASSERT inside a lambda leaves that lambda and not the test, so the
                // remaining steps are still gone through.
                ASSERT_TRUE(
                    CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &other));
            },
            [&] {
                otherWindow = FindWindowW(L"Notepad", nullptr);
                return otherWindow && IsWindowVisible(otherWindow);
            },
            15000)
        .Then("keys to the other program",
              [&] {
                  SetForegroundWindow(otherWindow);
                  // Gives both programs time to take in the change of the foreground before the
                  // commands are counted.
                  PumpFor(200);
                  before = run.commands.size();
                  PressKey('N', true);
                  PressKey(VK_F9);
                  // That a command does not come can be seen only after waiting a while, so the
                  // keys get half a second to show an effect.
                  PumpFor(500);
              })
        .Then("end it", [&] {
            EXPECT_EQ(run.commands.size(), before) << "no shortcut reached the main window";
            EXPECT_FALSE(run.Main().Active());
            TerminateProcess(other.hProcess, 0);
            // Waits up to five seconds for the process to be gone, so that its window does not
            // stand over the next test. Both handles come from CreateProcessW and are the caller's
            // to close.
            WaitForSingleObject(other.hProcess, 5000);
            CloseHandle(other.hProcess);
            CloseHandle(other.hThread);
        });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
}

// Three sends stop at three different places: at the confirmation, at the check of the tags before
// it, and at the connection after it. The prompt answers with the value set beforehand, so
// `answer` is set before each command that depends on it.
TEST_F(MainWindowTest, SendWithoutAServerAsksFailsAndWritesNothing) {
    CSCRIPTEDRUN run;
    HWND box = nullptr;
    std::vector<CRECORDINGPROMPT::Box> cancelled, refused, failed;
    bool echoedAfterFailure = true;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("send, answer Cancel",
              [&] {
                  box = run.Main().SendPanel().SendBox().Handle();
                  SetWindowTextW(box, L"\\h\\s[0]こんにちは、世界\\e");
                  prompt.answer = dm::kIdCancel;
                  Post(run, CMD_SEND);
              })
        .Then("a refused tag",
              [&] {
                  // The boxes of one send are copied and cleared before the next command is
                  // posted, so that each list holds the boxes of one send alone.
                  cancelled = prompt.boxes;
                  prompt.boxes.clear();
                  // From here on a confirmation would be accepted. One box in `refused` therefore
                  // means that the check of the tags stopped the send, not the user's answer.
                  prompt.answer = dm::kIdOk;
                  SetWindowTextW(box, L"\\h\\![open,browser]\\e");
                  Post(run, CMD_SEND);
              })
        .Then(
            "send, answer OK: not connected",
            [&] {
                refused = prompt.boxes;
                prompt.boxes.clear();
                SetWindowTextW(box, L"\\h\\s[0]こんにちは\\e");
                Post(run, CMD_SEND);
            },
            [&] { return prompt.boxes.size() >= 2; })
        .Then("read", [&] {
            failed = prompt.boxes;
            // Read during the run. No bottle is taken in by this test, so an entry in the log
            // could only be an echo of the send.
            echoedAfterFailure = LogList_Newest() != nullptr;
        });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0].caption, u"送信確認");
    EXPECT_EQ(cancelled[0].style, dm::kMbIconWarning | dm::kMbOkCancel);
    EXPECT_EQ(cancelled[0].text,
              u"このメッセージを送信します。\r\nよろしいですか？\r\n\r\n　チャンネル名: --送信先ﾁｬﾝﾈﾙ--\r\n　ゴースト: "
              u"(CH推奨)");
    ASSERT_EQ(refused.size(), 1u) << "a refused script stops before the confirmation";
    EXPECT_EQ(refused[0].text, u"使用禁止のタグを検出しました．");
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[1].caption, u"ドリフマ");
    // Compared as a prefix up to "0x", because the code behind it depends on how the connection
    // failed. The first box of this send is the confirmation, which is why the failure is looked
    // for at index 1.
    EXPECT_EQ(failed[1].text.rfind(u"送信に失敗しました。\r\nCode: 0x", 0), 0u);
    EXPECT_FALSE(echoedAfterFailure) << "no echo";
    EXPECT_EQ(GetFileAttributesW(folder.File(L"Sent_log.txt").c_str()), INVALID_FILE_ATTRIBUTES) << "no sent-log line";
}

// Vote and agree without a connection and without a stored user id fail with result 1: the
// failure box names what failed and the code, under the program's caption.
TEST_F(MainWindowTest, VoteWithoutAUserIdShowsTheFailureBox) {
    CSCRIPTEDRUN run;
    std::vector<CRECORDINGPROMPT::Box> boxes;
    HWND mainWindow = nullptr;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("a votable bottle in the log view",
              [&] {
                  // Vote and agree work on the selected bottle, so one is taken in and its row
                  // selected before the commands are posted.
                  Bottle(run, u"雑談", u"\\h\\s[0]投票してね\\e", u"0123456789abcdef");
                  Post(run, CMD_LOG_VIEW);
              })
        .Then(
            "select the row", [&] { SelectInCurrentTab(run.Main()); },
            [&] { return run.Main().LogPanel().SelectedEntry() != nullptr; })
        .Then(
            "vote and agree",
            [&] {
                // Both commands are gray while disconnected, so no shortcut would bring them here.
                // A posted WM_COMMAND goes straight to the window and reaches the handlers all the
                // same.
                Post(run, CMD_VOTE);
                Post(run, CMD_AGREE);
            },
            [&] { return prompt.boxes.size() >= 2; })
        .Then("read", [&] {
            // Copied before the program closes, so the closing question is not among them and the
            // count is exactly the two failure boxes.
            boxes = prompt.boxes;
            mainWindow = run.Window();
        });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    ASSERT_EQ(boxes.size(), 2u);
    // Both commands give the same text: the failure box speaks of the vote for agree as well, with
    // the result 1 as eight hexadecimal digits.
    for (const auto& box : boxes) {
        EXPECT_EQ(box.text, u"投票に失敗しました。\r\nCode: 0x00000001");
        EXPECT_EQ(box.caption, u"ドリフマ");
        EXPECT_EQ(box.style, dm::kMbIconWarning);
        EXPECT_EQ(box.owner, static_cast<void*>(mainWindow));
    }
}

TEST_F(MainWindowTest, PreviewPlaysAndEchoesOnlyWithBit0x10) {
    // The two values differ in bit 0x10 alone. Both keep 0x400, so the program starts in the send
    // view either way.
    for (int property : {0x1457, 0x1447}) {
        Settings("WndMain.Property = " + std::to_string(property) + "\r\n");
        CSCRIPTEDRUN run;
        // The program frees its log at teardown: what the test reads is copied during the run.
        bool echoed = false, localEcho = false;
        std::u16string echoChannel, echoScript;
        size_t queued = 0;
        run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
            .Then("preview",
                  [&] {
                      SetWindowTextW(run.Main().SendPanel().SendBox().Handle(), L"\\h\\s[0]確認だよ\\e");
                      // Sent, not posted: the command has been handled when SendMessageW returns,
                      // so the queue can be read before the message loop gives the viewer a chance
                      // to take the script.
                      SendMessageW(run.Window(), WM_COMMAND, CMD_PREVIEW, 0);
                      queued = run.Main().Bridge()->Bridge().QueueLength();
                      if (CLOGENTRY* echo = LogList_Newest()) {
                          echoed = true;
                          // Turned into strings of the test's own, as the entry does not outlive
                          // the run.
                          echoChannel = std::u16string(echo->Channel());
                          echoScript = std::u16string(echo->Script());
                          localEcho = (echo->flags & LOGF_LOCALECHO) != 0;
                      }
                  })
            .WaitFor("the viewer takes it", [&] { return run.Main().Bridge()->Bridge().QueueLength() == 0; });
        EXPECT_EQ(run.Run(), 0);
        EXPECT_TRUE(run.failures.empty()) << run.failures.front();
        EXPECT_EQ(queued, 1u) << "the preview went to the hand-off";
        if (property & 0x10) {
            // An ASSERT, because the strings compared next are filled only if there was an echo.
            ASSERT_TRUE(echoed) << "bit 0x10: the preview is echoed";
            EXPECT_EQ(echoChannel, u"(クリップ)");
            EXPECT_EQ(echoScript, u"\\h\\s[0]確認だよ\\e");
            EXPECT_TRUE(localEcho);
        } else {
            EXPECT_FALSE(echoed);
        }
    }
}

// What a user sees of the send flow and the menus: the confirmation box, the version box and a
// phrase group's popup, with the sample phrase files of the program folder.
TEST_F(MainWindowTest, ScreenshotsOfTheBoxesAndThePhrasePopup) {
    CreateDirectoryW(folder.File(L"Consts").c_str(), nullptr);
    WIN32_FIND_DATAW found;
    // Fills `found` with the first file already, which is why the loop below copies first and asks
    // for the next one afterwards.
    HANDLE search = FindFirstFileW((std::wstring(DM_SAMPLE_PHRASES_DIR) + L"\\*.txt").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << "the host build writes the sample phrases";
    do {
        CopyFileW((std::wstring(DM_SAMPLE_PHRASES_DIR) + L"\\" + found.cFileName).c_str(),
                  folder.File(std::wstring(L"Consts\\") + found.cFileName).c_str(), FALSE);
    } while (FindNextFileW(search, &found));
    FindClose(search);

    const std::wstring shots = ScreenshotFolder();
    // Both prompts are declared before the run, so they outlive it. Cancel ends the send at the
    // confirmation: no connection is tried, and no failure box comes after the picture.
    CSHOWINGPROMPT confirm(shots + L"send_confirmation_box.png", IDCANCEL);
    CSHOWINGPROMPT version(shots + L"version_box.png", IDOK);
    CSCRIPTEDRUN run;
    bool popupOpened = false;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "the confirmation box",
            [&] {
                SetWindowTextW(run.Main().SendPanel().SendBox().Handle(), L"\\h\\s[0]こんにちは、世界。\\e");
                // The prompt is exchanged in the same step, before the command is posted, so that
                // the box the command opens goes to the one that takes the picture.
                dm::SetPrompt(&confirm);
                Post(run, CMD_SEND);
            },
            [&] { return !confirm.texts.empty(); })
        .Then(
            "the version box",
            [&] {
                dm::SetPrompt(&version);
                Post(run, CMD_VERSION);
            },
            [&] { return !version.texts.empty(); })
        .Then(
            "the first phrase group's popup",
            [&] {
                // The recording prompt comes back for the closing question; otherwise it would go
                // to the prompt of the version box.
                dm::SetPrompt(&prompt);
                // An open popup menu runs a message loop of its own inside the command. The
                // picture and the EndMenu are therefore arranged before the command is posted: the
                // callback comes while the menu is open, and closes it so that the run can go on.
                AfterDelay(500, [&] {
                    popupOpened = OpenPopupMenuWindow() != nullptr;
                    SaveScreenPng(ScreenshotFolder() + L"phrase_popup.png", RECT{0, 0, 400, 340});
                    EndMenu();
                });
                Post(run, CMD_PHRASE_GROUP_FIRST);
            },
            [&] { return popupOpened; });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    EXPECT_TRUE(popupOpened);
}

// In the log view the previous and next commands show the tab they choose, stepping over the
// separator, which holds no tab.
TEST_F(MainWindowTest, PreviousAndNextShowTabsInTheLogView) {
    // Each step records the tab that the command before it led to and then posts the next command,
    // so `shown` holds the whole way in order, starting with the tab chosen by hand.
    CSCRIPTEDRUN run;
    std::vector<std::u16string> shown;
    auto current = [&] {
        CLOGPANEL& panel = run.Main().LogPanel();
        for (int i = 0; i < panel.TabCount(); ++i) {
            // The test for null comes first: a separator has no record, and without it a separator
            // would count as the current tab whenever CurrentTab() is null too.
            if (panel.TabRecord(i) && panel.TabRecord(i) == panel.CurrentTab()) return panel.TabText(i);
        }
        return std::u16string();
    };
    // The two bottles differ in channel and mid; each channel gets its own tab, which gives the
    // commands something to step through.
    auto bottle = [&](const char16_t* channel, const char16_t* mid) { Bottle(run, channel, u"\\h\\s[0]やあ\\e", mid); };
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("bottles on two channels, the log view",
              [&] {
                  bottle(u"雑談", u"0123456789abcdef");
                  bottle(u"テスト", u"fedcba9876543210");
                  Post(run, CMD_LOG_VIEW);
              })
        .Then("show カレント",
              [&] {
                  CLOGPANEL& panel = run.Main().LogPanel();
                  panel.SelectTab(panel.FindTab(u"カレント"));
                  panel.ShowTab();
                  shown.push_back(current());
                  Post(run, CMD_NEXT_ITEM);
              })
        .Then("next",
              [&] {
                  shown.push_back(current());
                  Post(run, CMD_NEXT_ITEM);
              })
        .Then("next",
              [&] {
                  shown.push_back(current());
                  Post(run, CMD_NEXT_ITEM);
              })
        .Then("next: past the separator",
              [&] {
                  shown.push_back(current());
                  Post(run, CMD_PREVIOUS_ITEM);
              })
        .Then("previous: past the separator", [&] { shown.push_back(current()); });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    // From カレント next goes over 雑談 to テスト, then past the separator and round to カレント; previous goes
    // the same way back to テスト. An empty string in the list would mean that a step had ended where
    // there is no tab.
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"カレント", u"雑談", u"テスト", u"カレント", u"テスト"}));
}

// The edit commands act on the box that has the focus (the send box in the send view, the
// script pane in the log view), and "このBottleを再生" plays the selected bottle.
TEST_F(MainWindowTest, EditCommandsFollowTheFocusAndPlayQueuesTheSelectedBottle) {
    CSCRIPTEDRUN run;
    HWND box = nullptr;
    std::wstring afterCut, afterPaste, afterUndo, copied;
    DWORD selectedAll = 0;
    bool requested = false;
    size_t queued = 0;
    // The handle from GetClipboardData stays the clipboard's property, so it is not freed here,
    // and the text is copied before the clipboard is closed. The result is empty if the clipboard
    // cannot be opened or holds no text.
    auto clipboard = [] {
        std::wstring text;
        if (OpenClipboard(nullptr)) {
            if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
                if (auto* p = static_cast<const wchar_t*>(GlobalLock(data))) text = p;
                GlobalUnlock(data);
            }
            CloseClipboard();
        }
        return text;
    };
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("select all, cut",
              [&] {
                  box = run.Main().SendPanel().SendBox().Handle();
                  SetWindowTextW(box, L"\\h\\s[0]切り取ってね\\e");
                  SetFocus(box);
                  // Posted messages keep their order, so everything is selected by the time the
                  // cut is handled.
                  Post(run, CMD_SELECT_ALL);
                  Post(run, CMD_CUT);
              })
        .Then("paste twice",
              [&] {
                  afterCut = WindowText(box);
                  // Pasting twice shows how far the undo reaches: it must leave the first paste
                  // and take back the second.
                  Post(run, CMD_PASTE);
                  Post(run, CMD_PASTE);
              })
        .Then("undo",
              [&] {
                  afterPaste = WindowText(box);
                  Post(run, CMD_UNDO);
              })
        .Then("no focus, no command",
              [&] {
                  afterUndo = WindowText(box);
                  // With the focus on the main window neither box is meant, so the cut must change
                  // nothing. The text is read just before it and compared in the next step.
                  SetFocus(run.Window());
                  Post(run, CMD_CUT);
              })
        .Then("a bottle in the log view, copy from the script pane",
              [&] {
                  EXPECT_EQ(WindowText(box), afterUndo) << "cut without the send box's focus does nothing";
                  Bottle(run, u"雑談", u"\\h\\s[0]再生してね\\e", u"0123456789abcdef");
                  Post(run, CMD_LOG_VIEW);
              })
        .Then(
            "select the row", [&] { SelectInCurrentTab(run.Main()); },
            [&] { return !WindowText(run.Main().LogPanel().Detail().Handle()).empty(); })
        .Then("select all and copy in the script pane; play",
              [&] {
                  // The same two commands as in the send view, now with the focus in the script
                  // pane; what arrives on the clipboard must be the script of the bottle.
                  SetFocus(run.Main().LogPanel().Detail().Handle());
                  Post(run, CMD_SELECT_ALL);
                  Post(run, CMD_COPY);
                  // Sent, so that the queue and the flag can be read before the viewer takes the
                  // bottle. It overtakes the two posted commands above, which does no harm: play
                  // works on the selected row, not on the selected text.
                  SendMessageW(run.Window(), WM_COMMAND, CMD_PLAY, 0);
                  queued = run.Main().Bridge()->Bridge().QueueLength();
                  CLOGENTRY* entry = run.Main().LogPanel().SelectedEntry();
                  requested = entry && (entry->flags & LOGF_PLAYREQUEST);
              })
        .Then("read", [&] {
            selectedAll = static_cast<DWORD>(SendMessageW(run.Main().LogPanel().Detail().Handle(), EM_GETSEL, 0, 0));
            copied = clipboard();
        });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    EXPECT_EQ(afterCut, L"");
    EXPECT_EQ(afterPaste, L"\\h\\s[0]切り取ってね\\e\\h\\s[0]切り取ってね\\e");
    EXPECT_EQ(afterUndo, L"\\h\\s[0]切り取ってね\\e") << "undo takes the last paste back";
    // The low word is the start of the selection. That it reaches to the end is shown by the
    // copied text, which is the whole script.
    EXPECT_EQ(LOWORD(selectedAll), 0);
    EXPECT_EQ(copied, L"\\h\\s[0]再生してね\\e");
    EXPECT_TRUE(requested);
    EXPECT_EQ(queued, 1u) << "the selected bottle went to the hand-off";
}

// Characters Shift-JIS cannot carry are named before the confirmation: by default the user
// goes back to the text, at the first of them; "はい" goes on to the confirmation with them
// replaced.
TEST_F(MainWindowTest, UnsendableCharactersAreNamedBeforeTheConfirmation) {
    // The same text is sent twice, first answered with いいえ and then with はい. In between, the test
    // checks that the box still holds the text as written, so the replacement does not touch what
    // the user sees.
    CSCRIPTEDRUN run;
    CSHOWINGPROMPT back(ScreenshotFolder() + L"unsendable_characters_box.png", IDNO);
    // Holds one character outside Shift-JIS that takes a single UTF-16 unit, é, and one that takes
    // two, 😀, so the naming of both kinds is tested.
    const std::wstring script = L"\\h\\s[0]カフェ café 😀\\e";
    std::wstring afterBack;
    DWORD selection = 0;
    std::vector<CRECORDINGPROMPT::Box> goingOn;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "send, answer いいえ",
            [&] {
                SetWindowTextW(run.Main().SendPanel().SendBox().Handle(), script.c_str());
                dm::SetPrompt(&back);
                Post(run, CMD_SEND);
            },
            [&] { return !back.texts.empty(); })
        .Then(
            "send, answer はい",
            [&] {
                HWND box = run.Main().SendPanel().SendBox().Handle();
                afterBack = WindowText(box);
                selection = static_cast<DWORD>(SendMessageW(box, EM_GETSEL, 0, 0));
                dm::SetPrompt(&prompt);
                // This one answer is given to both boxes that follow, the list of characters and
                // then the confirmation.
                prompt.answer = dm::kIdYes;
                Post(run, CMD_SEND);
            },
            [&] { return prompt.boxes.size() >= 2; })
        .Then("read", [&] {
            goingOn = prompt.boxes;
            prompt.answer = dm::kIdOk;  // the closing question
        });
    EXPECT_EQ(run.Run(), 0);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    ASSERT_EQ(back.texts.size(), 1u);
    // The characters are named in the order of the text. The 😀 has to appear as the one code point
    // U+1F600 and not as the two surrogates it is stored in.
    EXPECT_EQ(back.texts[0].rfind(u"次の文字はボトルで送れません。\r\n　é (U+00E9)\r\n　😀 (U+1F600)\r\n", 0), 0u);
    EXPECT_EQ(afterBack, script) << "the text is the user's as it was";
    // Seven characters for \h and \s[0], then カフェ, a space and "caf" put the é at 7 + 3 + 1 + 3 =
    // 14.
    EXPECT_EQ(LOWORD(selection), 14) << "the é selected";
    EXPECT_EQ(HIWORD(selection), 15);
    // At least two, because the test leaves open whether a further box follows the confirmation.
    ASSERT_GE(goingOn.size(), 2u);
    EXPECT_EQ(goingOn[0].style, dm::kMbIconWarning | dm::kMbYesNo | dm::kMbDefaultSecond) << "いいえ is the default";
    EXPECT_EQ(goingOn[1].caption, u"送信確認") << "はい goes on to the confirmation";
    EXPECT_EQ(goingOn[1].text.rfind(u"このメッセージを送信します。", 0), 0u);
}

// A handler that throws while a window of the program takes a message (the tick of a timer on
// the main window, hooked through the window chain as the program's own timers are) leaves its
// line in Drifmar_log.txt and shows the failure box on the main window; the program goes on:
// the next command is handled, and it ends as usual.
TEST_F(MainWindowTest, AHandlerThatThrowsGivesTheLineAndTheBoxAndTheProgramGoesOn) {
    constexpr unsigned kTimer = 77;
    CSCRIPTEDRUN run;
    CSHOWINGPROMPT failure(ScreenshotFolder() + L"unexpected_failure_box.png", IDOK);
    // Made inside a step, since it needs the main window, and taken down in the last step while
    // that window still exists.
    std::unique_ptr<CWIN32TIMERHOST<0x7E57>> timers;
    int ticks = 0;
    std::string line;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "a tick that throws",
            [&] {
                dm::SetPrompt(&failure);
                timers = std::make_unique<CWIN32TIMERHOST<0x7E57>>(run.Window());
                timers->StartTimer(kTimer, 10, [&] {
                    ++ticks;
                    // Stopped before the throw, as nothing after it is reached. A timer left
                    // running at 10 ms would tick and throw again while the failure box is open,
                    // giving more than the one line and the one box.
                    timers->StopTimer(kTimer);
                    throw std::runtime_error("the tick failed");
                });
            },
            [&] { return !failure.texts.empty(); })
        .Then(
            "the log view",
            [&] {
                dm::SetPrompt(&prompt);  // the closing question
                // Read as soon as the box has been seen, so what the program may write when it
                // ends is not part of it.
                line = ReadFileBytes(folder.File(L"Drifmar_log.txt"));
                Post(run, CMD_LOG_VIEW);
            },
            [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
        .Then("the timer host goes", [&] { timers.reset(); });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_EQ(ticks, 1);
    ASSERT_EQ(failure.texts.size(), 1u);
    EXPECT_EQ(failure.texts[0], u"予期しないエラーが発生しました。\r\nCode: 0x00000113");  // WM_TIMER
    // The line is stamped like the others ("YY/MM/DD hh:mm:ss "), with the procedure, the
    // exception's text and the message.
    const std::string tail = " CWIN32TIMERHOST.Proc(the tick failed): ErrorCode 0x00000113.\r\n";
    // The search is for the end of the line, as the stamp before it changes with the time.
    const std::size_t at = line.find(tail);
    ASSERT_NE(at, std::string::npos) << "no line for the failure in Drifmar_log.txt: " << line;
    // The stamp "YY/MM/DD hh:mm:ss" has 17 characters, and its following space is the first of
    // `tail`. The line thus begins at at - 17: either that is the start of the file, or a newline
    // stands at at - 18. The test for 17 comes first, so the index cannot run below 0.
    ASSERT_GE(at, 17u);
    EXPECT_TRUE(at == 17 || line[at - 18] == '\n') << line;
    EXPECT_EQ(line.find("CWIN32TIMERHOST", at + tail.size()), std::string::npos) << "one line: " << line;
}

}  // namespace
