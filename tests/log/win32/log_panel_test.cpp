// The log panel on the real controls under Wine: its controls at start, the tabs that the
// default rules make, showing tabs (the rows by their count, the selection kept through sorts and new rows), a
// bottle on a list that scrolls (drawn again, its scroll bar set), the
// separator, the date column and its sort, the detail pane's delay, playing, the popups, the colours and the layout.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/ids/resource_ids.h"
#include "client/log/log_entry.h"
#include "common/ui/chain_window.h"
#include "common/ui/font_cache.h"
#include "tests/log/win32/panel_fixture.h"
#include "tests/support/gui_support.h"

namespace {

// Feeds bottles to a log panel through the fixture's Live and Intake, drives it with clicks, keys
// and direct calls, and reads the result back both from the panel and from the Win32 controls, so
// that a disagreement between the two shows. Input and the detail pane's delay take effect only
// while messages are pumped, so checks that depend on them follow PumpUntil or PumpFor. The host
// records plays, refresh ticks and bar buttons, and the window records notifications and commands.
// Those records keep growing until they are cleared, so where a step is measured by itself the
// record is cleared shortly before it.
std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// The rectangle of a control in its parent's client coordinates.
RECT PlaceOf(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    // A RECT is laid out as two POINTs, so a count of 2 maps both corners, from the screen (the
    // null window) to the parent.
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Asks the control for its font and copies the face name out of the LOGFONTW; the font handle
// stays with its owner. A control still on the system font answers null, GetObjectW then fills
// nothing, and the zeroed structure gives an empty name.
std::wstring FaceOf(HWND control) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font.lfFaceName;
}

TEST_F(LogPanelTest, StartsWithTheSeparatorSelectedAnEmptyListAndTheSaveCommandGray) {
    EXPECT_EQ(GetDlgCtrlID(panel->Handle()), IDC_LOG_PANEL);
    // The separator counts as a tab: it takes index 0 and can be selected, but it has no record.
    // So CurrentTab is null here although SelectedTab is not negative.
    EXPECT_EQ(panel->TabCount(), 1);
    EXPECT_EQ(panel->TabText(0), u"----------------");
    EXPECT_EQ(panel->TabRecord(0), nullptr);
    EXPECT_EQ(panel->SelectedTab(), 0);
    EXPECT_EQ(panel->CurrentTab(), nullptr);
    EXPECT_EQ(panel->List().RowCount(), 0);
    EXPECT_FALSE(MenuEnabled(POPUP_LOG_FILE, CMD_SAVE_LOG));
    EXPECT_TRUE(MenuEnabled(POPUP_LOG_FILE, CMD_OPEN_LOG));

    // The controls with their identifiers and kinds.
    HWND tabs = GetDlgItem(panel->Handle(), IDC_LOG_TABS), view = GetDlgItem(panel->Handle(), IDC_LOG_VIEWS);
    HWND list = GetDlgItem(panel->Handle(), IDC_LOG_LIST), detail = GetDlgItem(panel->Handle(), IDC_LOG_DETAIL);
    ASSERT_EQ(tabs, panel->TabBox().Handle());
    ASSERT_EQ(view, panel->ViewBox().Handle());
    ASSERT_EQ(list, panel->List().Handle());
    ASSERT_EQ(detail, panel->Detail().Handle());
    // The low two bits hold the kind of combo box as a number, not as flags: CBS_SIMPLE is 1,
    // CBS_DROPDOWN 2 and CBS_DROPDOWNLIST 3. Testing for a set bit would accept the other kinds
    // too, hence the mask and the comparison.
    EXPECT_EQ(GetWindowLongPtrW(tabs, GWL_STYLE) & 3, CBS_DROPDOWNLIST);
    EXPECT_EQ(GetWindowLongPtrW(view, GWL_STYLE) & 3, CBS_DROPDOWNLIST);
    EXPECT_TRUE(GetWindowLongPtrW(list, GWL_STYLE) & LVS_SINGLESEL);
    const LONG_PTR detailStyle = GetWindowLongPtrW(detail, GWL_STYLE);
    EXPECT_TRUE((detailStyle & ES_READONLY) && (detailStyle & ES_MULTILINE) && (detailStyle & WS_VSCROLL));

    // The view box: six width sets, the first applied.
    ASSERT_EQ(panel->ViewBox().Count(), 6);
    EXPECT_STREQ(panel->ViewBox().ItemText(0), L"時間 - ｺﾞｰｽﾄ");
    EXPECT_STREQ(panel->ViewBox().ItemText(5), L"ｽｸﾘﾌﾟﾄ のみ");
    EXPECT_EQ(panel->ViewBox().Selected(), 0);
    std::vector<int> widths;
    for (int c = 0; c < 6; ++c) widths.push_back(ListView_GetColumnWidth(list, c));
    // A width of 0 hides a column while keeping its index. The first set leaves the date, the
    // ghost and the script visible, so cells of the channel and the two counts can still be read
    // as columns 1, 3 and 4.
    EXPECT_EQ(widths, (std::vector<int>{55, 0, 55, 0, 0, 115}));

    // The columns: headers, alignment and sort kinds.
    const wchar_t* headers[] = {L"日付", L"ﾁｬﾝﾈﾙ", L"ｺﾞｰｽﾄ", L"投票", L"同意", L"ｽｸﾘﾌﾟﾄ"};
    for (int c = 0; c < 6; ++c) {
        wchar_t text[32] = {};
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_FMT;
        column.pszText = text;
        column.cchTextMax = 32;
        ASSERT_TRUE(ListView_GetColumn(list, c, &column));
        EXPECT_STREQ(text, headers[c]);
        // The mask drops format bits that have nothing to do with alignment. Columns 3 and 4 hold
        // the two counts and are the right-aligned ones.
        EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, (c == 3 || c == 4) ? LVCFMT_RIGHT : LVCFMT_LEFT) << c;
    }

