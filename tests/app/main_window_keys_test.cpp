// The main window in-process, driven with real keys and clicks: where the keyboard focus goes
// when a view is shown (also at start-up and while another program is in front), the popups
// of the panels' controls, the shortcuts of gray commands, the edit keys of the edit boxes,
// and the buttons' underlined letters.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/app/main_window.h"
#include "client/app/resource_ids.h"
#include "client/log/log_entry.h"
#include "common/config/config_file.h"
#include "common/util/module_path.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_folder.h"
#include "tests/support/gui_support.h"
#include "tests/util/recording_prompt.h"

namespace {

class MainWindowKeysTest : public testing::Test {
protected:
    void SetUp() override {
        dm::SetModuleFolderForTests(std::u16string(reinterpret_cast<const char16_t*>(folder.Path().c_str())));
    }
    void TearDown() override {
        dm::SetModuleFolderForTests(u"");
        LogList_Clear();
    }
    void Settings(const std::string& lines) { WriteFileBytes(folder.File(L"Drifmar_cfg.txt"), lines); }
    void Post(CSCRIPTEDRUN& run, int command) { PostMessageW(run.Window(), WM_COMMAND, static_cast<WPARAM>(command), 0); }
    static bool Saw(CSCRIPTEDRUN& run, int command, size_t from = 0) {
        return std::find(run.commands.begin() + static_cast<long>(std::min(from, run.commands.size())),
                         run.commands.end(), command) != run.commands.end();
    }
    static HWND SendBox(CSCRIPTEDRUN& run) { return run.Main().SendPanel().SendBox().Handle(); }
    static HWND List(CSCRIPTEDRUN& run) { return run.Main().LogPanel().List().Handle(); }
    static HWND Detail(CSCRIPTEDRUN& run) { return run.Main().LogPanel().Detail().Handle(); }
    // Two bottles in the log, "カレント" shown.
    static void TwoBottles(CSCRIPTEDRUN& run) {
        for (const char16_t* mid : {u"0123456789abcdef", u"fedcba9876543210"}) {
            dm::INTAKEITEM item;
            item.kind = u"$broadcastMessage";
            item.channel = u"雑談";
            item.ghost = u"さくら";
            item.script = u"\\h\\s[0]キーのテスト\\e";
            item.mid = mid;
            run.Main().LogIntake(item);
        }
    }
    static void ShowCurrentTab(CSCRIPTEDRUN& run) {
        CLOGPANEL& panel = run.Main().LogPanel();
        panel.SelectTab(panel.FindTab(u"カレント"));
        panel.ShowTab();
    }
    // A click on the menu bar's button of the command, as a user switches views.
    static void ClickBarButton(CSCRIPTEDRUN& run, int command) {
        HWND bar = run.Main().MenuBar().Handle();
        RECT r{};
        SendMessageW(bar, TB_GETRECT, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(&r));
        POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(bar, &centre);
        ClickAt(centre);
    }
    static void Type(const wchar_t* keys) {
        for (const wchar_t* k = keys; *k; ++k) PressKey(static_cast<WORD>(*k));
    }

