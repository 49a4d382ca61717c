// Find in the log view, in the real program with real keys: Ctrl+F opens the find bar above
// the list, the rows follow the text as it is typed (Latin and Japanese, case and width
// folded, script, ghost or channel), the count beside the box, F3 and Shift+F3 step through
// the rows found, the found text is marked in the script pane, and Escape shows the whole tab
// again with the selected bottle kept.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/main_window.h"
#include "client/ids/resource_ids.h"
#include "client/log/log_entry.h"
#include "common/util/module_path.h"
#include "common/util/wide_text.h"
#include "tests/app/app_test_support.h"
#include "tests/app/test_folder.h"
#include "tests/support/gui_support.h"
#include "tests/util/recording_prompt.h"

namespace {

// Characters typed as a keyboard of another language gives them (VK_PACKET), one by one.
void TypeCharacters(const wchar_t* text) {
    // Each character gives two events, key down and key up, so the four of ガッコウ make eight. They
    // go out in one SendInput call, which keeps other input from falling between them.
    std::vector<INPUT> keys;
    for (const wchar_t* c = text; *c; ++c) {
        for (DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
            INPUT in{};
            in.type = INPUT_KEYBOARD;
            // The character itself travels in wScan, and wVk stays zero as KEYEVENTF_UNICODE asks.
            in.ki.wScan = *c;
            in.ki.dwFlags = KEYEVENTF_UNICODE | up;
            keys.push_back(in);
        }
    }
    SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
}

void TypeKeys(const char* keys) {
    // The virtual-key code of a letter is its capital in ASCII, so 'h' is sent as 'H'. No Shift is
    // pressed, so the box receives small letters; other characters are passed on as they are.
    for (const char* k = keys; *k; ++k) PressKey(static_cast<WORD>(*k >= 'a' && *k <= 'z' ? *k - 'a' + 'A' : *k));
}

// The helpers reach the panel through the run's main window, so they are called from inside the
// steps. As the wait conditions call Rows() and Selected() again and again, these two change
// nothing.
class LogFindTest : public testing::Test {
protected:
    void SetUp() override { dm::SetModuleFolderForTests(dm::Utf16String(folder.Path())); }
    void TearDown() override {
        dm::SetModuleFolderForTests(u"");
        // The log list is global, so bottles left in it would add rows to the next test.
        LogList_Clear();
    }
    static void Bottle(CSCRIPTEDRUN& run, const char16_t* channel, const char16_t* ghost, const char16_t* script) {
        dm::INTAKEITEM item;
        item.kind = u"$broadcastMessage";
        item.channel = channel;
        item.ghost = ghost;
        item.script = script;
        // The bottle enters through the main window's own intake, so tabs, rows and an active find
        // treat it as they do any arrival.
        run.Main().LogIntake(item);
        for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) e->flags &= ~LOGF_AUTOPLAY;  // no viewer over the panel
    }
    // The scripts of the rows, top first, as the panel holds them; the list's own count must agree.
    static std::vector<std::u16string> Rows(CSCRIPTEDRUN& run) {
        CLOGPANEL& panel = run.Main().LogPanel();
        std::vector<std::u16string> rows;
        for (int row = 0; row < panel.RowCount(); ++row) rows.emplace_back(panel.RowEntry(row)->Script());
        const int listed = static_cast<int>(SendMessageW(panel.List().Handle(), LVM_GETITEMCOUNT, 0, 0));
        // The extra row makes the result differ from any expected list, so a wait on the rows
        // cannot end while panel and list disagree.
        if (listed != panel.RowCount()) rows.emplace_back(u"<the list holds another count>");
        return rows;
    }
    static std::u16string Selected(CSCRIPTEDRUN& run) {
        CLOGENTRY* e = run.Main().LogPanel().SelectedEntry();
        // The placeholder equals none of the scripts used here, so a missing selection fails a
        // comparison and needs no null check in the steps.
        return e ? std::u16string(e->Script()) : u"<none>";
    }
    // Pixels of the found text's mark in the script pane, as the screen shows them.
    static int MarkedPixels(HWND pane) {
        RECT r{};
        GetClientRect(pane, &r);
        HDC dc = GetDC(pane);
        int marked = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                // Only the exact colour counts, so pixels blended at the edge of a letter are left
                // out. That is why the test asks for more than 20 and not for an exact number.
                if (GetPixel(dc, x, y) == RGB(255, 224, 64)) ++marked;
            }
        }
        ReleaseDC(pane, dc);
        return marked;
    }

    TestFolder folder;
    CINSTALLEDPROMPT prompt;
};

