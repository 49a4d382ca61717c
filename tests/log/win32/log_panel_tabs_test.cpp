// The tab box and the list under Wine with real input: the tab chosen in an open drop-down
// while bottles arrive, a choice of the item already selected, and the date column sorted by
// the entries' whole dates (also over midnight, whatever the column shows).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/log/log_entry.h"
#include "tests/log/win32/panel_fixture.h"
#include "tests/support/gui_support.h"

namespace {

// The entries of a tab as a fresh showing lists them (newest first), read from the log.
std::vector<CLOGENTRY*> EntriesOf(const CLOGTAB* tab) {
    std::vector<CLOGENTRY*> entries;
    for (CLOGENTRY* e = LogList_Newest(); tab && e; e = e->older) {
        if (LogEntry_InTab(e, tab->id)) entries.push_back(e);
    }
    return entries;
}

class LogPanelTabsTest : public LogPanelTest {
protected:
    // A load of `bottles` entries of the file `name` handed to the panel, which takes them in
    // from its timer.
    void LoadFile(const char16_t* name, int bottles) {
        panel->BeginLoad(context);
        context.owner = name;
        context.append = 1;
        for (int i = 0; i < bottles; ++i) {
            LogIntake(&context, kLogKindFileLoad, u"07/01/01 12:00:00", u"A", u"さくら", u"0", u"0",
                      u"\\h\\s[0]ファイル\\e", u"0123456789abcdef");
        }
        context.owner = nullptr;
        context.append = 0;
        panel->EndLoad(context);
    }
    HWND DropList() {
        COMBOBOXINFO info{};
        info.cbSize = sizeof info;
        GetComboBoxInfo(panel->TabBox().Handle(), &info);
        return info.hwndList;
    }
    // Opens the tab box with a click on it.
    void OpenTabBox() {
        PumpFor(GetDoubleClickTime() + 50);  // a click of its own, never the second of a double click
        ClickAt(CentreOf(panel->TabBox().Handle()));
        ASSERT_TRUE(
            PumpUntil([&] { return SendMessageW(panel->TabBox().Handle(), CB_GETDROPPEDSTATE, 0, 0) != 0; }, 2000))
            << "the tab box never dropped down";
    }
    // Moves the mouse over an item of the open drop-down.
    void HoverItem(int index) {
        HWND list = DropList();
        RECT r{};
        SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(list, &p);
        MouseMoveTo(p);
        PumpFor(60);
    }
    // The list shows exactly the entries of the tab selected in the closed box.
    void ExpectShowsSelectedTab(const char* when) {
        ASSERT_TRUE(
            PumpUntil([&] { return SendMessageW(panel->TabBox().Handle(), CB_GETDROPPEDSTATE, 0, 0) == 0; }, 2000))
            << when << ": the drop-down never closed";
        PumpFor(60);
        CLOGTAB* selected = panel->TabRecord(panel->SelectedTab());
        ASSERT_NE(selected, nullptr) << when;
        EXPECT_EQ(panel->CurrentTab(), selected) << when << ": the tab on show is the one in the box";
        EXPECT_EQ(ControlRows(), EntriesOf(selected)) << when << ": the rows of " << panel->SelectedTab();
        for (int row = 0; row < panel->List().RowCount(); ++row) {
            EXPECT_EQ(panel->FindRow(panel->RowEntry(row)), row) << when;
        }
    }
};

TEST_F(LogPanelTabsTest, BottlesArrivingUnderAnOpenDropDownGoToTheTabOnShow) {
    // "カレント" shown; a file's tab, below the separator, holds other bottles.
    Live(u"A", u"\\h一\\e");
    Live(u"A", u"\\h二\\e");
    Intake(kLogKindFileLoad, u"07/01/01 12:00:00", u"A", u"\\hファイル一\\e", u"old.xml");
    Intake(kLogKindFileLoad, u"07/01/01 12:00:01", u"B", u"\\hファイル二\\e", u"old.xml");
    const int current = panel->FindTab(u"カレント"), file = panel->FindTab(u"old.xml");
    ASSERT_GE(file, 0);
    ASSERT_EQ(panel->SelectedTab(), current);

    const struct {
        const char* name;
        bool backToShown;  // the highlight goes back to "カレント" before Enter
        WORD key;
    } cases[] = {
        {"Enter on the other tab", false, VK_RETURN},
        {"Enter back on the shown tab", true, VK_RETURN},
        {"Escape", false, VK_ESCAPE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel->SelectTab(current);
        panel->ShowTab();
        SetFocus(panel->List().Handle());
        OpenTabBox();
        HoverItem(file);
        Live(u"A", u"\\h届いた\\e");  // into "カレント" and "A", neither of them the highlighted tab
        Live(u"B", u"\\hもう一本\\e");
        if (c.backToShown) HoverItem(current);
        PressKey(c.key);
        ExpectShowsSelectedTab(c.name);
        // Whatever was chosen, "カレント" holds every live bottle and shows them when chosen.
        panel->SelectTab(current);
        panel->ShowTab();
        EXPECT_EQ(ControlRows(), EntriesOf(panel->TabRecord(current)));
    }
}

TEST_F(LogPanelTabsTest, ChoosingTheSelectedTabAgainShowsExactlyItsEntries) {
    CLOGENTRY* first = Live(u"A", u"\\h一\\e");
    Live(u"A", u"\\h二\\e");
    // The list holds a row that "カレント" does not have (as it did when a bottle reached it
    // for another tab): choosing "カレント" again puts it right.
    const int current = panel->FindTab(u"カレント");
    ASSERT_EQ(panel->SelectedTab(), current);
    panel->List().DeleteRow(1);
    ASSERT_NE(ControlRows(), EntriesOf(panel->TabRecord(current)));
    OpenTabBox();
    HoverItem(current);
    ClickAt([&] {
        RECT r{};
        SendMessageW(DropList(), LB_GETITEMRECT, static_cast<WPARAM>(current), reinterpret_cast<LPARAM>(&r));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(DropList(), &p);
        return p;
    }());
    ExpectShowsSelectedTab("a click on the selected item");
    EXPECT_EQ(panel->RowEntry(1), first);
}

TEST_F(LogPanelTabsTest, ALongLoadShowsItsProgressCanBeCancelledAndShowsWhatCameIn) {
    Live(u"A", u"\\h一\\e");
    ASSERT_EQ(panel->TabText(panel->SelectedTab()), u"カレント");
    // A long load: it is taken in from a timer. Its progress shows at once here (after a
    // second in the program), so that the test does not depend on the machine's speed.
    constexpr int kBottles = 300000;
    panel->SetLoadProgressDelay(0);
    LoadFile(u"big.xml", kBottles);
    ASSERT_TRUE(panel->Loading());
    EXPECT_EQ(panel->TabText(panel->SelectedTab()), u"カレント") << "the tab on show stays while the load runs";

    // The bar and "中止" stand where the view box was.
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(panel->CancelButton()) != 0; }, 2000))
        << "the load's progress never showed";
    EXPECT_TRUE(IsWindowVisible(panel->ProgressBar()));
    EXPECT_FALSE(IsWindowVisible(panel->ViewBox().Handle()));
    const LRESULT position = SendMessageW(panel->ProgressBar(), PBM_GETPOS, 0, 0);
    EXPECT_LT(position, 1000);
    wchar_t caption[16] = {};
    GetWindowTextW(panel->CancelButton(), caption, 16);
    EXPECT_STREQ(caption, L"中止");
    UpdateWindow(window->Handle());
    RECT r{};
    GetWindowRect(window->Handle(), &r);
    SaveScreenPng(ScreenshotFolder() + L"log_panel_loading.png", r);

    // A click on "中止" at once (a pump here would let a slice after slice go in first).
    MouseMoveTo(CentreOf(panel->CancelButton()));
    MouseButton(false, true);
    MouseButton(false, false);
    ASSERT_TRUE(PumpUntil([&] { return !panel->Loading(); }, 5000)) << "the cancel never ended the load";
    EXPECT_FALSE(IsWindowVisible(panel->CancelButton()));
    EXPECT_TRUE(IsWindowVisible(panel->ViewBox().Handle()));
    // What came in stays, and its tab is shown with exactly it.
    const int big = panel->FindTab(u"big.xml");
    ASSERT_GE(big, 0);
    const std::vector<CLOGENTRY*> entries = EntriesOf(panel->TabRecord(big));
    EXPECT_GT(entries.size(), 0u);
    EXPECT_LT(entries.size(), static_cast<std::size_t>(kBottles)) << "the cancel came after the end";
    EXPECT_EQ(panel->CurrentTab(), panel->TabRecord(big));
    EXPECT_EQ(ControlRows(), entries);
    PumpFor(200);
    EXPECT_EQ(EntriesOf(panel->TabRecord(big)).size(), entries.size()) << "nothing came in after the cancel";
}

