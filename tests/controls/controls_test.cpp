// The control wrappers on the real controls: combo box items by text and data, list rows,
// cells, selection and sorting through real header clicks, the edit's tap-and-hold popup, and
// the plain controls.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/controls/combo_box.h"
#include "common/controls/edit.h"
#include "common/controls/list_view.h"
#include "common/controls/simple_controls.h"
#include "tests/support/gui_support.h"
#include "tests/ui/control_host.h"

namespace {

TEST(ComboBox, ItemsByTextAndData) {
    CCONTROLHOST host;
    CCOMBOBOX box;
    ASSERT_NE(box.Create(&host, 2102, CBS_DROPDOWNLIST), nullptr);
    EXPECT_EQ(GetDlgCtrlID(box.Handle()), 2102);
    // Without this style the box would not keep the texts itself, and reading them back by index
    // would not work.
    EXPECT_TRUE(GetWindowLongPtrW(box.Handle(), GWL_STYLE) & CBS_HASSTRINGS);

    int a = 1, b = 2;
    EXPECT_EQ(box.InsertItem(-1, L"あいう", &a), 0);
    EXPECT_EQ(box.InsertItem(-1, nullptr, &b), -1) << "a null text inserts nothing";
    EXPECT_EQ(box.Count(), 1);
    // Inserting at 0 pushes "あいう" to 1, and -1 then appends. The order is now "abc", "あいう", "ABC",
    // on which the indexes below rest.
    EXPECT_EQ(box.InsertItem(0, L"abc", nullptr), 0);
    EXPECT_EQ(box.InsertItem(-1, L"ABC", &b), 2);

    EXPECT_EQ(box.FindText(L"あいう"), 1);
    EXPECT_EQ(box.FindText(L"ABC"), 2) << "texts compare exactly, case included";
    // The beginning of a text is no match, and hiragana and katakana differ. The control's own
    // exact search ignores case, so it would have found "abc" for "ABC".
    EXPECT_EQ(box.FindText(L"ab"), -1);
    EXPECT_EQ(box.FindText(L"アイウ"), -1);
    EXPECT_EQ(box.FindText(nullptr), -1);
    EXPECT_EQ(box.FindData(&a), 1);
    EXPECT_EQ(box.FindData(&b), 2);
    EXPECT_EQ(box.FindData(nullptr), 0) << "null finds the first item without data";
    int c = 3;
    EXPECT_EQ(box.FindData(&c), -1);

    // -1 stands for the selected item; inserting items selects none of them.
    EXPECT_EQ(box.ItemData(-1), nullptr) << "nothing selected yet";
    EXPECT_EQ(box.ItemText(-1), nullptr);
    box.Select(1);
    EXPECT_EQ(box.ItemData(-1), &a);
    EXPECT_STREQ(box.ItemText(-1), L"あいう");
    EXPECT_STREQ(box.ItemText(2), L"ABC");
    EXPECT_EQ(box.ItemText(3), nullptr);
    EXPECT_EQ(box.ItemData(3), nullptr);
    // Other negative indexes are out of range and are not taken as the selection, although item 1
    // is selected here.
    EXPECT_EQ(box.ItemData(-2), nullptr);
}

// A list of three columns in the host: "名前" (text), "数" (numbers, descending first), "他".
struct ListFixture {
    CCONTROLHOST host;
    CLISTVIEW list;
    // The rows carry the addresses of these elements, and their values do not matter. The vector
    // must not grow after rows are added, or the addresses would no longer be valid.
    std::vector<int> data = std::vector<int>(200);