// Hello is written here in ordinary letters and in kHelloWide in full-width capitals, so the typed
// "hello" finds both only when case and width are folded.
const char16_t* const kHello = u"\\h\\s[0]こんにちは、Hello World\\e";
const char16_t* const kSchool = u"\\h\\s[0]ｶﾞｯｺｳへ行く\\e";
const char16_t* const kHelloWide = u"\\h\\s[0]ＨＥＬＬＯ again\\e";
const char16_t* const kNothing = u"\\u\\s[10]nothing here\\e";
// This script and the next have tags but no text to find, so a match can come only from the
// bottle's ghost or channel.
const char16_t* const kByGhost = u"\\h\\s[5]\\e";
const char16_t* const kByChannel = u"\\h\\s[6]\\e";

TEST_F(LogFindTest, TheRowsFollowTheTypedTextAndEscapeKeepsTheSelectedBottle) {
    CSCRIPTEDRUN run;
    std::vector<std::u16string> afterHello, afterSchool, afterCleared, afterGhost, afterChannel, afterEscape;
    std::u16string firstFound, afterF3, afterSecondF3, afterShiftF3, selectedAtEscape, selectedAfterEscape;
    std::wstring boxSchool, countHello, countSchool, countCleared, countChannel;
    bool barShown = false, focusInBox = false, barHiddenAfter = true, focusOnList = false, selectedVisible = false;
    int markedPixels = 0;
    bool focusAtCtrlA = false;
    std::vector<std::u16string> marks;
    CLOGPANEL* panel = nullptr;
    // The wanted rows are captured by value because the parameter is gone when the condition runs
    // later; the run outlives its steps and is held by reference.
    auto rowsAre = [&](std::vector<std::u16string> want) { return [&run, want] { return Rows(run) == want; }; };
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "bottles, the log view",
            [&] {
                // Set inside a step, when the main window exists. The later lambdas captured the
                // pointer by reference and see this value.
                panel = &run.Main().LogPanel();
                Bottle(run, u"雑談", u"さくら", kHello);
                Bottle(run, u"ﾃｽﾄ", u"まゆら", kSchool);
                Bottle(run, u"雑談", u"さくら", kHelloWide);
                Bottle(run, u"雑談", u"うにゅう", kNothing);
                Bottle(run, u"雑談", u"ハロー", kByGhost);
                Bottle(run, u"Meeting ROOM", u"さくら", kByChannel);
                PostMessageW(run.Window(), WM_COMMAND, CMD_LOG_VIEW, 0);
            },
            [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
        .Then(
            "カレント shown, a bottle the find will not find selected, Ctrl+F",
            [&] {
                panel->SelectTab(panel->FindTab(u"カレント"));
                panel->ShowTab();
                // The newest bottle is on top: kByChannel is row 0, kByGhost row 1 and kNothing
                // row 2. As "hello" does not find it, the find has to choose another selection.
                panel->List().SelectRow(2, true);  // kNothing
                SetFocus(panel->List().Handle());
                PressKey('F', true);
            },
            [&] { return panel->FindShown() && GetFocus() == panel->FindBox(); }, 3000)
        .Then(
            "type hello",
            [&] {
                barShown = panel->FindShown() && IsWindowVisible(panel->FindBox());
                focusInBox = GetFocus() == panel->FindBox();
                TypeKeys("hello");
            },
            rowsAre({kHelloWide, kHello}))
        .Then(
            "F3",
            [&] {
                // Each step first notes what the wait before it reached, before its own keys
                // change the rows, the count or the selection.
                afterHello = Rows(run);
                countHello = WindowText(panel->FindCount());
                firstFound = Selected(run);
                // The rows found are kHelloWide at 0 and kHello at 1. F3 goes from 0 to 1, the
                // next one from the last row round to 0, and Shift+F3 from 0 back round to 1.
                PressKey(VK_F3);
            },
            [&] { return Selected(run) == kHello; }, 2000)
        .Then(
            "F3 round to the first", [&] { afterF3 = Selected(run), PressKey(VK_F3); },
            [&] { return Selected(run) == kHelloWide; }, 2000)
        .Then(
            "Shift+F3", [&] { afterSecondF3 = Selected(run), PressKey(VK_F3, false, true); },
            [&] { return Selected(run) == kHello; }, 2000)
        .Then(
            "the mark in the pane",
            [&] {
                afterShiftF3 = Selected(run);
                SaveScreenPng(ScreenshotFolder() + L"log_find.png");
            },
            [&] { return !panel->FoundMarks().empty(); }, 2000)
        .Then("the pane drawn", [] { PumpFor(300); })
        .Then(
            "Ctrl+A in the box, ガッコウ in full width",
            [&] {
                // Copied now, because the text typed below replaces what is found, and the marks
                // with it.
                for (const auto& m : panel->FoundMarks()) marks.push_back(m.text);
                SaveScreenPng(ScreenshotFolder() + L"log_find_hello.png");
                // This reads the screen, so the pane must have been painted; the step before only
                // gives it time for that.
                markedPixels = MarkedPixels(panel->Detail().Handle());
                focusAtCtrlA = GetFocus() == panel->FindBox();
                // Without the whole text selected, the new characters would be added to hello and
                // nothing would be found.
                PressKey('A', true);
                TypeCharacters(L"ガッコウ");
            },
            rowsAre({kSchool}))
        .Then(
            "the text taken away",
            [&] {
                afterSchool = Rows(run);
                boxSchool = WindowText(panel->FindBox());
                countSchool = WindowText(panel->FindCount());
                // One press for each character of ガッコウ. The empty box then has to bring back all
                // six bottles.
                for (int i = 0; i < 4; ++i) PressKey(VK_BACK);
            },
            [&] { return panel->RowCount() == 6; })
        .Then(
            "ハロー: by its ghost",
            [&] {
                afterCleared = Rows(run);
                countCleared = WindowText(panel->FindCount());
                // No script contains ハロー, so the one row can come only from the ghost's name.
                TypeCharacters(L"ハロー");
            },
            rowsAre({kByGhost}))
        .Then(
            "ｒｏｏｍ: by its channel",
            [&] {
                afterGhost = Rows(run);
                PressKey('A', true);
                // Full-width small letters against the channel "Meeting ROOM": both width and case
                // have to be folded, and the match lies inside the name.
                TypeCharacters(L"ｒｏｏｍ");
            },
            rowsAre({kByChannel}))
        .Then(
            "hello again, F3, Escape",
            [&] {
                afterChannel = Rows(run);
                countChannel = WindowText(panel->FindCount());
                PressKey('A', true);
                TypeKeys("hello");
                // F3 follows the typing without a wait. The bottle selected before is not among
                // those found, so the selection starts at kHelloWide and F3 takes it to kHello.
                PressKey(VK_F3);
            },
            [&] { return Rows(run).size() == 2 && Selected(run) == kHello; }, 3000)
        .Then(
            "Escape", [&] { selectedAtEscape = Selected(run), PressKey(VK_ESCAPE); },
            [&] { return !panel->FindShown(); }, 2000)
        .Then("read", [&] {
            afterEscape = Rows(run);
            selectedAfterEscape = Selected(run);
            // Holds true while the box is still visible, which the check below refuses. It also
            // starts as true, so a step that never ran fails too.
            barHiddenAfter = IsWindowVisible(panel->FindBox()) != FALSE;
            focusOnList = GetFocus() == panel->List().Handle();
            const int row = panel->List().SelectedRow();
            RECT item{};
            // LVM_GETITEMRECT reads from `left` which part of the row is meant, and then
            // overwrites the whole rectangle with the answer.
            item.left = LVIR_BOUNDS;
            RECT client{};
            GetClientRect(panel->List().Handle(), &client);
            // The row must lie fully between the top and bottom of the list; one that is cut off
            // at an edge does not count as visible.
            selectedVisible = SendMessageW(panel->List().Handle(), LVM_GETITEMRECT, static_cast<WPARAM>(row),
                                           reinterpret_cast<LPARAM>(&item)) &&
                              item.top >= client.top && item.bottom <= client.bottom;
        });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_TRUE(barShown) << "Ctrl+F in the list opens the bar";
    EXPECT_TRUE(focusInBox) << "the keys go into its box";
    EXPECT_EQ(afterHello, (std::vector<std::u16string>{kHelloWide, kHello})) << "Hello and ＨＥＬＬＯ, newest first";
    EXPECT_EQ(countHello, L"2件");
    EXPECT_EQ(firstFound, kHelloWide) << "the selected bottle was not found: the first found is selected";
    EXPECT_EQ(afterF3, kHello);
    EXPECT_EQ(afterSecondF3, kHelloWide) << "F3 on the last goes round to the first";
    EXPECT_EQ(afterShiftF3, kHello) << "Shift+F3 goes back, round from the first to the last";
    EXPECT_EQ(marks, (std::vector<std::u16string>{u"Hello"})) << "the found text marked in the script pane";
    EXPECT_GT(markedPixels, 20) << "the mark is on screen";
    EXPECT_EQ(afterSchool, (std::vector<std::u16string>{kSchool})) << "full-width ガッコウ finds half-width ｶﾞｯｺｳ";
    EXPECT_TRUE(focusAtCtrlA) << "F3 and Shift+F3 leave the keys in the box";
    EXPECT_EQ(boxSchool, L"ガッコウ") << "Ctrl+A selected the box's text, which the typing replaced";
    EXPECT_EQ(countSchool, L"1件");
    EXPECT_EQ(afterCleared.size(), 6u) << "an empty box shows the whole tab";
    EXPECT_EQ(countCleared, L"");
    EXPECT_EQ(afterGhost, (std::vector<std::u16string>{kByGhost}));
    EXPECT_EQ(afterChannel, (std::vector<std::u16string>{kByChannel}));
    EXPECT_EQ(countChannel, L"1件");
    EXPECT_EQ(selectedAtEscape, kHello);
    EXPECT_EQ(afterEscape.size(), 6u) << "Escape shows the whole tab again";
    EXPECT_EQ(selectedAfterEscape, kHello) << "with the selected bottle kept";
    EXPECT_TRUE(selectedVisible) << "and scrolled into view";
    EXPECT_FALSE(barHiddenAfter) << "the bar is gone";
    EXPECT_TRUE(focusOnList) << "the keys go to the list again";
}

// While the bar filters, a bottle that arrives is shown only when the text finds it, and the
// count follows; another tab chosen shows what the text finds there; the close button shows
// every bottle again.
TEST_F(LogFindTest, ABottleThatArrivesIsShownWhenFoundAndTheCloseButtonShowsAll) {
    CSCRIPTEDRUN run;
    std::vector<std::u16string> afterArrivals, otherTab, afterClose;
    std::wstring count, otherCount;
    CLOGPANEL* panel = nullptr;
    run.WaitFor("send view", [&] { return run.Main().View() == CMAINWINDOW::kSendView; })
        .Then(
            "a bottle, the log view",
            [&] {
                panel = &run.Main().LogPanel();
                Bottle(run, u"雑談", u"さくら", kHello);
                PostMessageW(run.Window(), WM_COMMAND, CMD_LOG_VIEW, 0);
            },
            [&] { return run.Main().View() == CMAINWINDOW::kLogView; })
        .Then(
            "Ctrl+F, world",
            [&] {
                panel->SelectTab(panel->FindTab(u"カレント"));
                panel->ShowTab();
                SetFocus(panel->List().Handle());
                PressKey('F', true);
                // Typed right behind Ctrl+F, without waiting for the bar. The condition on the
                // box's text shows that all five letters went into it and none into the list.
                TypeKeys("world");
            },
            [&] { return WindowText(panel->FindBox()) == L"world"; }, 3000)
        .Then(
            "two bottles arrive, one found",
            [&] {
                // kNothing does not contain the text and the second bottle does, so the rows go
                // from one to two. Without the filter there would be three.
                Bottle(run, u"雑談", u"さくら", kNothing);
                Bottle(run, u"雑談", u"さくら", u"\\h\\s[0]WORLD news\\e");
            },
            [&] { return panel->RowCount() == 2; }, 2000)
        .Then(
            "the tab of another channel",
            [&] {
                afterArrivals = Rows(run);
                count = WindowText(panel->FindCount());
                // Both bottles arrive while カレント is still on show. In their own tab only "world
                // cup" is found, and the single row tells that tab from カレント, which has more.
                Bottle(run, u"ﾆｭｰｽ", u"さくら", u"\\h\\s[0]world cup\\e");
                Bottle(run, u"ﾆｭｰｽ", u"さくら", u"\\h\\s[0]weather\\e");
                panel->SelectTab(panel->FindTab(u"ﾆｭｰｽ"));
                panel->ShowTab();
            },
            [&] { return panel->RowCount() == 1; }, 2000)
        .Then(
            "カレント again, the close button",
            [&] {
                otherTab = Rows(run);
                otherCount = WindowText(panel->FindCount());
                panel->SelectTab(panel->FindTab(u"カレント"));
                panel->ShowTab();
                // Closing takes the filter away, so カレント must list all five bottles that came in,
                // newest first, including the two that the text did not find.
                ClickAt(CentreOf(panel->FindCloseButton()));
            },
            [&] { return !panel->FindShown(); }, 2000)
        .Then("read", [&] { afterClose = Rows(run); });
    EXPECT_EQ(run.Run(), 0);
    for (const std::string& f : run.failures) ADD_FAILURE() << f;
    EXPECT_EQ(afterArrivals, (std::vector<std::u16string>{u"\\h\\s[0]WORLD news\\e", kHello}));
    EXPECT_EQ(count, L"2件");
    EXPECT_EQ(otherTab, (std::vector<std::u16string>{u"\\h\\s[0]world cup\\e"})) << "the text finds in the tab chosen";
    EXPECT_EQ(otherCount, L"1件");
    EXPECT_EQ(afterClose, (std::vector<std::u16string>{u"\\h\\s[0]weather\\e", u"\\h\\s[0]world cup\\e",
                                                       u"\\h\\s[0]WORLD news\\e", kNothing, kHello}));
}

}  // namespace