// A load the user started shows its progress while it waits for its bottles (half the bar
// at most; to and fro when its size is not known), "中止" then calls its cancel and leaves the
// log as it was, a wait that ends without bottles takes the bar away, and an intake that
// follows the wait fills the second half.
TEST_F(LogPanelTabsTest, TheWaitForALoadsBottlesShowsInTheBarAndCanBeCancelled) {
    Live(u"A", u"\\h一\\e");
    panel->SetLoadProgressDelay(0);
    const int tabs = panel->TabCount();
    const auto bar = [&] {
        return IsWindowVisible(panel->ProgressBar()) != 0 && IsWindowVisible(panel->CancelButton()) != 0;
    };
    const auto marquee = [&] { return (GetWindowLongPtrW(panel->ProgressBar(), GWL_STYLE) & PBS_MARQUEE) != 0; };
    const auto position = [&] { return SendMessageW(panel->ProgressBar(), PBM_GETPOS, 0, 0); };
    struct Case {
        const char* what;
        std::size_t done, total;
        bool marquee;
        LRESULT position;  // of 1000
    };
    for (const Case& c :
         {Case{"a quarter of a known size", 250, 1000, false, 125}, Case{"all of it", 1000, 1000, false, 500},
          Case{"more than told", 2000, 1000, false, 500}, Case{"no size known", 300, 0, true, -1}}) {
        int cancels = 0;
        bool going = true;
        panel->BeginLoadOperation(
            [&](std::size_t& done, std::size_t& total) {
                done = c.done;
                total = c.total;
                return going;
            },
            [&] { ++cancels; });
        ASSERT_TRUE(PumpUntil(bar, 2000)) << c.what << ": the wait never showed";
        EXPECT_TRUE(panel->WaitingForLoad()) << c.what;
        EXPECT_FALSE(panel->Loading()) << c.what;
        EXPECT_EQ(marquee(), c.marquee) << c.what;
        if (!c.marquee) {
            EXPECT_EQ(position(), c.position) << c.what;
        }
        // The first case is cancelled with the mouse, the others end by themselves.
        if (c.done == 250) {
            MouseMoveTo(CentreOf(panel->CancelButton()));
            MouseButton(false, true);
            MouseButton(false, false);
            ASSERT_TRUE(PumpUntil([&] { return !panel->WaitingForLoad(); }, 2000))
                << c.what << ": the cancel never came";
            EXPECT_EQ(cancels, 1) << c.what;
        } else {
            going = false;
            ASSERT_TRUE(PumpUntil([&] { return !panel->WaitingForLoad(); }, 2000))
                << c.what << ": the wait never ended";
            EXPECT_EQ(cancels, 0) << c.what;
        }
        EXPECT_FALSE(IsWindowVisible(panel->ProgressBar())) << c.what;
        EXPECT_TRUE(IsWindowVisible(panel->ViewBox().Handle())) << c.what;
        EXPECT_EQ(panel->TabCount(), tabs) << c.what << ": no tab of the load";
    }

    // The wait, then its bottles: the intake fills the bar's second half, and "中止" now keeps
    // what came in instead of calling the wait's cancel.
    int cancels = 0;
    panel->BeginLoadOperation(
        [](std::size_t& done, std::size_t& total) {
            done = 1;
            total = 2;
            return true;
        },
        [&] { ++cancels; });
    ASSERT_TRUE(PumpUntil(bar, 2000)) << "the wait never showed";
    LoadFile(u"after.xml", 300000);
    ASSERT_TRUE(panel->Loading());
    EXPECT_FALSE(panel->WaitingForLoad());
    PumpFor(30);
    EXPECT_GE(position(), 500) << "the intake fills the second half";
    EXPECT_LT(position(), 1000);
    EXPECT_FALSE(marquee());
    MouseMoveTo(CentreOf(panel->CancelButton()));
    MouseButton(false, true);
    MouseButton(false, false);
    ASSERT_TRUE(PumpUntil([&] { return !panel->Loading(); }, 5000)) << "the cancel never ended the intake";
    EXPECT_EQ(cancels, 0) << "the wait was over";
    const int after = panel->FindTab(u"after.xml");
    ASSERT_GE(after, 0) << "what came in stays";
    EXPECT_GT(EntriesOf(panel->TabRecord(after)).size(), 0u);
}

}  // namespace