    TestFolder folder;
    CINSTALLEDPROMPT prompt;
};

// Switching views by the menu bar's buttons: the keys that follow go to the view on show,
// never into the hidden panel.
TEST_F(MainWindowKeysTest, TheFocusFollowsTheViewBothWays) {
    CSCRIPTEDRUN run;
    std::wstring before;
    HWND focusInLogView = nullptr, focusInSendView = nullptr, sendBox = nullptr, list = nullptr;
    int rowBeforeDown = -2, rowAfterDown = -2, rowAfterSendViewDown = -2;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("bottles, text, then ログモード", [&] {
            sendBox = SendBox(run);
            list = List(run);
            TwoBottles(run);
            SetWindowTextW(SendBox(run), L"\\h\\s[0]書きかけ");
            before = WindowText(SendBox(run));
            ClickBarButton(run, CMD_LOG_VIEW);
        }, [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
        .Then("show カレント, type letters and Enter", [&] {
            ShowCurrentTab(run);
            focusInLogView = GetFocus();
            rowBeforeDown = run.Main().LogPanel().List().SelectedRow();
            Type(L"QW");
            PressKey(VK_RETURN);
            PressKey(VK_DOWN);
        }, [&] { return run.Main().LogPanel().List().SelectedRow() != rowBeforeDown; }, 2000)
        .Then("送信モード", [&] {
            rowAfterDown = run.Main().LogPanel().List().SelectedRow();
            EXPECT_EQ(WindowText(SendBox(run)), before) << "the keys in the log view never reach the send box";
            ClickBarButton(run, CMD_SEND_VIEW);
        }, [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("type and press Down", [&] {
            focusInSendView = GetFocus();
            SendMessageW(SendBox(run), EM_SETSEL, static_cast<WPARAM>(-1), -1);
            Type(L"K");
            PressKey(VK_DOWN);
        }, [&] { return WindowText(SendBox(run)) != before; }, 2000)
        .Then("read", [&] { rowAfterSendViewDown = run.Main().LogPanel().List().SelectedRow(); });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_EQ(focusInLogView, list) << "the log view gives its list the focus";
    EXPECT_NE(rowAfterDown, rowBeforeDown) << "Down moved the list's selection";
    EXPECT_EQ(focusInSendView, sendBox) << "the send view gives its box the focus";
    EXPECT_EQ(rowAfterSendViewDown, rowAfterDown) << "Down in the send view leaves the hidden list alone";
}

// The view the settings choose at start-up gets the focus; with none, the main window has it
// and typing changes nothing.
TEST_F(MainWindowKeysTest, TheFocusAtStartUpFollowsTheChosenView) {
    struct Case {
        int property;
        int view;
        const char* control;  // "send box", "list" or "main window"
    };
    for (const Case& c : {Case{0x1457, CMAINWINDOW::kSendView, "send box"}, Case{0x1857, CMAINWINDOW::kLogView, "list"},
                          Case{0x1057, CMAINWINDOW::kNoView, "main window"}}) {
        Settings("WndMain.Property = " + std::to_string(c.property) + "\r\n");
        CSCRIPTEDRUN run;
        HWND focus = nullptr, expected = nullptr;
        std::wstring textBefore, textAfter;
        run.WaitFor("the start-up commands", [&] { return Saw(run, CMD_CLEAR); })
            .Then("settle", [] { PumpFor(200); })
            .Then("type", [&] {
                focus = GetFocus();
                expected = c.view == CMAINWINDOW::kSendView ? SendBox(run)
                           : c.view == CMAINWINDOW::kLogView ? List(run)
                                                             : run.Window();
                textBefore = WindowText(SendBox(run));
                Type(L"QZ");
            })
            .Then("settle", [] { PumpFor(200); })
            .Then("read", [&] { textAfter = WindowText(SendBox(run)); });
        EXPECT_EQ(run.Run(), 0);
        for (const std::string& f : run.failures) ADD_FAILURE() << f;
        EXPECT_EQ(focus, expected) << c.control << ", property " << std::hex << c.property;
        if (c.view != CMAINWINDOW::kSendView) EXPECT_EQ(textAfter, textBefore) << c.control << ": nothing typed into a hidden box";
    }
}

// With another program in front, a view change takes nothing from it; when the main window is
// active again, the view's control (or the control that had the focus) has the focus.
TEST_F(MainWindowKeysTest, TheFocusIsRightWhenTheWindowIsActivatedAgain) {
    CSCRIPTEDRUN run;
    PROCESS_INFORMATION other{};
    HWND otherWindow = nullptr;
    HWND foregroundAfterSwitch = nullptr, focusAfterReturn = nullptr, focusAfterSecondReturn = nullptr,
         focusAfterSendView = nullptr, sendBox = nullptr, list = nullptr;
    std::wstring typed;
    auto toOther = [&] { SetForegroundWindow(otherWindow); };
    auto back = [&] { SetForegroundWindow(run.Window()); };
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("start another program", [&] {
            sendBox = SendBox(run);
            list = List(run);
            TwoBottles(run);
            STARTUPINFOW si{};
            si.cb = sizeof si;
            wchar_t command[] = L"notepad.exe";
            ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &other));
        }, [&] {
            otherWindow = FindWindowW(L"Notepad", nullptr);
            return otherWindow && IsWindowVisible(otherWindow);
        }, 15000)
        .Then("the other program in front", toOther, [&] { return !run.Main().Active(); })
        .Then("the log view while inactive", [&] { Post(run, CMD_LOG_VIEW); },
              [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
        .Then("settle", [] { PumpFor(300); })
        .Then("back to the main window", [&] {
            foregroundAfterSwitch = GetForegroundWindow();
            back();
        }, [&] { return run.Main().Active(); })
        .Then("settle", [] { PumpFor(100); })
        .Then("away again", [&] {
            focusAfterReturn = GetFocus();
            toOther();
        }, [&] { return !run.Main().Active(); })
        .Then("and back", back, [&] { return run.Main().Active(); })
        .Then("settle", [] { PumpFor(100); })
        .Then("the send view while inactive", [&] {
            focusAfterSecondReturn = GetFocus();
            toOther();
            Post(run, CMD_SEND_VIEW);
        }, [&] { return !run.Main().Active() && run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("back, type", [&] { back(); }, [&] { return run.Main().Active(); })
        .Then("settle", [] { PumpFor(100); })
        .Then("type", [&] {
            focusAfterSendView = GetFocus();
            SetWindowTextW(SendBox(run), L"");
            Type(L"OK");
        }, [&] { return WindowText(SendBox(run)).size() >= 2; }, 2000)
        .Then("end it", [&] {
            typed = WindowText(SendBox(run));
            TerminateProcess(other.hProcess, 0);
            WaitForSingleObject(other.hProcess, 5000);
            CloseHandle(other.hProcess);
            CloseHandle(other.hThread);
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_EQ(foregroundAfterSwitch, otherWindow) << "the view change took no activation";
    EXPECT_EQ(focusAfterReturn, list) << "the log view's list, once active again";
    EXPECT_EQ(focusAfterSecondReturn, list) << "the control that had the focus has it again";
    EXPECT_EQ(focusAfterSendView, sendBox);
    EXPECT_EQ(typed, L"ok");
}

}  // namespace