    // Layout with PnlLog.Border at its default of 122.
    RECT r = PlaceOf(tabs);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 1);
    EXPECT_EQ(r.right - r.left, 119);
    RECT dropped{}, field{};
    // The message gives the rectangle of the box with its list dropped, even while it is closed.
    // It is in screen coordinates, like the one from GetWindowRect, so the two can be subtracted
    // without mapping.
    SendMessageW(tabs, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    GetWindowRect(tabs, &field);
    // The box is given 240 pixels with its list; the platform fits field and list in them.
    EXPECT_GT(dropped.bottom - field.top, 200);
    EXPECT_LE(dropped.bottom - field.top, 240);
    r = PlaceOf(view);
    EXPECT_EQ(r.left, 120);
    EXPECT_EQ(r.right - r.left, 120);
    r = PlaceOf(list);
    EXPECT_EQ(r.top, 22);
    EXPECT_EQ(r.right - r.left, 240);
    EXPECT_EQ(r.bottom - r.top, 122);
    RECT client{};
    GetClientRect(panel->Handle(), &client);
    r = PlaceOf(detail);
    // The list starts at 22 and is 122 high, so it ends at 144; the pane starts at 145, one pixel
    // below it. With a height of client.bottom - 146 it ends one pixel above the panel's lower
    // edge.
    EXPECT_EQ(r.top, 122 + 23);
    EXPECT_EQ(r.bottom - r.top, client.bottom - 122 - 24);

    // Fonts from the cache: the panel's face, and the detail pane's face from its setting.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)),
              GetCachedFont(8.5, 0, 0, L"ＭＳ Ｐゴシック"));
    // Handles are compared, not font attributes: this holds only if the control was given the very
    // font that the cache returns for these arguments.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(tabs, WM_GETFONT, 0, 0)),
              GetCachedFont(9, 0, 0, L"ＭＳ Ｐゴシック"));
    EXPECT_EQ(FaceOf(detail), L"ＭＳ ゴシック") << "PnlLog.Edit.FontFace, read from Shift-JIS";
}

TEST_F(LogPanelTest, TheFirstRoutedBottleSelectsCurrentAndShowsItsRow) {
    CLOGENTRY* entry = Live(u"テスト", u"\\h\\s[0]一本目\\e");
    // One bottle adds two tabs above the separator, カレント and one named after its channel, so the
    // count goes from 1 to 3 and the separator moves from index 0 to 2.
    ASSERT_EQ(panel->TabCount(), 3);
    EXPECT_EQ(panel->TabText(0), u"カレント");
    EXPECT_EQ(panel->TabText(1), u"テスト");
    EXPECT_EQ(panel->TabText(2), u"----------------");
    EXPECT_EQ(panel->SelectedTab(), 0);
    EXPECT_EQ(panel->CurrentTab(), panel->TabRecord(0));
    ASSERT_EQ(panel->List().RowCount(), 1);
    EXPECT_EQ(panel->List().RowData(0), entry);
    EXPECT_EQ(panel->FindRow(entry), 0);
    const std::u16string date(entry->Date());
    // The date reads yy/mm/dd hh:mm:ss: 8 characters, a space and 8 more. The time therefore
    // starts at index 9, as in "07/01/02 01:00:00", which gives "01:00:00". The assertion stops
    // the test before substr could throw on a shorter text.
    ASSERT_EQ(date.size(), 17u);
    EXPECT_EQ(Cell(0, 0), Wide(date.substr(9))) << "the time only: bit 0x80 is clear by default";
    EXPECT_EQ(Cell(0, 1), L"テスト");
    EXPECT_EQ(Cell(0, 2), L"さくら");
    EXPECT_EQ(Cell(0, 3), L"0");
    EXPECT_EQ(Cell(0, 4), L"0");
    EXPECT_EQ(Cell(0, 5), L"\\h\\s[0]一本目\\e");
    EXPECT_TRUE(MenuEnabled(POPUP_LOG_FILE, CMD_SAVE_LOG)) << "a tab has been shown";

    // A second bottle of the shown tab goes in at the top, without showing the tab again: the
    // selected entry stays selected one row down, and no change of the selection is told.
    panel->List().SelectRow(0, true);
    // Cleared after the selection is made, because making it sends notifications of its own; what
    // is counted below comes from the second bottle alone.
    window->notifications.clear();
    CLOGENTRY* second = Live(u"テスト", u"\\h\\s[0]二本目\\e");
    EXPECT_EQ(ControlRows(), (std::vector<CLOGENTRY*>{second, entry}));
    EXPECT_EQ(Cell(0, 5), L"\\h\\s[0]二本目\\e");
    EXPECT_EQ(Cell(1, 5), L"\\h\\s[0]一本目\\e");
    EXPECT_EQ(panel->SelectedEntry(), entry);
    // Selected and focused are separate states of a list row, so both are looked up. A search from
    // -1 starts at the top and returns -1 when no row has the state.
    EXPECT_EQ(ListView_GetNextItem(panel->List().Handle(), -1, LVNI_SELECTED), 1);
    EXPECT_EQ(ListView_GetNextItem(panel->List().Handle(), -1, LVNI_FOCUSED), 1);
    EXPECT_EQ(window->Count(LVN_ITEMCHANGED), 0);
    EXPECT_EQ(window->Count(LVN_INSERTITEM) + window->Count(LVN_DELETEITEM), 0) << "the list takes rows by their count";
}