    ListFixture() {
        list.Create(&host, 2107, 3, LVS_SINGLESEL);
        // The columns take 200 of the 230 pixels, so each header can be clicked without scrolling.
        // The height is far too small for 100 rows, which the scrolling check relies on.
        MoveWindow(list.Handle(), 0, 0, 230, 200, TRUE);
        list.InsertColumn(0, L"名前", 0, 80);
        list.InsertColumn(1, L"数", 1, 60);
        list.InsertColumn(2, L"他", 0, 60);
        list.InsertColumn(3, L"no such column", 0, 60);
        list.SetSortKind(0, LVSK_TEXT);
        // Column 2 is left without a sort kind, so that a click on its header can be shown to do
        // nothing.
        list.SetSortKind(1, LVSK_NUMBER | LVSK_DESCFIRST);
    }
    // Row i gets the address of data[i], which identifies the row after sorting. Meant for one
    // call per fixture: a second would start again at data[0].
    void AddRows(const std::vector<std::pair<std::wstring, std::wstring>>& rows) {
        for (size_t i = 0; i < rows.size(); ++i) {
            int row = list.InsertRow(list.RowCount(), rows[i].first.c_str(), &data[i]);
            list.SetCell(row, 1, rows[i].second.c_str());
        }
    }
    std::vector<std::wstring> Column(int column) {
        std::vector<std::wstring> texts;
        for (int row = 0; row < list.RowCount(); ++row) {
            wchar_t buffer[64] = {};
            ListView_GetItemText(list.Handle(), row, column, buffer, 64);
            texts.emplace_back(buffer);
        }
        return texts;
    }
    // Clicks a header as a user does: a second click on the same header within the double-click
    // time would be a double click.
    void ClickHeader(int column) {
        // Pumping rather than sleeping lets the previous click be handled during the wait.
        PumpFor(GetDoubleClickTime() + 50);
        ClickAt(HeaderPoint(column));
    }
    // The header is a window of its own, so its item rectangle is converted from the header's
    // coordinates, not the list's.
    POINT HeaderPoint(int column) {
        HWND header = ListView_GetHeader(list.Handle());
        RECT r{};
        Header_GetItemRect(header, column, &r);
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(header, &p);
        return p;
    }
    POINT RowPoint(int row) {
        // The message takes the wanted part of the row in the left field and returns the rectangle
        // in the same structure.
        RECT r{LVIR_BOUNDS, 0, 0, 0};
        ListView_GetItemRect(list.Handle(), row, &r, LVIR_BOUNDS);
        POINT p{r.left + 20, (r.top + r.bottom) / 2};
        ClientToScreen(list.Handle(), &p);
        return p;
    }
};

TEST(ListView, RowsCellsDataAndSelection) {
    ListFixture f;
    HWND header = ListView_GetHeader(f.list.Handle());
    EXPECT_EQ(Header_GetItemCount(header), 3) << "a column past the count is ignored";
    LONG_PTR style = GetWindowLongPtrW(f.list.Handle(), GWL_STYLE);
    EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_TRUE(style & LVS_SHOWSELALWAYS);
    EXPECT_TRUE(style & WS_BORDER);
    EXPECT_TRUE(ListView_GetExtendedListViewStyle(f.list.Handle()) & LVS_EX_FULLROWSELECT);
    EXPECT_EQ(f.list.SetHandle(f.list.Handle()), -1) << "a list attaches with AttachExisting only";

    EXPECT_EQ(f.list.InsertRow(0, nullptr, &f.data[0]), -1);
    for (int i = 0; i < 100; ++i) {
        std::wstring text = L"行" + std::to_wstring(i);
        ASSERT_EQ(f.list.InsertRow(i, text.c_str(), &f.data[static_cast<size_t>(i)]), i);
    }
    f.list.SetCell(3, 1, L"42");
    f.list.SetCell(3, 2, L"他のデータ", reinterpret_cast<LPARAM>(&f.data[150]));
    // Row 3 must keep data[150]: a null text leaves the row's data alone as well as the cell.
    f.list.SetCell(3, 2, nullptr, reinterpret_cast<LPARAM>(&f.data[151]));  // nothing for a null text
    EXPECT_EQ(f.Column(1)[3], L"42");
    EXPECT_EQ(f.Column(2)[3], L"他のデータ");
    EXPECT_EQ(f.list.RowData(3), &f.data[150]);
    EXPECT_EQ(f.list.FindRow(&f.data[150]), 3);
    // Setting the cell with data[150] replaced the data of the whole row, so the old address is no
    // longer found.
    EXPECT_EQ(f.list.FindRow(&f.data[3]), -1);
    EXPECT_EQ(f.list.FindRow(&f.data[99]), 99);

    EXPECT_EQ(f.list.RowData(-1), nullptr) << "no row selected yet";
    EXPECT_EQ(f.list.RowData(100), nullptr);
    EXPECT_EQ(ListView_GetTopIndex(f.list.Handle()), 0);
    // The second argument also gives the row the focus, which is what scrolls it into view.
    f.list.SelectRow(90, true);
    EXPECT_EQ(f.list.SelectedRow(), 90);
    EXPECT_EQ(f.list.RowData(-1), &f.data[90]);
    EXPECT_EQ(ListView_GetItemState(f.list.Handle(), 90, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
    int top = ListView_GetTopIndex(f.list.Handle());
    EXPECT_GT(top, 0) << "focus scrolls the row into view";
    EXPECT_LE(top, 90);
    EXPECT_GT(top + ListView_GetCountPerPage(f.list.Handle()), 90);

    f.list.InsertRow(10, L"新しい行", &f.data[160]);
    EXPECT_EQ(f.list.SelectedRow(), 91) << "a row above the selection moves it down";
    EXPECT_EQ(f.list.RowData(-1), &f.data[90]);
    f.list.DeleteRow(0);
    EXPECT_EQ(f.list.SelectedRow(), 90);
    EXPECT_EQ(f.list.RowData(-1), &f.data[90]);
    // One row went in above and one came out, so row 90 holds data[90] again. Deleting it moves
    // data[91] up into its place, and the selection passes to that entry.
    f.list.DeleteRow(90);
    EXPECT_EQ(f.list.SelectedRow(), 90) << "the row that takes its place is selected";
    EXPECT_EQ(f.list.RowData(-1), &f.data[91]);
    EXPECT_EQ(ListView_GetItemState(f.list.Handle(), 90, LVIS_SELECTED), static_cast<UINT>(LVIS_SELECTED));

    f.list.SelectRow(-1, false);
    EXPECT_EQ(f.list.SelectedRow(), -1);
    EXPECT_EQ(ListView_GetSelectedCount(f.list.Handle()), 0u);
    EXPECT_EQ(f.list.RowData(-1), nullptr);
}

TEST(ListView, HeaderClicksSortByTheColumnsKind) {
    ListFixture f;
    // The values are chosen so that the two kinds of sorting disagree: as numbers 9 comes before
    // 10, as text "10" comes before "9".
    f.AddRows({{L"b", L"10"}, {L"9", L"9"}, {L"10", L"100"}, {L"a", L"2"}});
    f.list.SelectRow(1, true);  // "9"

    f.ClickHeader(1);
    ASSERT_TRUE(PumpUntil([&] { return f.list.SortState() != 0; }, 2000)) << "no LVN_COLUMNCLICK arrived";
    EXPECT_EQ(f.Column(1), (std::vector<std::wstring>{L"100", L"10", L"9", L"2"})) << "numbers, descending first";
    EXPECT_EQ(f.list.RowData(-1), &f.data[1]) << "the selection follows its row";
    EXPECT_EQ(f.list.SelectedRow(), 2);

    f.ClickHeader(1);
    // The sort state is already set from the first click, so the wait looks at the contents for
    // the reversed order.
    ASSERT_TRUE(PumpUntil([&] { return f.Column(1)[0] == L"2"; }, 2000));
    EXPECT_EQ(f.Column(1), (std::vector<std::wstring>{L"2", L"9", L"10", L"100"}));

    f.ClickHeader(0);
    ASSERT_TRUE(PumpUntil([&] { return CLISTSORTSTATE::ColumnOf(f.list.SortState()) == 0; }, 2000));
    EXPECT_EQ(f.Column(0), (std::vector<std::wstring>{L"10", L"9", L"a", L"b"})) << "text: \"10\" before \"9\"";

    // Column 1 was ascending when it was left. Coming back starts with its first direction again,
    // as the last one is not remembered.
    f.ClickHeader(1);
    ASSERT_TRUE(PumpUntil([&] { return CLISTSORTSTATE::ColumnOf(f.list.SortState()) == 1; }, 2000));
    EXPECT_EQ(f.Column(1), (std::vector<std::wstring>{L"100", L"10", L"9", L"2"})) << "back: its first direction";

    f.ClickHeader(2);  // no sort kind: nothing happens
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives a wrong
    // sort the time to show.
    PumpFor(200);
    EXPECT_EQ(CLISTSORTSTATE::ColumnOf(f.list.SortState()), 1);

    f.list.RestoreSort(0 | LVSK_TEXT);  // a word without a direction sorts ascending
    EXPECT_EQ(f.Column(0), (std::vector<std::wstring>{L"10", L"9", L"a", L"b"}));
}

TEST(ListView, ClicksSelectRowsAndTheRightClickOpensThePopup) {
    ListFixture f;
    f.AddRows({{L"一", L"1"}, {L"二", L"2"}, {L"三", L"3"}});
    // The list gets the handle but the test keeps ownership, and destroys the menu itself at the
    // end.
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 40019, L"このBottleを再生");
    f.list.SetPopupMenu(popup);

    ClickAt(f.RowPoint(2));
    ASSERT_TRUE(PumpUntil([&] { return f.list.SelectedRow() == 2; }, 2000));
    EXPECT_EQ(f.list.RowData(-1), &f.data[2]);
    bool sawSelected = false;
    // Other notifications have no state fields worth checking, so they are passed over.
    // sawSelected makes sure that the loop checked at least one real selection.
    for (const SeenNotification& n : f.host.notifications) {
        if (n.code != LVN_ITEMCHANGED) continue;
        EXPECT_EQ(n.newState & ~static_cast<UINT>(LVIS_SELECTED), 0u)
            << "states reach the parent as the selected bit only";
        EXPECT_EQ(n.oldState & ~static_cast<UINT>(LVIS_SELECTED), 0u);
        sawSelected |= (n.newState & LVIS_SELECTED) != 0;
    }
    EXPECT_TRUE(sawSelected);

    // A right click on a row opens the popup; choosing its item sends the command to the parent.
    bool opened = false;
    // Scheduled before the click, because an open popup runs its own message loop and holds up the
    // code after it. Down moves to the first item and Return chooses it.
    AfterDelay(400, [&] {
        opened = OpenPopupMenuWindow() != nullptr;
        PressKey(VK_DOWN);
        PressKey(VK_RETURN);
    });
    ClickAt(f.RowPoint(0), true);
    ASSERT_TRUE(PumpUntil([&] { return !f.host.commands.empty(); }, 3000));
    EXPECT_TRUE(opened);
    EXPECT_EQ(f.host.commands.back(), 40019);

    // A right click on the header opens nothing.
    bool openedOnHeader = true;
    AfterDelay(400, [&] {
        openedOnHeader = OpenPopupMenuWindow() != nullptr;
        if (openedOnHeader) EndMenu();
    });
    ClickAt(f.HeaderPoint(0), true);
    // Longer than the 400 ms delay, so the check has run before its result is read and before the
    // variable it refers to is gone.
    PumpFor(600);
    EXPECT_FALSE(openedOnHeader);
    DestroyMenu(popup);
}

// A virtual list (LVS_OWNERDATA) whose rows are held by a vector, as the log panel's are.
struct VirtualListFixture : IListRowSource {
    CCONTROLHOST host;
    CLISTVIEW list;
    std::vector<int> data = std::vector<int>(20);
    std::vector<int*> rows;

    VirtualListFixture() {
        list.Create(&host, 2107, 2, LVS_SINGLESEL | LVS_OWNERDATA);
        // The source must be set before ResetRows, since the list holds just a row count and asks
        // this object for the entries.
        list.SetRowSource(this);
        MoveWindow(list.Handle(), 0, 0, 230, 200, TRUE);
        list.InsertColumn(0, L"名前", 0, 80);
        list.InsertColumn(1, L"数", 1, 60);
        list.SetSortKind(0, LVSK_TEXT);
        // Ten of the twenty entries become rows. The others stay free, so data[15] can serve as a
        // new row or as one that is not found.
        for (int i = 0; i < 10; ++i) rows.push_back(&data[static_cast<std::size_t>(i)]);
        list.ResetRows(static_cast<int>(rows.size()));
    }
    // The list may ask for rows past the end, as RowData(10) does below; these get null.
    void* ListRowData(int row) override {
        return row >= 0 && row < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row)] : nullptr;
    }
    int ListFindRow(const void* d) override {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i] == d) return static_cast<int>(i);
        }
        return -1;
    }
    // Asks the control itself, so that its idea of the selected or focused row can be compared
    // with what the wrapper says.
    int ControlRow(UINT flag) { return ListView_GetNextItem(list.Handle(), -1, flag); }
};

