// The log download dialog on its template under Wine, driven with clicks and keys: the state
// it opens with, the option chosen by touching its parts, the inverted spinner within 0 to
// 100, the units, the channel box, and what the runner hands to the server client.
#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/app/settings_catalogue.h"
#include "client/ids/resource_ids.h"
#include "client/log/win32/download_dialog.h"
#include "client/server/channel_list.h"
#include "tests/log/win32/dialog_script.h"
#include "tests/log/win32/panel_fixture.h"
#include "tests/support/gui_support.h"
#include "tests/util/scratch_folder.h"

namespace {

// Each test gets an emptied channel list, a config in its own scratch folder and a host window to
// own the dialog. A test runs the dialog through Run, lets the script read the controls into
// locals while the window lives, and checks them once the dialog has ended.
class DownloadDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The channel list is global, so it is emptied here and again in TearDown; a channel left
        // by another test would otherwise appear in the channel box.
        ChannelList_Clear();
        config = std::make_unique<CCONFIGFILE>(folder.File(u"Drifmar_cfg.txt"));
        FillInDefaults(*config);
        Channel_Add(u"雑談", u"", 12, false)->flags |= CHF_JOINED;
        Channel_Add(u"テスト", u"", 3, false);  // not joined: not offered
        Channel_Add(u"お知らせ", u"", 40, true)->flags |= CHF_JOINED;
    }
    void TearDown() override { ChannelList_Clear(); }
    // Blocks until the dialog ends, with the script running inside the dialog's own loop. That is
    // why scripts can capture a test's locals by reference. A script that leaves the dialog open
    // gets 99 as the result after the timeout, which matches neither the 0 of OK nor the -1 of a
    // cancel.
    INT_PTR Run(CDOWNLOADDIALOG& dialog, const std::function<void(HWND)>& script) {
        return RunDialogScript(
            dialog, [&] { return dialog.Run(&window); }, script);
    }
    static bool Checked(HWND d, int id) { return IsDlgButtonChecked(d, id) == BST_CHECKED; }
    static std::wstring Text(HWND d, int id) {
        wchar_t text[64] = {};
        GetDlgItemTextW(d, id, text, 64);
        return text;
    }
    // The spinner's upper or lower arrow.
    static void ClickSpinner(HWND d, bool up) {
        // The click lands a quarter of the height in from the top or bottom edge, the middle of
        // that arrow's half: in a spinner 20 pixels high, 5 pixels from the edge.
        RECT r{};
        GetWindowRect(GetDlgItem(d, IDC_COUNT_SPINNER), &r);
        const int h = r.bottom - r.top;
        ClickAt(POINT{(r.left + r.right) / 2, up ? r.top + h / 4 : r.bottom - h / 4});
        // Lets the dialog handle the click before the caller reads the count.
        PumpFor(GetDoubleClickTime() / 2);
    }
    static void SetCount(HWND d, const wchar_t* text) {
        // The focus goes to the box first, as it would for a user; the text is then replaced
        // whole, without key presses.
        SetFocus(GetDlgItem(d, IDC_PERIOD_COUNT));
        SetDlgItemTextW(d, IDC_PERIOD_COUNT, text);
    }

    // Declared before config, which has its path in this folder, so that the folder is destroyed
    // after it.
    CSCRATCHFOLDER folder;
    std::unique_ptr<CCONFIGFILE> config;
    CCONTROLHOST window;
};