// The pixels of a row of the list as the screen shows them.
std::vector<COLORREF> RowPixels(HWND list, int row) {
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&r), 2);
    const int width = r.right - r.left, height = r.bottom - r.top;
    std::vector<COLORREF> pixels(static_cast<std::size_t>(std::max(0, width * height)));
    if (pixels.empty()) return pixels;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    if (HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0)) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
        GdiFlush();
        std::copy_n(static_cast<const COLORREF*>(bits), pixels.size(), pixels.begin());
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// A live bottle on a list that scrolls: the list's drawing is held while the bottle goes in
// and comes back at the next turn of the message loop, its scroll bar set while it is not
// drawn (so that it is drawn once, with the rows). The list must come out of it visible, its
// scroll range holding the new row, and the row drawn on the screen.
TEST_F(LogPanelTest, ABottleOnAListThatScrollsIsDrawnWithItsScrollBarSet) {
    HWND list = panel->List().Handle();
    for (int i = 0; i < 40; ++i) Live(u"テスト", (u"\\h\\s[0]" + std::u16string(i + 1, u'あ') + u"\\e").c_str());
    auto verticalBar = [&] {
        SCROLLINFO bar{};
        bar.cbSize = sizeof bar;
        bar.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        GetScrollInfo(list, SB_VERT, &bar);
        return bar;
    };
    auto drawn = [&] { return IsWindowVisible(list) && !GetUpdateRect(list, nullptr, FALSE); };
    ASSERT_TRUE(PumpUntil([&] { return drawn() && verticalBar().nMax == 39; }, 2000))
        << "the list never drew its 40 rows";
    const int page = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
    ASSERT_LT(page, 40) << "the list must scroll for this test";
    const std::vector<COLORREF> before = RowPixels(list, 0);

    Live(u"テスト", u"\\h\\s[0]新しいボトル\\e");
    ASSERT_TRUE(PumpUntil([&] { return drawn() && RowPixels(list, 0) != before; }, 2000))
        << "the new row on top never showed on the screen";
    EXPECT_TRUE(GetWindowLongW(list, GWL_STYLE) & WS_VISIBLE);
    ASSERT_EQ(panel->List().RowCount(), 41);
    EXPECT_EQ(Cell(0, 5), L"\\h\\s[0]新しいボトル\\e");
    const SCROLLINFO bar = verticalBar();
    EXPECT_EQ(bar.nMax - bar.nMin + 1, 41) << "the scroll range holds every row";
    EXPECT_EQ(static_cast<int>(bar.nPage), page);
    EXPECT_EQ(bar.nPos, 0);
}

TEST_F(LogPanelTest, ATabSwitchShowsExactlyItsEntriesWithoutMakingARow) {
    std::vector<CLOGENTRY*> a, b, all;
    // emplace_back returns a reference to the pointer just stored, so one Live call fills both
    // vectors with the same entry. They are in order of arrival and are reversed below, since the
    // panel puts the newest row on top.
    for (int i = 0; i < 5; ++i) all.push_back(a.emplace_back(Live(u"A")));
    for (int i = 0; i < 2; ++i) all.push_back(b.emplace_back(Live(u"B")));
    std::reverse(a.begin(), a.end());
    std::reverse(b.begin(), b.end());
    std::reverse(all.begin(), all.end());
    ASSERT_EQ(panel->TabText(panel->SelectedTab()), u"カレント");
    EXPECT_EQ(ControlRows(), all);
    // Row 0 here is the newest B, which is also row 0 of tab B. The check for no selected row
    // after the switch therefore shows that a selection is not carried into another tab, even when
    // that tab holds the same entry.
    panel->List().SelectRow(0, true);

    window->notifications.clear();
    ChooseTab(u"B");  // fewer entries than rows
    EXPECT_EQ(ControlRows(), b);
    ASSERT_EQ(ListView_GetItemCount(panel->List().Handle()), 2);
    EXPECT_EQ(Cell(1, 1), L"B");
    EXPECT_EQ(ListView_GetNextItem(panel->List().Handle(), -1, LVNI_SELECTED), -1) << "no row of the tab remembered";
    EXPECT_EQ(window->Count(LVN_INSERTITEM) + window->Count(LVN_DELETEITEM), 0) << "the list takes rows by their count";

    window->notifications.clear();
    ChooseTab(u"A");  // more entries than rows
    EXPECT_EQ(ControlRows(), a);
    ASSERT_EQ(ListView_GetItemCount(panel->List().Handle()), 5);
    EXPECT_EQ(Cell(4, 1), L"A");
    EXPECT_EQ(window->Count(LVN_INSERTITEM) + window->Count(LVN_DELETEITEM), 0);
    for (int row = 0; row < 5; ++row) EXPECT_EQ(panel->FindRow(a[row]), row);
    // The entry is still in the log and in two other tabs, but rows are looked up for the tab on
    // show, so it has none here.
    EXPECT_EQ(panel->FindRow(b[0]), -1);
    EXPECT_EQ(panel->CurrentTab(), panel->TabRecord(panel->FindTab(u"A")));

    ChooseTab(u"A");  // the same again
    EXPECT_EQ(ControlRows(), a);
}