TEST(ListView, AVirtualListsSelectionFollowsItsRowThroughInsertionsAndDeletions) {
    struct Case {
        const char* what;
        bool insert;
        int row;       // where a row goes in or comes out
        int selected;  // selected (and focused) before
        int expected;  // the selected row after; -1 none
        int entry;     // the index into data of the selected row's entry after; -1 none
        bool told;     // the parent sees a change of the selection
    };
    // The selection belongs to the entry, not to the row number: a row inserted at 0 moves it from
    // 4 to 5 and the entry stays 4. The parent is told only when the selected entry itself goes.
    const Case cases[] = {
        {"a new top row moves the selection down", true, 0, 4, 5, 4, false},
        {"a row in at the selected row moves it down", true, 4, 4, 5, 4, false},
        {"a row in below leaves it", true, 7, 4, 4, 4, false},
        {"a row at the end", true, 10, 9, 9, 9, false},
        {"a row out above moves it up", false, 1, 4, 3, 4, false},
        {"a row out above the last row", false, 0, 9, 8, 9, false},
        {"a row out below leaves it", false, 6, 4, 4, 4, false},
        {"the selected row out: the next takes its place", false, 4, 4, 4, 5, true},
        {"the last row out while selected: none", false, 9, 9, -1, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualListFixture f;
        f.list.SelectRow(c.selected, true);
        ASSERT_EQ(f.list.SelectedRow(), c.selected);
        // Drops the notifications of the first selection, so that the counts below come from the
        // insertion or deletion alone.
        f.host.notifications.clear();
        if (c.insert) {
            // The rows change first and the list is told afterwards, so that an entry the list
            // asks for during the call is already the right one.
            f.rows.insert(f.rows.begin() + c.row, &f.data[15]);
            EXPECT_EQ(f.list.InsertRow(c.row, LPSTR_TEXTCALLBACKW, &f.data[15]), c.row);
        } else {
            f.rows.erase(f.rows.begin() + c.row);
            f.list.DeleteRow(c.row);
        }
        EXPECT_EQ(f.list.RowCount(), static_cast<int>(f.rows.size()));
        EXPECT_EQ(f.list.SelectedRow(), c.expected);
        EXPECT_EQ(f.ControlRow(LVNI_SELECTED), c.expected) << "the control shows the same row selected";
        EXPECT_EQ(f.list.RowData(-1), c.entry >= 0 ? &f.data[static_cast<std::size_t>(c.entry)] : nullptr);
        // When the selected row itself was removed, the place of the focus is left open.
        if (!c.told) {
            EXPECT_EQ(f.ControlRow(LVNI_FOCUSED), c.expected) << "the focus goes with the selection";
        }
        EXPECT_EQ(f.host.Count(LVN_ITEMCHANGED) > 0, c.told);
        EXPECT_EQ(f.host.Count(LVN_INSERTITEM) + f.host.Count(LVN_DELETEITEM), 0);
    }
}

TEST(ListView, AVirtualListLeavesTheOrderToItsOwnerAndAnswersFromItsSource) {
    VirtualListFixture f;
    EXPECT_TRUE(GetWindowLongPtrW(f.list.Handle(), GWL_STYLE) & LVS_OWNERDATA);
    EXPECT_EQ(f.list.RowCount(), 10);
    EXPECT_EQ(f.list.RowData(3), &f.data[3]);
    EXPECT_EQ(f.list.RowData(10), nullptr);
    EXPECT_EQ(f.list.FindRow(&f.data[7]), 7);
    EXPECT_EQ(f.list.FindRow(&f.data[15]), -1);

    // A click on a row selects it through the control, as in any list.
    ClickAt([&] {
        RECT r{LVIR_BOUNDS, 0, 0, 0};
        ListView_GetItemRect(f.list.Handle(), 2, &r, LVIR_BOUNDS);
        POINT p{r.left + 20, (r.top + r.bottom) / 2};
        ClientToScreen(f.list.Handle(), &p);
        return p;
    }());
    ASSERT_TRUE(PumpUntil([&] { return f.list.SelectedRow() == 2; }, 2000)) << "the click never selected row 2";
    EXPECT_EQ(f.list.RowData(-1), &f.data[2]);

    // A header click moves the sort state; the rows stay for the owner to order.
    PumpFor(GetDoubleClickTime() + 50);
    HWND header = ListView_GetHeader(f.list.Handle());
    RECT r{};
    Header_GetItemRect(header, 0, &r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(header, &p);
    ClickAt(p);
    ASSERT_TRUE(PumpUntil([&] { return f.list.SortState() != 0; }, 2000)) << "no LVN_COLUMNCLICK arrived";
    EXPECT_EQ(CLISTSORTSTATE::ColumnOf(f.list.SortState()), 0);
    // Column 0 is now the sort column, but the wrapper must not move rows that it does not hold.
    EXPECT_EQ(f.list.RowData(0), &f.data[0]);
    EXPECT_EQ(f.list.SelectedRow(), 2);

    // Row 2 would still exist among three rows, yet the selection is dropped: after a reset the
    // same number may mean another entry.
    f.list.ResetRows(3);
    EXPECT_EQ(f.list.RowCount(), 3);
    EXPECT_EQ(f.list.SelectedRow(), -1);
    EXPECT_EQ(f.ControlRow(LVNI_SELECTED), -1);
}

TEST(ListView, AttachesToADialogsList) {
    CCONTROLHOST host;
    // Starts as a hidden icon list without a border, so each style checked below must have been
    // set by AttachExisting.
    HWND raw = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | LVS_ICON, 0, 0, 100, 100, host.Handle(), nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    CLISTVIEW list;
    EXPECT_EQ(list.AttachExisting(nullptr, 3), -1);
    ASSERT_EQ(list.AttachExisting(raw, 3), 0);
    LONG_PTR style = GetWindowLongPtrW(raw, GWL_STYLE);
    EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_TRUE(style & WS_BORDER);
    EXPECT_TRUE(ListView_GetExtendedListViewStyle(raw) & LVS_EX_FULLROWSELECT);
    EXPECT_EQ(list.ColumnCount(), 3);
}

struct EditFixture {
    CCONTROLHOST host;
    CEDIT edit;
    HMENU popup = CreatePopupMenu();
    EditFixture() {
        AppendMenuW(popup, MF_STRING, 40006, L"コピー");
        AppendMenuW(popup, MF_STRING, 40008, L"すべて選択");
        edit.Create(&host, 2105, ES_NOHIDESEL | ES_WANTRETURN);
        MoveWindow(edit.Handle(), 0, 0, 230, 120, TRUE);
        edit.SetPopupMenu(popup);
        edit.SetText(L"abcdefghijklmnopqrstuvwxyz");
        // Typing and menu keys go to the focused window; the short pump lets the focus and
        // painting messages through before a test begins.
        SetFocus(edit.Handle());
        PumpFor(50);
    }
    // Runs before the members are destroyed, so the edit still exists here; the fixture owns the
    // menu and the edit just uses it.
    ~EditFixture() { DestroyMenu(popup); }
    POINT CharPoint(int index) {
        // The result packs x in the low word and y in the high word. The casts to short keep the
        // sign, since a character scrolled out of view has negative coordinates. The offsets of 1
        // and 4 pixels put the point inside the character.
        LRESULT at = SendMessageW(edit.Handle(), EM_POSFROMCHAR, static_cast<WPARAM>(index), 0);
        POINT p{static_cast<short>(LOWORD(at)) + 1, static_cast<short>(HIWORD(at)) + 4};
        ClientToScreen(edit.Handle(), &p);
        return p;
    }
};

TEST(Edit, StylesAndTexts) {
    EditFixture f;
    LONG_PTR style = GetWindowLongPtrW(f.edit.Handle(), GWL_STYLE);
    for (LONG_PTR bit :
         {static_cast<LONG_PTR>(WS_VSCROLL), static_cast<LONG_PTR>(ES_MULTILINE), static_cast<LONG_PTR>(ES_AUTOVSCROLL),
          static_cast<LONG_PTR>(ES_NOHIDESEL), static_cast<LONG_PTR>(ES_WANTRETURN)}) {
        EXPECT_TRUE(style & bit) << std::hex << bit;
    }
    EXPECT_EQ(f.edit.Text(), L"abcdefghijklmnopqrstuvwxyz");
    // Selects "cd". Four characters take the place of two, so the caret ends at 2 + 4 = 6.
    f.edit.SetSelection(2, 4);
    f.edit.ReplaceSelection(L"ドリフマ", true);
    EXPECT_EQ(f.edit.Text(), L"abドリフマefghijklmnopqrstuvwxyz");
    int start = 0, end = 0;
    f.edit.GetSelection(start, end);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 6);
    SendMessageW(f.edit.Handle(), EM_UNDO, 0, 0);
    EXPECT_EQ(f.edit.Text(), L"abcdefghijklmnopqrstuvwxyz") << "the replacement can be undone";
}

TEST(Edit, AHeldPressOpensThePopupAndAShortPressPlacesTheCaret) {
    EditFixture f;
    // Short press: the caret goes where the press was, and no menu opens.
    bool openedOnShortPress = true;
    // Looks after 700 ms, long after the button went up, so a hold timer that the release did not
    // stop would show its menu by then.
    AfterDelay(700, [&] {
        openedOnShortPress = OpenPopupMenuWindow() != nullptr;
        if (openedOnShortPress) EndMenu();
    });
    ClickAt(f.CharPoint(7));
    PumpFor(900);
    EXPECT_FALSE(openedOnShortPress);
    int start = -1, end = -1;
    f.edit.GetSelection(start, end);
    EXPECT_EQ(start, 7);
    EXPECT_EQ(end, 7);

    // A press held still opens the popup at the press point; the press itself is not passed on.
    f.edit.SetSelection(0, 0);
    bool openedOnHold = false;
    // Runs while the button is still down. It closes the menu, which would hold up the test, and
    // lets the button go so that later clicks start from a released one.
    AfterDelay(1000, [&] {
        openedOnHold = OpenPopupMenuWindow() != nullptr;
        EndMenu();
        MouseButton(false, false);
    });
    MouseMoveTo(f.CharPoint(12));
    PumpFor(30);
    MouseButton(false, true);
    // The pump outlasts the 1000 ms delay, so the button is up again and openedOnHold is set
    // before the checks.
    PumpFor(1300);
    EXPECT_TRUE(openedOnHold);
    f.edit.GetSelection(start, end);
    EXPECT_EQ(start, 0) << "the held press did not move the caret";

    // A right click opens it too; its commands reach the parent.
    f.host.commands.clear();
    AfterDelay(400, [&] {
        PressKey(VK_DOWN);
        PressKey(VK_RETURN);
    });
    ClickAt(f.CharPoint(3), true);
    ASSERT_TRUE(PumpUntil([&] { return !f.host.commands.empty(); }, 3000));
    EXPECT_EQ(f.host.commands.back(), 40006);
}

TEST(PlainControls, ButtonsLabelsAndTheDatePicker) {
    CCONTROLHOST host;
    CBUTTON button;
    ASSERT_NE(button.Create(&host, 40016, L"クリア(&C)", BS_PUSHBUTTON), nullptr);
    EXPECT_TRUE(GetWindowLongPtrW(button.Handle(), GWL_STYLE) & WS_BORDER);
    // The ampersand stays in the text; the control uses it to underline the access key when it
    // draws.
    EXPECT_STREQ(button.GetText(), L"クリア(&C)");
    MoveWindow(button.Handle(), 10, 10, 60, 20, TRUE);
    // Forgets what creating and moving the button may have sent, so that the wait ends with the
    // click's own command.
    host.commands.clear();
    ClickAt(CentreOf(button.Handle()));
    ASSERT_TRUE(PumpUntil([&] { return !host.commands.empty(); }, 2000));
    EXPECT_EQ(host.commands.back(), 40016) << "a click reaches the parent with the button's identifier";

    CBUTTON option;
    option.Create(&host, 1006, L"過去", BS_AUTORADIOBUTTON);
    option.SetChecked(true);
    EXPECT_TRUE(option.Checked());

    CSTATIC label;
    ASSERT_NE(label.Create(&host, 1004, L"ﾁｬﾝﾈﾙ説明:", SS_LEFT), nullptr);
    EXPECT_STREQ(label.GetText(), L"ﾁｬﾝﾈﾙ説明:");

    CDATEPICKER picker;
    // The quotes in the format mark the slashes as literal text, so the date is not written with
    // the separator of the user's locale.
    ASSERT_NE(picker.Create(&host, 1014, L"yyy'/'MM'/'dd", 0), nullptr);
    MoveWindow(picker.Handle(), 10, 40, 150, 20, TRUE);
    SYSTEMTIME day{};
    day.wYear = 2026;
    day.wMonth = 12;
    day.wDay = 24;
    picker.SetDate(day);
    // Starts as zeros, so the values checked below can come only from GetDate.
    SYSTEMTIME read{};
    ASSERT_TRUE(picker.GetDate(read));
    EXPECT_EQ(read.wYear, 2026);
    EXPECT_EQ(read.wMonth, 12);
    EXPECT_EQ(read.wDay, 24);
    EXPECT_STREQ(picker.GetText(), L"2026/12/24");
}

}  // namespace
