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
#include "client/ids/resource_ids.h"
#include "client/log/log_entry.h"
#include "common/config/config_file.h"
#include "common/util/module_path.h"
#include "common/util/platform_hooks.h"
#include "common/util/wide_text.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_folder.h"
#include "tests/support/gui_support.h"
#include "tests/util/recording_prompt.h"

namespace {

// The fixture for the tests below. A test builds a CSCRIPTEDRUN, queues named steps with WaitFor
// and Then, and starts them with Run. A step acts, and its optional second function is the
// condition to wait for before the next step. Steps store what they see in the test's locals,
// captured by reference, and the expectations after Run judge those values, so the locals must
// outlive Run.
class MainWindowKeysTest : public testing::Test {
protected:
    // The folder member is constructed before SetUp and destroyed after TearDown, so the path is
    // valid for as long as the module folder points at it.
    void SetUp() override { dm::SetModuleFolderForTests(dm::Utf16String(folder.Path())); }
    void TearDown() override {
        dm::SetModuleFolderForTests(u"");
        // The log list is reached through free functions and belongs to no window, so the bottles
        // of one test would still be there for the next one in the same process.
        LogList_Clear();
    }
    // Writes the whole settings file and replaces what it held. The tests call it before they
    // construct the run, because the values have to be there when the program starts up.
    void Settings(const std::string& lines) { WriteFileBytes(folder.File(L"Drifmar_cfg.txt"), lines); }
    // PostMessageW returns before the command is handled. A step that posts therefore gives a
    // condition on the outcome, or leaves the reading to a later step. The zero high word and zero
    // lParam make the message look like a menu command.
    void Post(CSCRIPTEDRUN& run, int command) {
        PostMessageW(run.Window(), WM_COMMAND, static_cast<WPARAM>(command), 0);
    }
    // Searches the commands from index from onwards. A test takes mark = run.commands.size()
    // before it presses a key: with 5 commands so far the search starts at index 5 and finds
    // nothing until a sixth arrives. The min keeps the iterator within the vector if from is
    // larger than its size.
    static bool Saw(CSCRIPTEDRUN& run, int command, size_t from = 0) {
        return std::find(run.commands.begin() + static_cast<long>(std::min(from, run.commands.size())),
                         run.commands.end(), command) != run.commands.end();
    }
    static HWND SendBox(CSCRIPTEDRUN& run) { return run.Main().SendPanel().SendBox().Handle(); }
    static HWND List(CSCRIPTEDRUN& run) { return run.Main().LogPanel().List().Handle(); }
    static HWND Detail(CSCRIPTEDRUN& run) { return run.Main().LogPanel().Detail().Handle(); }
    // Two bottles in the log, kept from the viewer.
    static void TwoBottles(CSCRIPTEDRUN& run) {
        // The two bottles differ only in their mid. Both go through LogIntake, and the loop after
        // it walks the entire log list from the newest entry to older ones, so the autoplay flag
        // comes off each entry there, not just off these two.
        for (const char16_t* mid : {u"0123456789abcdef", u"fedcba9876543210"}) {
            dm::INTAKEITEM item;
            item.kind = u"$broadcastMessage";
            item.channel = u"雑談";
            item.ghost = u"さくら";
            item.script = u"\\h\\s[0]キーのテスト\\e";
            item.mid = mid;
            run.Main().LogIntake(item);
        }
        // Not played: the viewer would stand over the panel that the test clicks.
        for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) e->flags &= ~LOGF_AUTOPLAY;
    }
    // Finds the tab by its caption, selects it and then shows it. The tests call this before they
    // use row numbers or the list's selection, so that row 0 means a row of this tab.
    static void ShowCurrentTab(CSCRIPTEDRUN& run) {
        CLOGPANEL& panel = run.Main().LogPanel();
        panel.SelectTab(panel.FindTab(u"カレント"));
        panel.ShowTab();
    }
    // A click on the menu bar's button of the command, as a user switches views.
    static void ClickBarButton(CSCRIPTEDRUN& run, int command) {
        // TB_GETRECT takes the command's identifier, not the button's index, and gives a rectangle
        // in the bar's client coordinates. The centre of a button from 10 to 40 is 25; it has to
        // be turned into a screen position before the mouse can go there.
        HWND bar = run.Main().MenuBar().Handle();
        RECT r{};
        SendMessageW(bar, TB_GETRECT, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(&r));
        POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(bar, &centre);
        ClickAt(centre);
    }
    // Passes the characters on as virtual key codes, which equal the characters only for capital
    // letters and digits. A small 'h' (0x68) would be the 8 of the number pad. No Shift is
    // pressed, so "OK" arrives in an edit box as "ok", and "HELLO" as "hello".
    static void Type(const wchar_t* keys) {
        for (const wchar_t* k = keys; *k; ++k) PressKey(static_cast<WORD>(*k));
    }
    // Alt with a key, as a hand presses it: Alt goes down first and comes up after the key, or
    // (a quick hand rolling off) before it.
    static void PressWithAlt(WORD key, bool altUpFirst) {
        // The four events go out in one SendInput call, so no other input can come between them.
        // With altUpFirst the order is Alt down, key down, Alt up, key up; without it the last two
        // change places.
        std::vector<INPUT> keys;
        auto add = [&](WORD vk, bool up) {
            INPUT in{};
            in.type = INPUT_KEYBOARD;
            in.ki.wVk = vk;
            in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            keys.push_back(in);
        };
        add(VK_MENU, false);
        add(key, false);
        if (altUpFirst) add(VK_MENU, true);
        add(key, true);
        if (!altUpFirst) add(VK_MENU, true);
        SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
    }

    TestFolder folder;
    // Takes the place of real message boxes. Tests set prompt.answer for the boxes still to come
    // and count prompt.boxes to prove that none was asked for.
    CINSTALLEDPROMPT prompt;
};