TEST_F(LogPanelTest, PickingTabsInTheBoxShowsThemAndTheSeparatorReselectsTheTab) {
    CLOGENTRY* first = Live(u"A");
    CLOGENTRY* second = Live(u"B");
    ASSERT_EQ(panel->TabCount(), 4);  // カレント, A, B, separator
    HWND tabs = panel->TabBox().Handle();
    // Takes the focus back before the key, because showing a tab moves it to the list, where the
    // next arrow key would move the row instead. Both the selected index and the record on show
    // are awaited: a box that moved without its tab being shown does not pass.
    auto pick = [&](WORD key, int expected) {
        SetFocus(tabs);
        PressKey(key);
        return PumpUntil(
            [&] { return panel->SelectedTab() == expected && panel->CurrentTab() == panel->TabRecord(expected); },
            2000);
    };
    ASSERT_TRUE(pick(VK_DOWN, 1)) << "a pick in the tab box shows the tab";
    EXPECT_EQ(ControlRows(), (std::vector<CLOGENTRY*>{first}));
    EXPECT_EQ(GetFocus(), panel->List().Handle()) << "the focus goes from the tab box to the list";
    ASSERT_TRUE(pick(VK_DOWN, 2));
    EXPECT_EQ(ControlRows(), (std::vector<CLOGENTRY*>{second}));

    SetFocus(tabs);
    PressKey(VK_DOWN);  // the separator
    ASSERT_TRUE(PumpUntil([&] { return window->Count(LVN_ITEMCHANGED) >= 0 && panel->SelectedTab() != 3; }, 2000));
    PumpFor(50);
    EXPECT_EQ(panel->SelectedTab(), 2) << "the tab on show is chosen again";
    EXPECT_EQ(ControlRows(), (std::vector<CLOGENTRY*>{second}));
    // The separator's record is null, so this also shows that passing over it did not replace the
    // record of tab B.
    EXPECT_EQ(panel->CurrentTab(), panel->TabRecord(2));
}

TEST_F(LogPanelTest, TheDateColumnShowsTheTimeOnlyAndSortsByTheWholeDate) {
    // Downloaded bottles keep their own dates; they go to a tab of their own below the separator.
    // A download over two days: the time of day alone would put yesterday's 23:00 above
    // today's 01:00.
    CLOGENTRY* noon = Intake(kLogKindDownload, u"07/01/01 12:00:00", u"テスト", u"\\h昼\\e", u"11:11:11");
    // The three arrive as noon, next day, night, which is neither ascending nor descending by
    // date. Neither the order of arrival nor its reverse gives the rows expected below, so only a
    // real sort passes.
    CLOGENTRY* nextDay = Intake(kLogKindDownload, u"07/01/02 01:00:00", u"テスト", u"\\h翌日\\e", u"11:11:11");
    CLOGENTRY* night = Intake(kLogKindDownload, u"07/01/01 23:00:00", u"テスト", u"\\h夜\\e", u"11:11:11");
    ASSERT_EQ(panel->TabText(panel->SelectedTab()), u"ﾀﾞｳﾝﾛｰﾄﾞ - 11:11:11");
    ChooseTab(u"ﾀﾞｳﾝﾛｰﾄﾞ - 11:11:11");
    EXPECT_EQ(Cell(0, 0), L"01:00:00") << "descending by the whole date, the time shown";
    EXPECT_EQ(Cell(1, 0), L"23:00:00");
    EXPECT_EQ(Cell(2, 0), L"12:00:00");
    EXPECT_EQ(ControlRows(), (std::vector<CLOGENTRY*>{nextDay, night, noon}));
    // The panel and its list each answer which row an entry has. The two must agree after a sort
    // as well, since the panel finds the row of an entry through its own answer.
    for (CLOGENTRY* e : {night, noon, nextDay}) EXPECT_EQ(panel->FindRow(e), panel->List().FindRow(e));

    // Clicks on the headers: the date column by the whole date both ways, a text column by
    // its text.
    auto clickHeader = [&](int column) {
        // Header_GetItemRect answers in the header's client coordinates, while the click needs a
        // point on the screen, so the middle of the header item is converted.
        HWND header = ListView_GetHeader(panel->List().Handle());
        RECT r{};
        Header_GetItemRect(header, column, &r);
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(header, &p);
        // Two clicks on the same header within the double-click time would count as one double
        // click, so this wait keeps them apart.
        PumpFor(GetDoubleClickTime() + 50);
        // Cleared after the wait and right before the click, so the column click awaited below is
        // this one. followsNight depends on it too: its count of selection changes starts here.
        window->notifications.clear();
        ClickAt(p);
        return PumpUntil([&] { return window->Count(LVN_COLUMNCLICK) > 0; }, 2000);
    };
    // The selected entry stays selected (and focused) through the sorts, on its new row, and
    // the detail pane keeps its script: no change of the selection is told.
    panel->List().SelectRow(panel->FindRow(night), true);
    ASSERT_TRUE(PumpUntil([&] { return panel->Detail().Text() == L"\\h夜\\e"; }, 2000))
        << "the detail pane never showed the night's script";
    auto followsNight = [&] {
        HWND list = panel->List().Handle();
        EXPECT_EQ(panel->SelectedEntry(), night);
        EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), panel->FindRow(night));
        EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_FOCUSED), panel->FindRow(night));
        EXPECT_EQ(window->Count(LVN_ITEMCHANGED), 0);
        EXPECT_EQ(panel->Detail().Text(), L"\\h夜\\e");
    };
    ASSERT_TRUE(clickHeader(0)) << "the click on the date header never arrived";
    PumpFor(50);
    EXPECT_EQ(ControlRows(), (std::vector<CLOGENTRY*>{noon, night, nextDay})) << "ascending";
    EXPECT_EQ(Cell(0, 0), L"12:00:00") << "the control shows the new order";
    followsNight();
    for (CLOGENTRY* e : {night, noon, nextDay})
        EXPECT_EQ(panel->FindRow(e), panel->List().FindRow(e)) << "the panel follows the sort";
    // The tab was shown descending, so the first click on the date turned it ascending, and this
    // second click on the same column turns it back.
    ASSERT_TRUE(clickHeader(0));
    PumpFor(50);
    EXPECT_EQ(ControlRows(), (std::vector<CLOGENTRY*>{nextDay, night, noon})) << "descending again";
    ListView_SetColumnWidth(panel->List().Handle(), 5, 60);
    ASSERT_TRUE(clickHeader(5));
    PumpFor(50);
    // The scripts differ first at their third character. 夜, 昼 and 翌 are U+591C, U+663C and U+7FCC,
    // so this is ascending order by code unit. The new column starts ascending although the date
    // was last sorted descending.
    EXPECT_EQ(ControlRows(), (std::vector<CLOGENTRY*>{night, noon, nextDay}))
        << "the scripts in their text order (夜 昼 翌)";
    followsNight();
    for (CLOGENTRY* e : {night, noon, nextDay}) EXPECT_EQ(panel->FindRow(e), panel->List().FindRow(e));

    // With bit 0x80 the whole date shows, and showing the tab sorts by it as before.
    host->config.SetValue("WndMain.Property", CONFIGVALUE::Int(5207 | 0x80));
    // 5207 has bit 0x80 clear, and the value set above is 5335. Showing the tab again makes the
    // cells follow the setting, and it also replaces the script order left by the last header
    // click.
    ChooseTab(u"ﾀﾞｳﾝﾛｰﾄﾞ - 11:11:11");
    EXPECT_EQ(Cell(0, 0), L"07/01/02 01:00:00");
    EXPECT_EQ(ControlRows(), (std::vector<CLOGENTRY*>{nextDay, night, noon}));
}