// Nothing is touched before OK, so the expected 60 comes from the opening state alone: a count of
// 1 in the unit "時間" of 60 minutes.
TEST_F(DownloadDialogTest, ConfirmingAtOnceGivesOneHourOfTheServersMinutes) {
    CDOWNLOADDIALOG dialog(*config);
    bool period = false, calendar = true;
    std::wstring count;
    std::vector<std::wstring> units, channels;
    int unit = -1;
    void* firstData = nullptr;
    std::wstring channelText = L"?";
    const INT_PTR result = Run(dialog, [&](HWND d) {
        period = Checked(d, IDC_PERIOD_OPTION);
        calendar = Checked(d, IDC_CALENDAR_OPTION);
        count = Text(d, IDC_PERIOD_COUNT);
        HWND unitBox = GetDlgItem(d, IDC_PERIOD_UNIT), channelBox = GetDlgItem(d, IDC_CHANNEL_BOX);
        for (int i = 0; i < ComboBox_GetCount(unitBox); ++i) {
            // CB_GETLBTEXT takes no buffer size, so the array has to hold the longest unit with
            // its terminator; the channel names below have the same limit of 15 characters.
            wchar_t text[16] = {};
            ComboBox_GetLBText(unitBox, i, text);
            units.push_back(text);
        }
        unit = ComboBox_GetCurSel(unitBox);
        for (int i = 0; i < ComboBox_GetCount(channelBox); ++i) {
            wchar_t text[16] = {};
            ComboBox_GetLBText(channelBox, i, text);
            channels.push_back(text);
        }
        // Read as a bare pointer and compared later with the first channel's record, which shows
        // that the item carries the record itself and not just its name.
        firstData = reinterpret_cast<void*>(ComboBox_GetItemData(channelBox, 0));
        channelText = Text(d, IDC_CHANNEL_BOX);
        SaveScreenPng(ScreenshotFolder() + L"download_dialog.png", RECT{0, 0, 240, 320});
        ClickControl(d, IDOK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(period);
    EXPECT_FALSE(calendar);
    EXPECT_EQ(count, L"1");
    EXPECT_EQ(units, (std::vector<std::wstring>{L"分", L"時間", L"日"}));
    EXPECT_EQ(unit, 1) << "時間";
    EXPECT_EQ(channels, (std::vector<std::wstring>{L"雑談", L"お知らせ"})) << "the joined channels, in list order";
    EXPECT_EQ(firstData, Channel_First()) << "each with its record";
    EXPECT_EQ(channelText, L"");
    EXPECT_EQ(dialog.PeriodValue(), 60);
    EXPECT_EQ(dialog.Date(), nullptr);
    EXPECT_FALSE(dialog.Channel());
}

// The day is set by message before the click, so the click only has to switch the option. With the
// calendar chosen the period reads 0, which lets a caller tell the two choices apart.
TEST_F(DownloadDialogTest, TappingTheDatePickerChoosesTheCalendarDay) {
    CDOWNLOADDIALOG dialog(*config);
    bool period = true, calendar = false;
    std::wstring shown;
    const INT_PTR result = Run(dialog, [&](HWND d) {
        SYSTEMTIME day{};
        day.wYear = 2007;
        day.wMonth = 3;
        day.wDay = 4;
        DateTime_SetSystemtime(GetDlgItem(d, IDC_DATE_PICKER), GDT_VALID, &day);
        shown = Text(d, IDC_DATE_PICKER);
        ClickAt(CentreOf(GetDlgItem(d, IDC_DATE_PICKER)));
        PumpUntil([&] { return Checked(d, IDC_CALENDAR_OPTION); }, 2000);
        period = Checked(d, IDC_PERIOD_OPTION);
        calendar = Checked(d, IDC_CALENDAR_OPTION);
        ClickControl(d, IDOK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(calendar);
    EXPECT_FALSE(period);
    EXPECT_EQ(shown, L"2007/03/04") << "yyy'/'MM'/'dd";
    // An ASSERT, because the checks below dereference the date.
    ASSERT_NE(dialog.Date(), nullptr);
    EXPECT_EQ(dialog.Date()->wYear, 2007);
    EXPECT_EQ(dialog.Date()->wMonth, 3);
    EXPECT_EQ(dialog.Date()->wDay, 4);
    EXPECT_EQ(dialog.PeriodValue(), 0);
}

// The count starts at 1: up gives 2, two steps down give 0, and a third stays there. From 100 a
// step up stays and a step down gives 99, so the dialog ends with 99 * 60 = 5940 minutes.
TEST_F(DownloadDialogTest, TheSpinnerCountsUpWithTheUpperArrowWithinZeroToAHundred) {
    CDOWNLOADDIALOG dialog(*config);
    std::vector<std::wstring> counts;
    bool periodAgain = false;
    const INT_PTR result = Run(dialog, [&](HWND d) {
        // With the calendar chosen beforehand, finding the period checked afterwards can only come
        // from the spinner's click.
        ClickAt(CentreOf(GetDlgItem(d, IDC_DATE_PICKER)));  // the calendar first
        PumpUntil([&] { return Checked(d, IDC_CALENDAR_OPTION); }, 2000);
        ClickSpinner(d, true);
        periodAgain = Checked(d, IDC_PERIOD_OPTION) && !Checked(d, IDC_CALENDAR_OPTION);
        counts.push_back(Text(d, IDC_PERIOD_COUNT));  // 2
        ClickSpinner(d, false);
        ClickSpinner(d, false);
        counts.push_back(Text(d, IDC_PERIOD_COUNT));  // 0
        ClickSpinner(d, false);
        counts.push_back(Text(d, IDC_PERIOD_COUNT));  // still 0
        // The next two clicks give 100 and 99 only if the spinner starts from the text in the box,
        // not from the 0 it last reached.
        SetCount(d, L"100");
        ClickSpinner(d, true);
        counts.push_back(Text(d, IDC_PERIOD_COUNT));  // still 100
        ClickSpinner(d, false);
        counts.push_back(Text(d, IDC_PERIOD_COUNT));  // 99
        ClickControl(d, IDOK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(periodAgain) << "a step of the spinner chooses the period";
    EXPECT_EQ(counts, (std::vector<std::wstring>{L"2", L"0", L"0", L"100", L"99"}));
    EXPECT_EQ(dialog.PeriodValue(), 99 * 60);
}

TEST_F(DownloadDialogTest, TheUnitsCountMinutesHoursAndDaysAndTheCountBoxChoosesThePeriod) {
    struct Case {
        int downs;  // from "時間"
        const wchar_t* count;
        int value;
    };
    // One step up from "時間" reaches "分", so 5 stays 5; no step gives 3 * 60 = 180; one step down
    // reaches "日", 2 * 1440 = 2880. A count of 0 is accepted and gives 0.
    for (const Case& c : {Case{-1, L"5", 5}, Case{0, L"3", 180}, Case{1, L"2", 2880}, Case{0, L"0", 0}}) {
        CDOWNLOADDIALOG dialog(*config);
        bool period = false;
        Run(dialog, [&](HWND d) {
            ClickAt(CentreOf(GetDlgItem(d, IDC_DATE_PICKER)));
            PumpUntil([&] { return Checked(d, IDC_CALENDAR_OPTION); }, 2000);
            // The focus in the count box chooses the period again.
            ClickAt(CentreOf(GetDlgItem(d, IDC_PERIOD_COUNT)));
            PumpUntil([&] { return Checked(d, IDC_PERIOD_OPTION); }, 2000);
            period = Checked(d, IDC_PERIOD_OPTION) && !Checked(d, IDC_CALENDAR_OPTION);
            // Selects the whole text so that the first digit replaces the opening "1" instead of
            // being added to it.
            SendDlgItemMessageW(d, IDC_PERIOD_COUNT, EM_SETSEL, 0, -1);
            // The virtual key codes of the digits equal their character codes, so the count's
            // characters serve as keys; this holds for digits, not for signs.
            for (const wchar_t* k = c.count; *k; ++k) PressKey(static_cast<WORD>(*k));
            PumpFor(100);
            // The arrow keys go to the control with the focus, and in the unit box each one moves
            // the selection by one item.
            SetFocus(GetDlgItem(d, IDC_PERIOD_UNIT));
            for (int i = 0; i < (c.downs < 0 ? -c.downs : c.downs); ++i) PressKey(c.downs < 0 ? VK_UP : VK_DOWN);
            PumpFor(100);
            ClickControl(d, IDOK);
        });
        EXPECT_TRUE(period) << c.count;
        EXPECT_EQ(dialog.PeriodValue(), c.value) << c.count << " " << c.downs;
    }
}

TEST_F(DownloadDialogTest, ATypedChannelIsPassedAsTypedAndCancelGivesNothing) {
    CDOWNLOADDIALOGRUNNER runner(&window, *config);
    dm::LOGDOWNLOADCHOICE choice;
    // The runner makes its own dialog, so there is no object to hand to Run. A timer set
    // beforehand fires in the modal loop and finds the window by its exact title.
    AfterDelay(400, [] {
        HWND d = FindWindowW(nullptr, L"ﾛｸﾞﾀﾞｳﾝﾛｰﾄﾞ");
        if (!d) return;
        ClickAt(CentreOf(GetDlgItem(d, IDC_CHANNEL_BOX)));
        PumpFor(100);
        // Letter keys have the codes of the capitals; pressed without Shift they type "mine",
        // which is what the choice must hold.
        for (WORD key : {'M', 'I', 'N', 'E'}) PressKey(key);
        PumpFor(100);
        ClickControl(d, IDOK);
    });
    ASSERT_EQ(runner.Run(window.Handle(), choice), 0);
    EXPECT_EQ(choice.recent, 60);
    EXPECT_FALSE(choice.date);
    ASSERT_TRUE(choice.channel);
    EXPECT_EQ(*choice.channel, u"mine") << "a name not in the list, unchanged";

    dm::LOGDOWNLOADCHOICE untouched;
    // A mark that differs from both 0 and the opening 60, so that any write to the choice on
    // cancel would show.
    untouched.recent = 7;
    AfterDelay(400, [] {
        if (HWND d = FindWindowW(nullptr, L"ﾛｸﾞﾀﾞｳﾝﾛｰﾄﾞ")) ClickControl(d, IDCANCEL);
    });
    EXPECT_NE(runner.Run(window.Handle(), untouched), 0);
    EXPECT_EQ(untouched.recent, 7);

    // A chosen calendar day reaches the choice as a date, without a period.
    dm::LOGDOWNLOADCHOICE day;
    AfterDelay(400, [] {
        HWND d = FindWindowW(nullptr, L"ﾛｸﾞﾀﾞｳﾝﾛｰﾄﾞ");
        if (!d) return;
        SYSTEMTIME date{};
        date.wYear = 2026;
        date.wMonth = 12;
        date.wDay = 1;
        DateTime_SetSystemtime(GetDlgItem(d, IDC_DATE_PICKER), GDT_VALID, &date);
        ClickAt(CentreOf(GetDlgItem(d, IDC_DATE_PICKER)));
        PumpFor(200);
        ClickControl(d, IDOK);
    });
    ASSERT_EQ(runner.Run(window.Handle(), day), 0);
    EXPECT_EQ(day.recent, 0);
    ASSERT_TRUE(day.date);
    EXPECT_EQ(day.date->year, 2026);
    EXPECT_EQ(day.date->month, 12);
    EXPECT_EQ(day.date->day, 1);
    EXPECT_FALSE(day.channel);
}

// A count pasted into the box outside the spinner's range of 0 to 100 goes out taken into
// that range; Alt+O presses "&OK".
TEST_F(DownloadDialogTest, APastedCountOutsideTheSpinnersRangeIsTakenIntoIt) {
    struct Case {
        const wchar_t* pasted;
        int value;  // the count taken into the range, of hours
    };
    // Counts below 0 become 0 and those above 100 become 100, giving 100 * 60 = 6000, even for a
    // number too large for 32 bits. Leading zeros do not matter: "007" is 7 hours, 420 minutes.
    for (const Case& c :
         {Case{L"-300", 0}, Case{L"250", 6000}, Case{L"99999999999", 6000}, Case{L"007", 420}, Case{L"12", 720}}) {
        CDOWNLOADDIALOG dialog(*config);
        const INT_PTR result = Run(dialog, [&](HWND d) {
            if (OpenClipboard(d)) {
                EmptyClipboard();
                // The terminator is counted in, since CF_UNICODETEXT data ends with a null
                // character.
                const size_t bytes = (wcslen(c.pasted) + 1) * sizeof(wchar_t);
                if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
                    memcpy(GlobalLock(memory), c.pasted, bytes);
                    GlobalUnlock(memory);
                    // Once this succeeds the system owns the memory, so it is not freed here.
                    SetClipboardData(CF_UNICODETEXT, memory);
                }
                CloseClipboard();
            }
            ClickAt(CentreOf(GetDlgItem(d, IDC_PERIOD_COUNT)));
            PumpFor(100);
            // The paste has to replace the opening "1", not join it.
            SendDlgItemMessageW(d, IDC_PERIOD_COUNT, EM_SETSEL, 0, -1);
            PressKey('V', true);
            PumpFor(100);
            PressKey('O', false, false, true);  // for the dialog's own loop, once the script returns
        });
        EXPECT_EQ(result, 0) << c.pasted << ": Alt+O confirmed";
        EXPECT_EQ(dialog.PeriodValue(), c.value) << c.pasted;
    }
}

// Escape cancels the dialog from whichever control has the focus, after the choice was
// changed: nothing is stored. (Alt+C belongs to ﾁｬﾝﾈﾙ(&C) and to &Cancel at once, so Escape
// is the key that cancels.)
TEST_F(DownloadDialogTest, EscapeCancelsFromEveryControl) {
    struct Case {
        int focus;
        const char* name;
    };
    for (const Case& c : {Case{IDC_PERIOD_OPTION, "過去"}, Case{IDC_PERIOD_COUNT, "the count"},
                          Case{IDC_COUNT_SPINNER, "the spinner"}, Case{IDC_PERIOD_UNIT, "the unit box"},
                          Case{IDC_CALENDAR_OPTION, "ｶﾚﾝﾀﾞｰ"}, Case{IDC_DATE_PICKER, "the date picker"},
                          Case{IDC_CHANNEL_BOX, "the channel box"}, Case{IDOK, "OK"}, Case{IDCANCEL, "Cancel"}}) {
        CDOWNLOADDIALOG dialog(*config);
        bool focused = false;
        const INT_PTR result = Run(dialog, [&](HWND d) {
            // A channel typed first, as a user fills the dialog in.
            SetForegroundWindow(d);
            // Gives the dialog something to lose: without a typed channel, an empty Channel()
            // after Escape would prove little.
            ClickAt(CentreOf(GetDlgItem(d, IDC_CHANNEL_BOX)));
            PumpFor(100);
            for (WORD key : {'M', 'I', 'N', 'E'}) PressKey(key);
            PumpFor(100);
            HWND control = GetDlgItem(d, c.focus);
            SetFocus(control);
            HWND focus = GetFocus();
            // A combo box with an edit field passes the focus on to that child window, so a
            // focused child counts as the control having it.
            focused = focus && (focus == control || IsChild(control, focus));
            PressKey(VK_ESCAPE);  // for the dialog's own loop, once the script returns
        });
        EXPECT_TRUE(focused) << c.name << " had the focus";
        EXPECT_EQ(result, -1) << c.name << ": Escape cancelled";
        EXPECT_EQ(dialog.PeriodValue(), 0) << c.name;
        EXPECT_FALSE(dialog.Date()) << c.name;
        EXPECT_FALSE(dialog.Channel()) << c.name;
    }
}

}  // namespace