// Switching views by the menu bar's buttons: the keys that follow go to the view on show,
// never into the hidden panel.
TEST_F(MainWindowKeysTest, TheFocusFollowsTheViewBothWays) {
    CSCRIPTEDRUN run;
    std::wstring before;
    HWND focusInLogView = nullptr, focusInSendView = nullptr, focusAfterClear = nullptr, sendBox = nullptr,
         list = nullptr;
    // The rows before and after Down start at the same value, so the EXPECT_NE on them fails if
    // the steps that fill them did not run.
    int rowBeforeDown = -2, rowAfterDown = -2, rowAfterSendViewDown = -2;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "bottles, text, then ログモード",
            [&] {
                // The handles are kept as plain values for the comparisons after Run. They can
                // only be read inside a step, once the window and its panels exist.
                sendBox = SendBox(run);
                list = List(run);
                TwoBottles(run);
                SetWindowTextW(SendBox(run), L"\\h\\s[0]書きかけ");
                // Read back from the control, so that later comparisons are with what the box
                // really holds and not with the literal passed in.
                before = WindowText(SendBox(run));
                ClickBarButton(run, CMD_LOG_VIEW);
            },
            [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
        .Then(
            "show カレント, type letters and Enter",
            [&] {
                ShowCurrentTab(run);
                focusInLogView = GetFocus();
                // Taken just before the keys, because the step's condition waits for the selection
                // to differ from it.
                rowBeforeDown = run.Main().LogPanel().List().SelectedRow();
                // The letters and Return go ahead of Down on purpose. Keys are handled in order,
                // so once Down has moved the selection the others have been through the queue too,
                // and the check that the send box is unchanged means something.
                Type(L"QW");
                PressKey(VK_RETURN);
                PressKey(VK_DOWN);
            },
            [&] { return run.Main().LogPanel().List().SelectedRow() != rowBeforeDown; }, 2000)
        .Then("a clear posted in the log view (as after the server's OK)",
              [&] {
                  rowAfterDown = run.Main().LogPanel().List().SelectedRow();
                  EXPECT_EQ(WindowText(SendBox(run)), before) << "the keys in the log view never reach the send box";
                  Post(run, CMD_CLEAR);
              })
        .Then(
            "送信モード",
            [&] {
                focusAfterClear = GetFocus();
                // CMD_CLEAR has replaced the text of the send box, so the reference is read again.
                // Compared with the old text, the condition of the typing step would hold before a
                // key had arrived.
                before = WindowText(SendBox(run));
                ClickBarButton(run, CMD_SEND_VIEW);
            },
            [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "type and press Down",
            [&] {
                focusInSendView = GetFocus();
                // A start of -1 removes any selection, so that the K is inserted and does not
                // replace selected text.
                SendMessageW(SendBox(run), EM_SETSEL, static_cast<WPARAM>(-1), -1);
                Type(L"K");
                PressKey(VK_DOWN);
            },
            [&] { return WindowText(SendBox(run)) != before; }, 2000)
        .Then("read", [&] { rowAfterSendViewDown = run.Main().LogPanel().List().SelectedRow(); });
    EXPECT_EQ(run.Run(), 0);
    // The run collects the failures of its steps as strings. Reporting them here puts the name of
    // a stuck step in the output beside the expectations that fail because of it.
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_EQ(focusInLogView, list) << "the log view gives its list the focus";
    EXPECT_NE(rowAfterDown, rowBeforeDown) << "Down moved the list's selection";
    EXPECT_EQ(focusAfterClear, list) << "a clear in the log view leaves the focus on the list";
    EXPECT_EQ(focusInSendView, sendBox) << "the send view gives its box the focus";
    EXPECT_EQ(rowAfterSendViewDown, rowAfterDown) << "Down in the send view leaves the hidden list alone";
}

// The view the settings choose at start-up gets the focus; with none, the main window has it
// and typing changes nothing.
TEST_F(MainWindowKeysTest, TheFocusAtStartUpFollowsTheChosenView) {
    // One start-up setting, the view it should lead to, and the name of the control that should
    // have the focus. The name is only used in failure messages; the handle to compare with is
    // worked out from view during the run.
    struct Case {
        int property;
        int view;
        const char* control;  // "send box", "list" or "main window"
    };
    // The three values share 0x1057. The one for the send view adds 0x400 and the one for the log
    // view adds 0x800; the plain value leaves no view on show.
    for (const Case& c : {Case{0x1457, CMAINWINDOW::kSendView, "send box"}, Case{0x1857, CMAINWINDOW::kLogView, "list"},
                          Case{0x1057, CMAINWINDOW::kNoView, "main window"}}) {
        // The property is written in decimal, so 0x1457 becomes 5207 in the file. The file is
        // rewritten before the run of this pass is constructed, and that run is destroyed at the
        // end of the pass, so each case has its own start-up.
        Settings("WndMain.Property = " + std::to_string(c.property) + "\r\n");
        CSCRIPTEDRUN run;
        HWND focus = nullptr, expected = nullptr;
        std::wstring textBefore, textAfter;
        // The three cases end in different views, so the wait is for a command that start-up
        // issues in each of them instead of for a particular view.
        run.WaitFor("the start-up commands", [&] { return Saw(run, CMD_CLEAR); })
            .Then("settle", [] { PumpFor(200); })
            .Then("type",
                  [&] {
                      focus = GetFocus();
                      // Chosen inside the step because the windows do not exist while the steps
                      // are being queued.
                      expected = c.view == CMAINWINDOW::kSendView  ? SendBox(run)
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
        // In the send view the two letters belong in the box, so its text is expected to stay the
        // same only in the other two cases.
        if (c.view != CMAINWINDOW::kSendView) {
            EXPECT_EQ(textAfter, textBefore) << c.control << ": nothing typed into a hidden box";
        }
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
    // otherWindow is still null here. It is captured by reference, so the call uses the handle
    // that the step starting the other program finds later.
    auto toOther = [&] { SetForegroundWindow(otherWindow); };
    auto back = [&] { SetForegroundWindow(run.Window()); };
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "start another program",
            [&] {
                sendBox = SendBox(run);
                list = List(run);
                TwoBottles(run);
                STARTUPINFOW si{};
                si.cb = sizeof si;
                // CreateProcessW may write into its command line, so this has to be an array of
                // its own and not a pointer to a literal.
                wchar_t command[] = L"notepad.exe";
                // A failed ASSERT_TRUE returns from this lambda only, not from the test. The run
                // still goes on to the step's condition.
                ASSERT_TRUE(
                    CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &other));
            },
            [&] {
                // The condition also stores the handle. It is evaluated until the window is there
                // and visible, since a new process needs time to create it, hence the long limit
                // of 15 seconds.
                otherWindow = FindWindowW(L"Notepad", nullptr);
                return otherWindow && IsWindowVisible(otherWindow);
            },
            15000)
        .Then("the other program in front", toOther, [&] { return !run.Main().Active(); })
        .Then(
            "the log view while inactive", [&] { Post(run, CMD_LOG_VIEW); },
            [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
        .Then("settle", [] { PumpFor(300); })
        .Then(
            "back to the main window",
            [&] {
                // Read after the 300 ms settle, so that an activation arriving late after the view
                // change would show here, and before back() changes the foreground window itself.
                foregroundAfterSwitch = GetForegroundWindow();
                back();
            },
            [&] { return run.Main().Active(); })
        .Then("settle", [] { PumpFor(100); })
        .Then(
            "away again",
            [&] {
                // GetFocus reports the focus of the calling thread's own queue and gives null when
                // that queue does not have it. The value must therefore be read before the other
                // program comes to the front.
                focusAfterReturn = GetFocus();
                toOther();
            },
            [&] { return !run.Main().Active(); })
        .Then("and back", back, [&] { return run.Main().Active(); })
        .Then("settle", [] { PumpFor(100); })
        .Then(
            "the send view while inactive",
            [&] {
                // The focus is read first, then the other window comes to the front, and only then
                // is the command posted. The condition asks for both the inactive window and the
                // new view, so the change has happened while the window was in the background.
                focusAfterSecondReturn = GetFocus();
                toOther();
                Post(run, CMD_SEND_VIEW);
            },
            [&] { return !run.Main().Active() && run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "back, type", [&] { back(); }, [&] { return run.Main().Active(); })
        .Then("settle", [] { PumpFor(100); })
        .Then(
            "type",
            [&] {
                focusAfterSendView = GetFocus();
                // Emptied so that the two letters typed next are the whole text. The condition
                // waits for a length of 2 and the expectation compares the text itself.
                SetWindowTextW(SendBox(run), L"");
                Type(L"OK");
            },
            [&] { return WindowText(SendBox(run)).size() >= 2; }, 2000)
        .Then("end it", [&] {
            typed = WindowText(SendBox(run));
            // Ends the other program without a question to its user and waits up to 5 seconds for
            // it to be gone. CreateProcessW handed over both a process and a thread handle, and
            // each has to be closed.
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

// A shortcut whose command is gray does what its gray menu item does: nothing. F9 while no
// channel takes bottles, Ctrl+V and Ctrl+A with nothing to vote on; once the command is
// enabled, the same key runs it.
TEST_F(MainWindowKeysTest, ShortcutsOfGrayCommandsDoNothing) {
    CSCRIPTEDRUN run;
    size_t mark = 0;
    bool sendGray = false, voteGray = false, agreeGray = false;
    // These flags, like those above them, start at the opposite of what is expected, and the 99 is
    // no possible match for 0. A step that did not run therefore shows as a failure and not as a
    // pass.
    bool sendAfterF9 = true, voteAfterCtrlV = true, agreeAfterCtrlA = true, sendWhenEnabled = false;
    size_t boxesAfterF9 = 99;
    HMENU sendActions = nullptr;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then("F9 while disconnected",
              [&] {
                  sendActions = GetSubMenu(run.Main().Popups(), POPUP_SEND_ACTIONS);
                  sendGray = (GetMenuState(sendActions, CMD_SEND, MF_BYCOMMAND) & MF_GRAYED) != 0;
                  SetWindowTextW(SendBox(run), L"\\h\\s[0]送らない\\e");
                  // That a command does not come cannot be waited for. The test marks the end of
                  // the command list, presses the key, lets messages run for 300 ms and then
                  // searches from the mark.
                  mark = run.commands.size();
                  PressKey(VK_F9);
              })
        .Then("settle", [] { PumpFor(300); })
        .Then(
            "the log view, a bottle selected, Ctrl+V and Ctrl+A",
            [&] {
                sendAfterF9 = Saw(run, CMD_SEND, mark);
                boxesAfterF9 = prompt.boxes.size();
                TwoBottles(run);
                Post(run, CMD_LOG_VIEW);
            },
            [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
        .Then("select a row",
              [&] {
                  ShowCurrentTab(run);
                  run.Main().LogPanel().List().SelectRow(0, true);
                  // The focus has to be on the list: in an edit box Ctrl+V and Ctrl+A are editing
                  // keys, and the test would say nothing about the two gray commands.
                  SetFocus(List(run));
                  HMENU logActions = GetSubMenu(run.Main().Popups(), POPUP_LOG_ACTIONS);
                  voteGray = (GetMenuState(logActions, CMD_VOTE, MF_BYCOMMAND) & MF_GRAYED) != 0;
                  agreeGray = (GetMenuState(logActions, CMD_AGREE, MF_BYCOMMAND) & MF_GRAYED) != 0;
                  // One mark serves both keys, since the searches after the settle look for two
                  // different commands.
                  mark = run.commands.size();
                  PressKey('V', true);
                  PressKey('A', true);
              })
        .Then("settle", [] { PumpFor(300); })
        .Then(
            "send enabled, F9 in the send view",
            [&] {
                voteAfterCtrlV = Saw(run, CMD_VOTE, mark);
                agreeAfterCtrlA = Saw(run, CMD_AGREE, mark);
                Post(run, CMD_SEND_VIEW);
            },
            [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "F9 with send enabled",
            [&] {
                // Only the state of the menu item changes; still no channel is connected. That F9
                // now runs the command shows that the shortcut goes by the state of the menu.
                EnableMenuItem(sendActions, CMD_SEND, MF_BYCOMMAND | MF_ENABLED);
                // F9 should now get as far as the confirmation. Cancel declines it, so nothing
                // goes on to be sent. The answer is set back to OK in the last step.
                prompt.answer = dm::kIdCancel;
                mark = run.commands.size();
                PressKey(VK_F9);
            },
            [&] { return Saw(run, CMD_SEND, mark); }, 2000)
        .Then("read", [&] {
            sendWhenEnabled = Saw(run, CMD_SEND, mark);
            prompt.answer = dm::kIdOk;  // the closing question
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_TRUE(sendGray && voteGray && agreeGray) << "the commands are gray to begin with";
    EXPECT_FALSE(sendAfterF9) << "F9 with 送信 gray";
    EXPECT_EQ(boxesAfterF9, 0u) << "no confirmation, no failure box";
    EXPECT_FALSE(voteAfterCtrlV) << "Ctrl+V with 投票 gray";
    EXPECT_FALSE(agreeAfterCtrlA) << "Ctrl+A with 同意 gray";
    EXPECT_TRUE(sendWhenEnabled) << "F9 sends once 送信 is enabled";
}

// In an edit box that has the focus, Ctrl+A, Ctrl+C, Ctrl+X, Ctrl+V and Ctrl+Z do what they do
// in every editor, in both views; the views' tables keep their meanings elsewhere.
TEST_F(MainWindowKeysTest, EditKeysWorkInTheEditBoxes) {
    CSCRIPTEDRUN run;
    // Gives an empty string when the clipboard cannot be opened, for instance while another
    // program holds it; the conditions that call it simply try again. The data handle stays the
    // clipboard's property, so the text is copied out before CloseClipboard and the handle is not
    // freed.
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
    // The two pointers receive the full 32-bit positions, while the return value of EM_GETSEL has
    // only 16 bits for each. The end is the position after the last selected character, so the
    // whole of a text of 14 characters is (0, 14).
    auto selection = [](HWND box) {
        DWORD s = 0, e = 0;
        SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
        return std::make_pair(static_cast<int>(s), static_cast<int>(e));
    };
    // 14 characters long: 7 for the two opening tags, 5 of Japanese text and 2 for the closing
    // tag. Two pastes into the empty box therefore make 28, the length the paste step waits for.
    const std::wstring script = L"\\h\\s[0]キーで編集\\e";
    std::pair<int, int> sendAll{}, detailAll{};
    std::wstring copied, afterCut, afterPaste, afterUndo, detailCopied, detailText;
    size_t mark = 0;
    bool agreed = true, logC = true;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "Ctrl+A, Ctrl+C in the send box",
            [&] {
                SetWindowTextW(SendBox(run), script.c_str());
                // The caret stands inside the text with nothing selected. Ctrl+C can then only
                // yield the whole script if Ctrl+A selected it first.
                SendMessageW(SendBox(run), EM_SETSEL, 2, 2);
                SetFocus(SendBox(run));
                PressKey('A', true);
                PressKey('C', true);
            },
            [&] { return clipboard() == script; }, 2000)
        .Then(
            "Ctrl+X",
            [&] {
                // Read before Ctrl+X, which removes both the selection and the text. The step
                // before has already waited for the copy, so Ctrl+A has been handled by now.
                sendAll = selection(SendBox(run));
                copied = clipboard();
                PressKey('X', true);
            },
            [&] { return WindowText(SendBox(run)).empty(); }, 2000)
        .Then(
            "Ctrl+V twice",
            [&] {
                afterCut = WindowText(SendBox(run));
                PressKey('V', true);
                PressKey('V', true);
            },
            [&] { return WindowText(SendBox(run)).size() == 2 * script.size(); }, 2000)
        .Then(
            "Ctrl+Z",
            [&] {
                // The condition of this step accepts any change from the doubled text. The
                // expectation after the run is stricter: exactly one copy of the script must be
                // left.
                afterPaste = WindowText(SendBox(run));
                PressKey('Z', true);
            },
            [&] { return WindowText(SendBox(run)) != afterPaste; }, 2000)
        .Then(
            "a bottle in the log view",
            [&] {
                afterUndo = WindowText(SendBox(run));
                TwoBottles(run);
                Post(run, CMD_LOG_VIEW);
            },
            [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
        .Then(
            "select it",
            [&] {
                ShowCurrentTab(run);
                run.Main().LogPanel().List().SelectRow(0, true);
            },
            [&] { return !WindowText(Detail(run)).empty(); })
        .Then(
            "Ctrl+A, Ctrl+C in the script pane",
            [&] {
                detailText = WindowText(Detail(run));
                // The focus is moved to the pane by hand because showing the log view puts it on
                // the list, where the same keys belong to the view's shortcuts.
                SetFocus(Detail(run));
                SendMessageW(Detail(run), EM_SETSEL, 0, 0);
                mark = run.commands.size();
                // The clipboard still holds the script cut from the send box, so the condition is
                // met only when Ctrl+C in the pane has put the pane's own text there.
                PressKey('A', true);
                PressKey('C', true);
            },
            [&] { return clipboard() == detailText; }, 2000)
        .Then("read", [&] {
            detailAll = selection(Detail(run));
            detailCopied = clipboard();
            agreed = Saw(run, CMD_AGREE, mark);
            logC = Saw(run, CMD_LOG_C, mark);
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_EQ(sendAll, std::make_pair(0, static_cast<int>(script.size()))) << "Ctrl+A selects the whole text";
    EXPECT_EQ(copied, script);
    EXPECT_EQ(afterCut, L"");
    EXPECT_EQ(afterPaste, script + script);
    EXPECT_EQ(afterUndo, script) << "Ctrl+Z takes the last paste back";
    EXPECT_EQ(detailAll, std::make_pair(0, static_cast<int>(detailText.size())));
    EXPECT_EQ(detailCopied, detailText);
    EXPECT_FALSE(agreed) << "Ctrl+A in the script pane is not 同意";
    EXPECT_FALSE(logC) << "Ctrl+C in the script pane is the copy, not the table's 40027";
}

// The popup of a control acts on that control: "すべて選択" and "フォント ▸ 大きく" of the script
// pane's popup, opened with a right click while the list had the focus.
TEST_F(MainWindowKeysTest, ThePopupOfTheScriptPaneActsOnThePane) {
    // Both fonts start at the same size, so the test can tell which of the two the popup's command
    // changed.
    Settings("PnlLog.Edit.FontSize = 9\r\nPnlLog.LView.FontSize = 9\r\n");
    CSCRIPTEDRUN run;
    HMENU pane = nullptr;
    std::pair<int, int> selected{-1, -1};
    int length = 0;
    double paneSize = 0, listSize = 0;
    // Clicks the item at a position, counted from 0, in a popup that is open. GetMenuItemRect with
    // a null window gives screen coordinates for a popup menu. If it fails there is no click, the
    // popup stays open, and the step's wait for it to close runs out.
    auto clickItem = [](HMENU menu, int position) {
        RECT r{};
        if (GetMenuItemRect(nullptr, menu, static_cast<UINT>(position), &r)) {
            ClickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        }
    };
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "a bottle in the log view",
            [&] {
                pane = GetSubMenu(run.Main().Popups(), POPUP_LOG_EDIT);
                TwoBottles(run);
                Post(run, CMD_LOG_VIEW);
            },
            [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
        .Then(
            "select it",
            [&] {
                ShowCurrentTab(run);
                run.Main().LogPanel().List().SelectRow(0, true);
                // The focus is put on the control that must not be affected. A command that went
                // to whatever had the focus before the right click would change the list and fail
                // the test.
                SetFocus(List(run));
            },
            [&] { return !WindowText(Detail(run)).empty(); })
        .Then(
            "right click on the script pane", [&] { ClickAt(CentreOf(Detail(run)), true); },
            [] { return OpenPopupMenuWindow() != nullptr; }, 3000)
        .Then("settle", [] { PumpFor(200); })
        .Then(
            "すべて選択",
            [&] {
                // Taken while the popup is open, before the click on the item closes it.
                SaveScreenPng(ScreenshotFolder() + L"script_pane_popup.png", RECT{0, 0, 250, 330});
                clickItem(pane, 1);
            },
            [] { return OpenPopupMenuWindow() == nullptr; }, 3000)
        .Then("settle", [] { PumpFor(200); })
        .Then(
            "right click again",
            [&] {
                DWORD s = 0, e = 0;
                SendMessageW(Detail(run), EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
                selected = {static_cast<int>(s), static_cast<int>(e)};
                length = GetWindowTextLengthW(Detail(run));
                // The first popup may have left the focus on the pane, so it goes back to the
                // list. The font command is then tested from the same starting point as the
                // selection.
                SetFocus(List(run));
                ClickAt(CentreOf(Detail(run)), true);
            },
            [] { return OpenPopupMenuWindow() != nullptr; }, 3000)
        .Then("settle", [] { PumpFor(200); })
        .Then("フォント", [&] { clickItem(pane, 3); })
        .Then("settle", [] { PumpFor(400); })
        .Then(
            "大きく", [&] { clickItem(GetSubMenu(pane, 3), 0); }, [] { return OpenPopupMenuWindow() == nullptr; }, 3000)
        .Then("settle", [] { PumpFor(200); })
        .Then("read", [&] {
            // One 大きく adds half a point, so 9 becomes 9.5 for the pane while the list stays at 9.
            // Both values are exact in binary, which is why the expectations can compare doubles
            // for equality.
            paneSize = run.Main().Config().GetReal("PnlLog.Edit.FontSize");
            listSize = run.Main().Config().GetReal("PnlLog.LView.FontSize");
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    // With an empty pane the selection (0, 0) would equal (0, length) without anything having been
    // selected, so the text must be shown to exist.
    EXPECT_GT(length, 0);
    EXPECT_EQ(selected, std::make_pair(0, length)) << "すべて選択 selected the pane's whole text";
    EXPECT_EQ(paneSize, 9.5) << "大きく enlarged the pane's font";
    EXPECT_EQ(listSize, 9.0) << "and left the list's alone";
}

// The list's popup and the send box's (a held press, as a tap-and-hold) act on their own
// control too, wherever the focus was before.
TEST_F(MainWindowKeysTest, ThePopupsOfTheListAndTheSendBoxActOnThem) {
    Settings("PnlLog.Edit.FontSize = 9\r\nPnlLog.LView.FontSize = 9\r\n");
    CSCRIPTEDRUN run;
    HMENU listPopup = nullptr, sendPopup = nullptr;
    double paneSize = 0, listSize = 0;
    std::pair<int, int> selected{-1, -1};
    int length = 0;
    auto clickItem = [](HMENU menu, int position) {
        RECT r{};
        if (GetMenuItemRect(nullptr, menu, static_cast<UINT>(position), &r)) {
            ClickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        }
    };
    // LVM_GETITEMRECT reads the wanted part from the left member, so the rectangle goes in with
    // LVIR_BOUNDS there. It comes back in the list's client coordinates, and the centre of row 0
    // is then converted to a screen point for the mouse.
    auto rowPoint = [&] {
        RECT r{LVIR_BOUNDS, 0, 0, 0};
        SendMessageW(List(run), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(List(run), &p);
        return p;
    };
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "a bottle in the log view",
            [&] {
                listPopup = GetSubMenu(run.Main().Popups(), POPUP_LOG_LIST);
                sendPopup = GetSubMenu(run.Main().Popups(), POPUP_SEND_EDIT);
                TwoBottles(run);
                Post(run, CMD_LOG_VIEW);
            },
            [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
        .Then(
            "select it, the focus in the pane",
            [&] {
                ShowCurrentTab(run);
                run.Main().LogPanel().List().SelectRow(0, true);
                // The reverse of the test before: the pane has the focus and the list is clicked,
                // so it is the pane's font size that must stay at 9.
                SetFocus(Detail(run));
            },
            [&] { return !WindowText(Detail(run)).empty(); })
        .Then(
            "right click on the row", [&] { ClickAt(rowPoint(), true); },
            [] { return OpenPopupMenuWindow() != nullptr; }, 3000)
        .Then("settle", [] { PumpFor(200); })
        .Then("フォント", [&] { clickItem(listPopup, 5); })
        .Then("settle", [] { PumpFor(400); })
        .Then(
            "大きく", [&] { clickItem(GetSubMenu(listPopup, 5), 0); }, [] { return OpenPopupMenuWindow() == nullptr; },
            3000)
        .Then(
            "the send view, the focus in the channel box",
            [&] {
                // Both sizes are read here, straight after the list's popup has closed, so that
                // nothing done later in the send view can affect them.
                paneSize = run.Main().Config().GetReal("PnlLog.Edit.FontSize");
                listSize = run.Main().Config().GetReal("PnlLog.LView.FontSize");
                Post(run, CMD_SEND_VIEW);
            },
            [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "hold a press on the send box",
            [&] {
                SetWindowTextW(SendBox(run), L"\\h\\s[0]長押し\\e");
                // The focus goes to a neighbouring control, so that すべて選択 has to find the send box
                // through the press and not through the focus.
                SetFocus(run.Main().SendPanel().ChannelBox().Handle());
                // The pointer moves first and messages run for 30 ms, so the press comes from a
                // mouse already resting on the box. The button then stays down, and the popup has
                // to open while it is held.
                MouseMoveTo(CentreOf(SendBox(run)));
                PumpFor(30);
                MouseButton(false, true);
            },
            [] { return OpenPopupMenuWindow() != nullptr; }, 3000)
        .Then(
            "release, すべて選択",
            [&] {
                // The button is still down from the hold. It is released and the release given 200
                // ms to be handled, so that the click on the menu item is a complete press of its
                // own.
                MouseButton(false, false);
                PumpFor(200);
                clickItem(sendPopup, 5);
            },
            [] { return OpenPopupMenuWindow() == nullptr; }, 3000)
        .Then("settle", [] { PumpFor(200); })
        .Then("read", [&] {
            DWORD s = 0, e = 0;
            SendMessageW(SendBox(run), EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
            selected = {static_cast<int>(s), static_cast<int>(e)};
            length = GetWindowTextLengthW(SendBox(run));
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_EQ(listSize, 9.5) << "the list's 大きく enlarged the list";
    EXPECT_EQ(paneSize, 9.0) << "and not the pane that had the focus";
    EXPECT_GT(length, 0);
    EXPECT_EQ(selected, std::make_pair(0, length)) << "the send box's すべて選択 selected its text";
}

// Alt with the underlined letter of a visible button presses it: クリア(C) and 確認(L) in the
// send view; 送信(S) while gray does nothing; the log view shows none of them.
TEST_F(MainWindowKeysTest, AltWithAButtonsLetterPressesIt) {
    CSCRIPTEDRUN run;
    size_t mark = 0;
    std::wstring afterClear;
    bool previewed = false, sentWhileGray = true, clearedInLogView = true;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "Alt+C",
            [&] {
                SetWindowTextW(SendBox(run), L"\\h\\s[0]消える\\e");
                SetFocus(SendBox(run));
                // The last argument adds Alt, as the second one adds Ctrl. The condition waits for
                // the text that クリア puts in the box, which shows the button's work done and not
                // only its command seen.
                PressKey('C', false, false, true);
            },
            [&] { return WindowText(SendBox(run)) == L"\\t\\u\\s[10]\\h\\s[0]\\e"; }, 2000)
        .Then(
            "Alt+L, Alt+S",
            [&] {
                afterClear = WindowText(SendBox(run));
                mark = run.commands.size();
                // The step waits for the preview command only, as the gray 送信 gives nothing to
                // wait for. The settle after it leaves Alt+S, pressed second, the time to show an
                // effect.
                PressKey('L', false, false, true);
                PressKey('S', false, false, true);
            },
            [&] { return Saw(run, CMD_PREVIEW, mark); }, 2000)
        .Then("settle", [] { PumpFor(300); })
        .Then(
            "the log view, Alt+C",
            [&] {
                previewed = Saw(run, CMD_PREVIEW, mark);
                sentWhileGray = Saw(run, CMD_SEND, mark);
                Post(run, CMD_LOG_VIEW);
            },
            [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
        .Then("Alt+C",
              [&] {
                  // The mark is taken after the change of view, so the clear from Alt+C in the
                  // send view lies before it and is not found again.
                  mark = run.commands.size();
                  PressKey('C', false, false, true);
              })
        .Then("settle", [] { PumpFor(300); })
        .Then("read", [&] { clearedInLogView = Saw(run, CMD_CLEAR, mark); });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_EQ(afterClear, L"\\t\\u\\s[10]\\h\\s[0]\\e") << "Alt+C pressed クリア";
    EXPECT_TRUE(previewed) << "Alt+L pressed 確認";
    EXPECT_FALSE(sentWhileGray) << "Alt+S with 送信 gray";
    EXPECT_FALSE(clearedInLogView) << "クリア is not shown in the log view";
}

// After a shortcut on Alt (a button's letter, a phrase on alt+0) the window is not left in
// menu mode: what is typed next, Return included, goes into the send box, whether Alt comes
// up after the key or (a quick hand) before it. Alt pressed and released alone still starts
// the menu, as in any window.
TEST_F(MainWindowKeysTest, AfterAnAltShortcutTheKeysGoOnIntoTheSendBox) {
    // The folder and the phrase file are written before the run is constructed further down, so
    // that they are in place when the program starts.
    CreateDirectoryW(folder.File(L"Consts").c_str(), nullptr);
    // A group for every ghost with one phrase on alt+0 ("\w9").
    WriteFileBytes(folder.File(L"Consts\\alt.txt"),
                   std::string("\x83\x65\x83\x58\x83\x67\r\n"  // テスト
                               "\talt+0\t\x83\x89\x83\x78\x83\x8b\t\\w9\r\n"));
    // One shortcut and the two texts to expect. after is what the shortcut alone leaves in the
    // emptied box, and typed is what the box holds once the word and Return have followed.
    struct Case {
        WORD key;
        bool altUpFirst;
        const char* name;
        const wchar_t* after;  // the send box after the shortcut; null: unchanged
        const wchar_t* typed;  // and after typing "hello" and Return at its caret
    };
    const wchar_t* cleared = L"\\t\\u\\s[10]\\h\\s[0]\\e";
    // クリア leaves the caret between the last surface tag and the closing \e, so the word and the
    // line break from Return land before \e and not at the end of the text.
    const wchar_t* clearedTyped = L"\\t\\u\\s[10]\\h\\s[0]hello\r\n\\e";
    // Clear, preview and the phrase are each tried with both orders of release. Where after is
    // null the shortcut leaves the box empty, so only the typed word and its line break are
    // expected.
    const Case cases[] = {{'C', false, "Alt+C クリア", cleared, clearedTyped},
                          {'C', true, "Alt+C クリア, Alt up first", cleared, clearedTyped},
                          {'L', false, "Alt+L 確認", nullptr, L"hello\r\n"},
                          {'L', true, "Alt+L 確認, Alt up first", nullptr, L"hello\r\n"},
                          {'S', true, "Alt+S with 送信 gray, Alt up first", nullptr, L"hello\r\n"},
                          {'0', false, "alt+0 of a phrase", L"\\w9", L"\\w9hello\r\n"},
                          {'0', true, "alt+0 of a phrase, Alt up first", L"\\w9", L"\\w9hello\r\n"}};
    struct Seen {
        bool menuMode = false;
        std::wstring text;
    };
    // Sized before the steps are queued; the steps of case i write to seen[i], and the
    // expectations go through the vector after the run.
    std::vector<Seen> seen(std::size(cases));
    bool menuModeOnPlainWindow = false, menuModeOnAltAlone = false, menuModeAfterEscape = true;
    CSCRIPTEDRUN run;
    DWORD since = 0;
    size_t mark = 0;
    // Asks about the calling thread, so it covers any window of that thread, the plain window
    // further down included. cbSize has to be set or GetGUIThreadInfo fails, and a failed call
    // counts as not being in menu mode.
    auto inMenuMode = [] {
        GUITHREADINFO info{};
        info.cbSize = sizeof(GUITHREADINFO);
        return GetGUIThreadInfo(GetCurrentThreadId(), &info) && (info.flags & GUI_INMENUMODE) != 0;
    };
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; });
    // Queues three steps for each case; nothing runs until Run. The lambdas take i by value
    // because the loop variable is gone by then, while cases and seen can be captured by
    // reference.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        run.Then(
               c.name,
               [&, i] {
                   // Each case starts from an empty box that has the focus, so text left by the
                   // case before cannot satisfy or spoil this one.
                   SetWindowTextW(SendBox(run), L"");
                   SetFocus(SendBox(run));
                   mark = run.commands.size();
                   since = GetTickCount();
                   PressWithAlt(cases[i].key, cases[i].altUpFirst);
               },
               [&, i] {
                   // The shortcut's work is done and its keys have all come through the loop.
                   if (cases[i].after && WindowText(SendBox(run)) != cases[i].after) return false;
                   if (cases[i].key == 'L' && !Saw(run, CMD_PREVIEW, mark)) return false;
                   // The 300 ms hold for every case, and for the gray 送信 they are the only thing
                   // to wait for. The unsigned subtraction stays right when the tick count wraps
                   // around to 0.
                   return GetTickCount() - since > 300;
               },
               3000)
            .Then(
                std::string("type after ") + c.name,
                [&, i] {
                    // Read before the typing, because the keys themselves could end menu mode and
                    // hide that the shortcut had left the window in it.
                    seen[i].menuMode = inMenuMode();
                    SetFocus(SendBox(run));
                    Type(L"HELLO");
                    PressKey(VK_RETURN);
                },
                [&, i] { return WindowText(SendBox(run)) == cases[i].typed; }, 2000)
            .Then("read, and leave any menu", [&, i] {
                seen[i].text = WindowText(SendBox(run));
                if (i == 1) SaveScreenPng(ScreenshotFolder() + L"typed_after_alt_c.png", RECT{0, 0, 250, 330});
                // Ends a menu that should not be there, so that one failing case does not swallow
                // the keys of the next.
                if (inMenuMode()) EndMenu();
            });
    }
    // Alt alone: on a plain window of the same style first, for what this desktop does with it
    // (a window manager may keep Alt alone from starting the menu of a window without a menu
    // bar; Windows and a bare X server start it), then on the main window.
    HWND plain = nullptr;
    run.Then(
           "Alt alone on a plain window",
           [&] {
               // The plain window is created on the same thread and takes its style from the main
               // window, with DefWindowProcW as its only behaviour. It stands 10 pixels to the
               // right of the main window and so does not cover it.
               WNDCLASSW plainClass{};
               plainClass.lpfnWndProc = DefWindowProcW;
               plainClass.hInstance = GetModuleHandleW(nullptr);
               plainClass.lpszClassName = L"DmPlainWindowClass";
               RegisterClassW(&plainClass);
               RECT r{};
               GetWindowRect(run.Window(), &r);
               plain = CreateWindowExW(0, plainClass.lpszClassName, L"plain",
                                       static_cast<DWORD>(GetWindowLongW(run.Window(), GWL_STYLE)), r.right + 10, r.top,
                                       200, 120, nullptr, nullptr, plainClass.hInstance, nullptr);
               SetForegroundWindow(plain);
               SetFocus(plain);
               // Either outcome is valid here, so the condition ends at menu mode or after 400 ms,
               // whichever comes first. The next step records which one it was.
               since = GetTickCount();
               PressKey(VK_MENU);
           },
           [&] { return inMenuMode() || GetTickCount() - since > 400; }, 2000)
        .Then(
            "back to the main window, Alt alone",
            [&] {
                // The state is recorded first. Then the menu is ended and the window destroyed, so
                // that neither can take the focus or the Alt key from the main window.
                menuModeOnPlainWindow = inMenuMode();
                if (menuModeOnPlainWindow) EndMenu();
                DestroyWindow(plain);
                SetForegroundWindow(run.Window());
                SetFocus(SendBox(run));
                since = GetTickCount();
                PressKey(VK_MENU);
            },
            [&] { return inMenuMode() || GetTickCount() - since > 400; }, 2000)
        .Then(
            "Escape",
            [&] {
                menuModeOnAltAlone = inMenuMode();
                // If Alt alone did not start the menu on this desktop, the condition already holds
                // and Escape has nothing to end.
                PressKey(VK_ESCAPE);
            },
            [&] { return !inMenuMode(); }, 2000)
        .Then("read", [&] {
            menuModeAfterEscape = inMenuMode();
            if (menuModeAfterEscape) EndMenu();
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FALSE(seen[i].menuMode) << cases[i].name << " left the window in menu mode";
        EXPECT_EQ(seen[i].text, cases[i].typed) << cases[i].name << ": the keys after it reach the send box";
    }
    EXPECT_EQ(menuModeOnAltAlone, menuModeOnPlainWindow)
        << "Alt pressed and released alone does what it does in a plain window (starts the menu)";
    EXPECT_FALSE(menuModeAfterEscape) << "Escape leaves it";
}

// A box that an Alt shortcut opens (確認 refusing a tag, as 送信's confirmation does) takes
// Return as its OK, even when Alt came up while the box was open: the box is not left in
// menu mode either.
TEST_F(MainWindowKeysTest, ABoxOpenedByAnAltShortcutTakesReturn) {
    // The program's own box, shown for real the first time (its answer is what the user's
    // keys gave); later boxes (the one before closing) are answered OK at once.
    struct CREALPROMPT : dm::IUserPrompt {
        std::vector<int> answers;
        int MessageBox(void* owner, const std::u16string& text, const std::u16string& caption,
                       unsigned style) override {
            // An answer is on record only once the first box has been closed. From then on the
            // question before closing is answered without a window, so the run can end by itself.
            if (!answers.empty()) return dm::kIdOk;
            // The call does not return until the box is closed. The steps that look for the box
            // and press Return run in the meantime, from inside the box's own message loop.
            answers.push_back(dm::platform::DefaultPrompt().MessageBox(owner, text, caption, style));
            return answers.back();
        }
    } real;
    // Replaces the fixture's recording prompt before the run is constructed, so a real window
    // opens that can take real keys.
    dm::SetPrompt(&real);
    CSCRIPTEDRUN run;
    HWND box = nullptr;
    bool menuModeInBox = true, boxTookReturn = false;
    DWORD since = 0;
    auto inMenuMode = [] {
        GUITHREADINFO info{};
        info.cbSize = sizeof(GUITHREADINFO);
        return GetGUIThreadInfo(GetCurrentThreadId(), &info) && (info.flags & GUI_INMENUMODE) != 0;
    };
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "Alt+L on a script with a tag that is refused, Alt up first",
            [&] {
                SetWindowTextW(SendBox(run), L"\\h\\k\\e");
                SetFocus(SendBox(run));
                // Alt comes up before the letter does, so its release can reach the program after
                // the box has opened. The condition then looks for the box by #32770, the window
                // class of dialog boxes.
                PressWithAlt('L', true);
            },
            [&] { return (box = FindWindowW(L"#32770", nullptr)) != nullptr; }, 3000)
        .Then(
            "the keys settle", [&] { since = GetTickCount(); }, [&] { return GetTickCount() - since > 300; })
        .Then(
            "Return",
            [&] {
                // Read before Return is pressed: in menu mode the key would go to the menu and not
                // to the OK button.
                menuModeInBox = inMenuMode();
                PressKey(VK_RETURN);
            },
            [&] { return !IsWindow(box); }, 2000)
        .Then("read, and end what is left", [&] {
            // Stored before the clean-up below, which would close the box itself and hide that
            // Return had failed.
            boxTookReturn = !IsWindow(box);
            if (inMenuMode()) EndMenu();
            // If Return did not close the box, this presses its OK. Otherwise the MessageBox call
            // would not return and the run could not finish.
            if (IsWindow(box)) PostMessageW(box, WM_COMMAND, IDOK, 0);
        });
    EXPECT_EQ(run.Run(), 0);
    // real is a local of this test, so the fixture's prompt is installed again before real goes
    // out of scope and leaves a dangling pointer behind.
    dm::SetPrompt(&prompt);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_FALSE(menuModeInBox) << "the box was left in menu mode";
    EXPECT_TRUE(boxTookReturn) << "Return ended the box";
    // An ASSERT, because the next line reads the first element, which does not exist if no box was
    // opened.
    ASSERT_EQ(real.answers.size(), 1u);
    EXPECT_EQ(real.answers[0], dm::kIdOk);
}

}  // namespace