TEST_F(LogPanelTest, ATwoDayDownloadShownNewestFirstScreenshot) {
    // Evening of one day into the small hours of the next, as a download brings them (oldest
    // first); the tab is shown newest first by the whole date while the column shows the time.
    const char16_t* dates[] = {u"07/03/03 21:15:00", u"07/03/03 22:40:10", u"07/03/03 23:59:59",
                               u"07/03/04 00:00:05", u"07/03/04 00:31:44", u"07/03/04 01:02:03"};
    const char16_t* scripts[] = {u"\\h\\s[0]夜九時です。\\e",       u"\\h\\s[0]そろそろ寝ます。\\e",
                                 u"\\h\\s[0]日付が変わります。\\e", u"\\h\\s[0]新しい日です。\\e",
                                 u"\\h\\s[0]まだ起きてる。\\e",     u"\\h\\s[0]一時です。\\e"};
    for (int i = 0; i < 6; ++i) Intake(kLogKindDownload, dates[i], u"雑談", scripts[i], u"01:05:00");
    ChooseTab(u"ﾀﾞｳﾝﾛｰﾄﾞ - 01:05:00");
    // By the time alone 23:59:59 would come first. By the whole date the three bottles of the 4th
    // fill rows 0 to 2, and 23:59:59 of the 3rd follows in row 3.
    const wchar_t* times[] = {L"01:02:03", L"00:31:44", L"00:00:05", L"23:59:59", L"22:40:10", L"21:15:00"};
    ASSERT_EQ(panel->List().RowCount(), 6);
    for (int row = 0; row < 6; ++row) EXPECT_EQ(Cell(row, 0), times[row]) << row;
    UpdateWindow(window->Handle());
    PumpFor(100);
    RECT r{};
    GetWindowRect(window->Handle(), &r);
    // The picture is not compared with a stored one; only the result of saving it is checked.
    EXPECT_TRUE(SaveScreenPng(ScreenshotFolder() + L"log_panel_two_days.png", r));
}

// Selects one row by a click and the other by a key about 50 ms later, and records the clock
// reading behind both changes and behind the refresh. The second change must start the 100 ms
// delay afresh, so that one refresh comes, counted from the second change.
TEST_F(LogPanelTest, TwoSelectionChangesFiftyMillisecondsApartGiveOneDetailRefresh) {
    Live(u"A", u"\\h\\s[0]古い\\e");
    CLOGENTRY* linked = Live(u"A", u"\\h\\URL[http://example.org/]\\e");
    ASSERT_EQ(panel->List().RowCount(), 2);
    PumpFor(300);  // the delay of showing the tab is over
    host->refreshTicks.clear();

    // The tick read when each selection change started the delay: the host sees the change
    // just after the panel did.
    std::vector<std::uint32_t> starts;
    std::uint32_t decidingTick = 0;
    window->notifications.clear();
    HWND list = panel->List().Handle();
    // Index of the first notification not yet looked at. It lives outside the lambda, so repeated
    // calls from the pumping loops take a notification once only.
    std::size_t seen = 0;
    auto watch = [&] {
        for (; seen < window->notifications.size(); ++seen) {
            // A selection that moves also reports the row that lost it, and focus changes use the
            // same code. Only a notification whose row is selected now counts as a start.
            if (window->notifications[seen].code == LVN_ITEMCHANGED &&
                ListView_GetItemState(list, window->notifications[seen].item, LVIS_SELECTED)) {
                starts.push_back(clock.ticks.back());
            }
        }
        return false;
    };
    // The last clock reading at the moment of the refresh is taken as the one that found the delay
    // over.
    host->onRefresh = [&] { decidingTick = clock.ticks.back(); };

    ClickAt(RowPoint(1));
    ASSERT_TRUE(PumpUntil(
        [&] {
            watch();
            return starts.size() == 1;
        },
        2000));
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps: from 4294967290
    // to 44 it gives 50.
    const std::uint32_t first = starts[0];
    PumpUntil(
        [&] {
            watch();
            return GetTickCount() - first >= 50;
        },
        1000);
    SetFocus(list);
    PressKey(VK_UP);  // to the other row, 50 ms after the first change
    ASSERT_TRUE(PumpUntil(
        [&] {
            watch();
            return starts.size() == 2;
        },
        2000));
    ASSERT_GE(starts[1] - starts[0], 50u);
    // With 100 ms or more between the changes, the first delay could run out before the second
    // change, and two refreshes would be correct. The timing is asserted first so that a slow
    // machine is told apart from a wrong delay.
    ASSERT_LT(starts[1] - starts[0], 100u) << "the machine was too slow to test the delay";
    const std::size_t tickReadings = clock.ticks.size();
    ASSERT_TRUE(PumpUntil([&] { return !host->refreshTicks.empty(); }, 2000));
    // Waits on after the first refresh, so that a second one left over from the first change would
    // still be counted.
    PumpFor(200);

    EXPECT_EQ(host->refreshTicks.size(), 1u) << "one refresh for both changes";
    const std::uint32_t deadline = starts[1] + 100;
    EXPECT_GE(static_cast<std::int32_t>(decidingTick - deadline), 0) << "at least 100 ms after the second change";
    // Readings after the second change must lie before the deadline until the deciding one. With
    // the change at 1000 the deadline is 1100: readings of 1050 and 1099 pass, and 1100 may
    // decide. Casting the difference to a signed number keeps the comparison right across a wrap
    // of the tick count.
    for (std::size_t i = tickReadings; i < clock.ticks.size() && clock.ticks[i] != decidingTick; ++i) {
        EXPECT_LT(static_cast<std::int32_t>(clock.ticks[i] - deadline), 0) << "an earlier tick was already due";
    }
    EXPECT_EQ(panel->SelectedEntry(), linked);
    EXPECT_EQ(panel->Detail().Text(), L"\\h\\URL[http://example.org/]\\e");
    EXPECT_TRUE(MenuEnabled(POPUP_LOG_LIST, CMD_PLAY));
    EXPECT_TRUE(MenuEnabled(POPUP_LOG_LIST, CMD_URL_JUMP)) << "the bottle has a link";
    EXPECT_TRUE(MenuEnabled(POPUP_LOG_ACTIONS, CMD_URL_JUMP));
    auto bar = host->barButtons;
    EXPECT_NE(std::find(bar.begin(), bar.end(), std::make_pair(CMD_PLAY, true)), bar.end());
    EXPECT_EQ(bar.back(), std::make_pair(CMD_URL_JUMP, true));

    // A bottle without a link grays the URL jump.
    host->barButtons.clear();
    // Row 1 was clicked earlier in this test; the wait keeps this click from pairing with an
    // earlier one into a double tap, which would play the row.
    PumpFor(GetDoubleClickTime() + 50);
    ClickAt(RowPoint(1));
    // The selection changes with the click but the bar only after the delay, so both are awaited.
    // The bar record was emptied above, so an entry in it comes from this refresh.
    ASSERT_TRUE(PumpUntil([&] { return panel->SelectedEntry() != linked && !host->barButtons.empty(); }, 2000));
    EXPECT_EQ(host->barButtons.back(), std::make_pair(CMD_URL_JUMP, false));
    EXPECT_FALSE(MenuEnabled(POPUP_LOG_LIST, CMD_URL_JUMP));
    EXPECT_EQ(panel->Detail().Text(), L"\\h\\s[0]古い\\e");

    // No row selected: the pane empties and both commands go gray.
    panel->List().SelectRow(-1, false);
    // The record has not been cleared since the start of the test: one refresh for the first two
    // changes, one for the click on the older bottle, and the third for the selection removed
    // here.
    ASSERT_TRUE(PumpUntil([&] { return host->refreshTicks.size() >= 3; }, 2000));
    EXPECT_EQ(panel->Detail().Text(), L"");
    EXPECT_FALSE(MenuEnabled(POPUP_LOG_LIST, CMD_PLAY));
    EXPECT_FALSE(MenuEnabled(POPUP_LOG_ACTIONS, CMD_PLAY));
}

TEST_F(LogPanelTest, ADoubleTapPlaysItsRowAndBelowTheLastRowNothing) {
    CLOGENTRY* older = Live(u"A", u"\\h\\s[0]古い\\e");
    CLOGENTRY* newer = Live(u"A", u"\\h\\s[0]新しい\\e");
    ASSERT_EQ(panel->List().RowCount(), 2);
    // The left field carries the wanted part of the row into the message, which then overwrites
    // the whole rectangle with the result.
    RECT last{LVIR_BOUNDS, 0, 0, 0};
    ListView_GetItemRect(panel->List().Handle(), 1, &last, LVIR_BOUNDS);
    POINT below{60, last.bottom + 30};
    RECT listRect{};
    GetClientRect(panel->List().Handle(), &listRect);
    // 30 pixels below the last row must still be inside the list; otherwise the taps would land on
    // the detail pane and the empty record of plays would prove nothing.
    ASSERT_LT(below.y, listRect.bottom) << "the empty space is inside the list";
    ClientToScreen(panel->List().Handle(), &below);
    PumpFor(GetDoubleClickTime() + 50);
    ClickAt(below);
    ClickAt(below);
    PumpFor(200);
    EXPECT_TRUE(host->plays.empty()) << "a double-tap below the last row plays nothing";

    // Without this wait the first tap on the row could pair with the last one below the rows. The
    // two clicks that follow have no wait between them, so they form one double click.
    PumpFor(GetDoubleClickTime() + 50);
    ClickAt(RowPoint(1));
    ClickAt(RowPoint(1));
    ASSERT_TRUE(PumpUntil([&] { return !host->plays.empty(); }, 2000));
    ASSERT_EQ(host->plays.size(), 1u);
    EXPECT_EQ(host->plays[0].entry, older);
    EXPECT_EQ(host->plays[0].channel, u"A");
    EXPECT_EQ(host->plays[0].ghost, u"さくら");
    EXPECT_EQ(host->plays[0].script, u"\\h\\s[0]古い\\e");
    // The request is marked on the entry itself as well as told to the host, and the other row
    // must stay unmarked.
    EXPECT_TRUE(older->flags & LOGF_PLAYREQUEST);
    EXPECT_FALSE(newer->flags & LOGF_PLAYREQUEST);
}

TEST_F(LogPanelTest, EnterAndThePlayCommandQueueTheSelectedPlayableEntry) {
    CLOGENTRY* notice = Intake(kLogKindSystemNotify, nullptr, u"", u"\\h接続しました\\e", nullptr, 0);
    CLOGENTRY* bottle = Live(u"A");
    ASSERT_EQ(panel->TabText(panel->SelectedTab()), u"カレント");
    ASSERT_EQ(ControlRows(), (std::vector<CLOGENTRY*>{bottle, notice}));
    // The click selects the row and also gives the list the focus, which is where the Enter key
    // goes next.
    ClickAt(RowPoint(0));
    ASSERT_TRUE(PumpUntil([&] { return panel->SelectedEntry() == bottle; }, 2000));
    PressKey(VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return !host->plays.empty(); }, 2000));
    EXPECT_EQ(host->plays[0].entry, bottle);
    EXPECT_TRUE(bottle->flags & LOGF_PLAYREQUEST);

    // A notice is not playable: neither Enter nor the command plays it.
    ClickAt(RowPoint(1));
    ASSERT_TRUE(PumpUntil([&] { return panel->SelectedEntry() == notice; }, 2000));
    PressKey(VK_RETURN);
    // Nothing is expected to happen, so there is no condition to wait for; a fixed time gives a
    // wrong play the chance to arrive.
    PumpFor(200);
    EXPECT_FALSE(panel->Play());
    EXPECT_EQ(host->plays.size(), 1u);
    EXPECT_FALSE(notice->flags & LOGF_PLAYREQUEST);

    panel->List().SelectRow(0, true);
    EXPECT_TRUE(panel->Play()) << "the command このBottleを再生";
    // The bottle still carries its play request from the Enter key, and the command queues it a
    // second time all the same.
    EXPECT_EQ(host->plays.size(), 2u);
}

TEST_F(LogPanelTest, TapAndHoldOpensTheListsPopupAndTheDetailPanesPopup) {
    Live(u"A");
    HMENU opened = nullptr;
    // The list: a right click on a row (the desktop's tap-and-hold); Esc closes the popup.
    AfterDelay(300, [&] {
        // A popup menu runs its own message loop until it closes, so this step is scheduled before
        // the click that opens it. The menu window is asked for its HMENU while it is open; if
        // none was found, opened stays null and the wait below fails.
        HWND menu = OpenPopupMenuWindow();
        opened = menu ? reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0)) : nullptr;
        PressKey(VK_ESCAPE);
    });
    ClickAt(RowPoint(0), true);
    ASSERT_TRUE(PumpUntil([&] { return opened != nullptr; }, 3000));
    EXPECT_EQ(opened, Popup(POPUP_LOG_LIST));
    PumpFor(100);

    // The detail pane: its popup, whose command reaches the main window through the panel.
    opened = nullptr;
    window->commands.clear();
    AfterDelay(300, [&] {
        HWND menu = OpenPopupMenuWindow();
        opened = menu ? reinterpret_cast<HMENU>(SendMessageW(menu, MN_GETHMENU, 0, 0)) : nullptr;
        // No item is highlighted when the popup opens, so Down goes to the first one and Enter
        // chooses it. The handle was read before, as choosing closes the menu.
        PressKey(VK_DOWN);
        PressKey(VK_RETURN);  // "コピー"
    });
    ClickAt(CentreOf(panel->Detail().Handle()), true);
    // The popup gives the pane the focus first (its EN_SETFOCUS reaches the window too).
    auto copied = [&] {
        return std::find(window->commands.begin(), window->commands.end(), CMD_COPY) != window->commands.end();
    };
    ASSERT_TRUE(PumpUntil(copied, 3000));
    EXPECT_EQ(opened, Popup(POPUP_LOG_EDIT));
    EXPECT_EQ(GetFocus(), panel->Detail().Handle());
}

TEST_F(LogPanelTest, TheDetailPaneIsBlackOnWhite) {
    HDC dc = GetDC(panel->Detail().Handle());
    // The text and background start as red and blue, so black on white below can only come from
    // the panel's answer to the message.
    SetTextColor(dc, RGB(255, 0, 0));
    SetBkColor(dc, RGB(0, 0, 255));
    // A read-only edit control asks its parent for colours with WM_CTLCOLORSTATIC, not
    // WM_CTLCOLOREDIT, so the panel has to answer this message for the pane. The answer is a
    // brush, and the text colours are set on the DC passed in.
    const auto brush =
        reinterpret_cast<HBRUSH>(SendMessageW(panel->Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                              reinterpret_cast<LPARAM>(panel->Detail().Handle())));
    EXPECT_EQ(brush, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
    EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    ReleaseDC(panel->Detail().Handle(), dc);
    // Another control's colours are left to the class.
    HDC other = GetDC(panel->List().Handle());
    EXPECT_NE(reinterpret_cast<HBRUSH>(SendMessageW(panel->Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(other),
                                                    reinterpret_cast<LPARAM>(panel->List().Handle()))),
              GetStockObject(WHITE_BRUSH));
    ReleaseDC(panel->List().Handle(), other);

    // On the screen: the read-only pane is white, not the grey of a disabled edit.
    UpdateWindow(panel->Handle());
    PumpFor(100);
    RECT r{};
    GetWindowRect(panel->Detail().Handle(), &r);
    HDC screen = GetDC(nullptr);
    // No bottle was fed in this test, so the pane holds no text, and a point 20 pixels in and 30
    // down lies on plain background away from the border.
    const COLORREF pixel = GetPixel(screen, r.left + 20, r.top + 30);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(pixel, RGB(255, 255, 255));
}

TEST_F(LogPanelTest, TheBorderSettingPlacesTheListAndTheDetailPane) {
    RECT client{};
    GetClientRect(panel->Handle(), &client);
    const int h = client.bottom;
    for (int border : {-1, 0, 60, 400}) {
        host->config.SetValue("PnlLog.Border", CONFIGVALUE::Int(border));
        panel->Layout();
        // A border of -1 stands for half the panel's height, rounded down; other values are the
        // list's height in pixels. A border of 60 puts the pane at 83 with a height of h - 84.
        const int listHeight = border == -1 ? h / 2 : border;
        RECT list = PlaceOf(panel->List().Handle()), detail = PlaceOf(panel->Detail().Handle());
        EXPECT_EQ(list.bottom - list.top, listHeight) << border;
        EXPECT_EQ(detail.top, listHeight + 23) << border;
        // A tall list can leave no room: once h is below the list's height plus 24, the pane's
        // height stops at 0 instead of going negative.
        EXPECT_EQ(detail.bottom - detail.top, std::max(0, h - listHeight - 24)) << border;
    }
}

TEST_F(LogPanelTest, AVoteUpdateRefreshesItsRowAndTheViewBoxSetsTheWidths) {
    CLOGENTRY* entry = Live(u"A", u"\\h\\s[0]投票して\\e", u"0123456789abcdef");
    ClickAt(RowPoint(0));
    ASSERT_TRUE(PumpUntil([&] { return panel->SelectedEntry() == entry; }, 2000));
    Live(u"A", u"\\h\\s[0]次\\e", u"fedcba9876543210");
    EXPECT_EQ(panel->SelectedEntry(), entry) << "the selection stays with its bottle as rows come in above";
    EXPECT_EQ(panel->List().SelectedRow(), 1);
    // The update names its bottle by the identifier given when it came in; the votes and the
    // agrees arrive in separate calls with the other arguments null. The bottle is on row 1 by
    // now, so an update that went to the newest row would be caught.
    LogIntake(&context, kLogKindVoteUpdate, nullptr, nullptr, nullptr, u"7", nullptr, nullptr, u"0123456789abcdef");
    EXPECT_EQ(Cell(1, 3), L"7");
    LogIntake(&context, kLogKindVoteUpdate, nullptr, nullptr, nullptr, nullptr, u"4", nullptr, u"0123456789abcdef");
    EXPECT_EQ(Cell(1, 4), L"4");

    // A pick in the view box applies its widths.
    SetFocus(panel->ViewBox().Handle());
    PressKey(VK_DOWN);
    PressKey(VK_DOWN);  // "ｺﾞｰｽﾄ - 投票/同意"
    // Column 3 is hidden in the first set, so waiting for its width of 27 shows that a new set has
    // reached the control before the six widths are read.
    ASSERT_TRUE(PumpUntil([&] { return ListView_GetColumnWidth(panel->List().Handle(), 3) == 27; }, 2000));
    std::vector<int> widths;
    for (int c = 0; c < 6; ++c) widths.push_back(ListView_GetColumnWidth(panel->List().Handle(), c));
    EXPECT_EQ(widths, (std::vector<int>{0, 0, 55, 27, 27, 115}));
}

TEST_F(LogPanelTest, DestroyingThePanelLeavesTheChainAsItWas) {
    panel.reset();
    // Counted with no panel alive, so it covers what remains without one, the host window's own
    // entry included.
    const int before = ChainEntryCount();
    panel = std::make_unique<CLOGPANEL>(*host);
    ASSERT_NE(panel->Create(window.get()), nullptr);
    // The context keeps a plain pointer to the panel, so it has to be set again for a new panel
    // before a bottle is fed in.
    context.panel = panel.get();
    Live(u"A");
    EXPECT_GT(ChainEntryCount(), before);
    panel.reset();
    EXPECT_EQ(ChainEntryCount(), before);

    // The main window may go first: the panel goes with it, and its object afterwards.
    panel = std::make_unique<CLOGPANEL>(*host);
    ASSERT_NE(panel->Create(window.get()), nullptr);
    context.panel = panel.get();
    Live(u"B");
    window.reset();
    // Destroying the main window destroys its child windows, but the panel object is owned here
    // and outlives them. Its handle must have become null by then, so that deleting it next does
    // not touch a window that is gone.
    EXPECT_EQ(panel->Handle(), nullptr);
    panel.reset();
    EXPECT_EQ(ChainEntryCount(), before - 1) << "the host window's own entry went with it";
}

TEST_F(LogPanelTest, Screenshot) {
    Live(u"雑談", u"\\h\\s[0]こんにちは。\\w4\\u\\s[10]やあ。\\e");
    Live(u"テスト", u"\\h\\s[5]投票してね。\\e", u"0123456789abcdef");
    Intake(kLogKindDownload, u"07/03/03 21:15:00", u"雑談", u"\\h\\s[0]昨日の話。\\e", u"09:30:00");
    Live(u"雑談", u"\\h\\s[0]リンクです。\\URL[http://example.org/][例のページ]\\e");
    Live(u"テスト", u"\\h\\s[0]今日はいい天気ですね。散歩に行きましょう。\\e");
    ClickAt(RowPoint(1));
    // The pane is filled only after the delay, so the picture waits for its text.
    ASSERT_TRUE(PumpUntil([&] { return !panel->Detail().Text().empty(); }, 2000));
    UpdateWindow(window->Handle());
    PumpFor(100);
    RECT r{};
    GetWindowRect(window->Handle(), &r);
    EXPECT_TRUE(SaveScreenPng(ScreenshotFolder() + L"log_panel.png", r));
    // The tab box open, with the tabs of every kind.
    SendMessageW(panel->TabBox().Handle(), CB_SHOWDROPDOWN, TRUE, 0);
    // The dropped list is a window of its own and needs time to be painted. It shows up in the
    // picture because the area is taken from the screen and not from the main window's own
    // contents.
    PumpFor(100);
    EXPECT_TRUE(SaveScreenPng(ScreenshotFolder() + L"log_panel_tabs.png", r));
    SendMessageW(panel->TabBox().Handle(), CB_SHOWDROPDOWN, FALSE, 0);
}

}  // namespace
