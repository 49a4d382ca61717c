/*
 * Lets the user say which stretch of the log to fetch and hands the answer on as plain values.
 * CDOWNLOADDIALOGRUNNER::Run opens the dialog; OnInitDialog binds and fills the controls, and
 * OnSize places them. While it is open, OnCommand and OnNotify keep the two options in step with
 * the control being used. OK goes through Confirm, which copies the controls into members while
 * their windows still exist. The runner reads those members after the dialog has ended.
 */
#include "client/log/win32/download_dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "client/ids/resource_ids.h"
#include "client/log/channel_choice.h"
#include "client/log/download_choice.h"
#include "client/log/win32/dialog_controls.h"
#include "client/server/channel_list.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/ui/font_cache.h"
#include "common/util/wide_text.h"

namespace {

constexpr const wchar_t* kDialogFace = L"ＭＳ Ｐゴシック";
// A drop-down box's height is its field and its list together; the layout gives the field.
constexpr int kDropDownList = 100;

}  // namespace

INT_PTR CDOWNLOADDIALOG::Run(CWINDOW* parent) { return RunTemplate(parent, IDD_DOWNLOAD); }

void CDOWNLOADDIALOG::OnInitDialog() {
    // Has to come first: the fonts, texts and items below go through the handles taken here.
    AttachControls(window_, {{&dateFrame_, IDC_DATE_FRAME},
                             {&periodOption_, IDC_PERIOD_OPTION},
                             {&periodCount_, IDC_PERIOD_COUNT},
                             {&countSpinner_, IDC_COUNT_SPINNER},
                             {&unitBox_, IDC_PERIOD_UNIT},
                             {&calendarOption_, IDC_CALENDAR_OPTION},
                             {&datePicker_, IDC_DATE_PICKER},
                             {&conditionFrame_, IDC_CONDITION_FRAME},
                             {&channelLabel_, IDC_CHANNEL_LABEL},
                             {&channelBox_, IDC_CHANNEL_BOX},
                             {&ok_, IDOK},
                             {&cancel_, IDCANCEL}});

    SetControlFont(periodCount_.Handle(), GetCachedFont(ReadSetting(config_, kDialogEditFontSize), 0, 0, kDialogFace));
    HFONT buttons = GetCachedFont(ReadSetting(config_, kDialogBtnFontSize), 0, 0, kDialogFace);
    SetControlFont(ok_.Handle(), buttons);
    SetControlFont(cancel_.Handle(), buttons);

    periodOption_.SetChecked(true);
    calendarOption_.SetChecked(false);
    periodCount_.SetText(dm::Wide(kDownloadDefaultCount));
    // Index -1 appends, so a unit's place in the box is its place in kDownloadUnits. The default
    // selection here and the index Confirm passes to DownloadChoice_PeriodValue both rest on that
    // order.
    for (const DownloadUnit& unit : kDownloadUnits) unitBox_.InsertItem(-1, dm::Wide(unit.text), nullptr);
    unitBox_.Select(kDownloadDefaultUnit);
    datePicker_.SetFormat(kDownloadDateFormat);
    for (CCHANNEL* c : ChannelChoice_JoinedChannels()) {
        if (c->name) channelBox_.InsertItem(-1, dm::Wide(c->name->c_str()), c);
    }
    SetWindowTextW(channelBox_.Handle(), L"");
}

// The frames stretch with the width and the buttons hang from the right and bottom edges; the
// other controls stay put. At 96 dots per inch a client area of 240 by 250 puts OK at x 187, y 149
// and Cancel at x 134, one pixel clear of OK.
LRESULT CDOWNLOADDIALOG::OnSize(int width, int height) {
    const int w = width, h = height;
    PlaceControl(dateFrame_.Handle(), ScaleX(1), ScaleY(1), w - ScaleX(2), ScaleY(80));
    PlaceControl(periodOption_.Handle(), ScaleX(12), ScaleY(23), ScaleX(64), ScaleY(17));
    PlaceControl(periodCount_.Handle(), ScaleX(77), ScaleY(20), ScaleX(64), ScaleY(20));
    PlaceControl(countSpinner_.Handle(), ScaleX(140), ScaleY(20), ScaleX(20), ScaleY(20));
    PlaceControl(unitBox_.Handle(), ScaleX(161), ScaleY(20), ScaleX(64), ScaleY(20 + kDropDownList));
    PlaceControl(calendarOption_.Handle(), ScaleX(12), ScaleY(49), ScaleX(64), ScaleY(17));
    PlaceControl(datePicker_.Handle(), ScaleX(77), ScaleY(46), ScaleX(149), ScaleY(20));
    PlaceControl(conditionFrame_.Handle(), ScaleX(1), ScaleY(81), w - ScaleX(2), ScaleY(60));
    PlaceControl(channelLabel_.Handle(), ScaleX(12), ScaleY(103), ScaleX(64), ScaleY(17));
    PlaceControl(channelBox_.Handle(), ScaleX(77), ScaleY(100), ScaleX(148), ScaleY(20 + kDropDownList));
    PlaceControl(ok_.Handle(), w - ScaleX(53), h - ScaleY(80) - ScaleY(21), ScaleX(52), ScaleY(20));
    PlaceControl(cancel_.Handle(), w - ScaleX(106), h - ScaleY(80) - ScaleY(21), ScaleX(52), ScaleY(20));
    return 0;
}

// Sets both options together, so one is checked and the other not, whichever control was touched.
void CDOWNLOADDIALOG::ChoosePeriod(bool period) {
    periodOption_.SetChecked(period);
    calendarOption_.SetChecked(!period);
}

int CDOWNLOADDIALOG::OnCommand(WPARAM wParam, LPARAM) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if ((id == IDC_PERIOD_COUNT && code == EN_SETFOCUS) || (id == IDC_PERIOD_UNIT && code == CBN_SETFOCUS)) {
        ChoosePeriod(true);
        return 1;
    }
    // Runs before the dialog ends, while the controls can still be read.
    if (id == IDOK) Confirm();
    return 0;  // OK ends with 0, Cancel with -1 (nothing stored)
}

void CDOWNLOADDIALOG::OnNotify(int controlId, NMHDR* header) {
    if (!header) return;
    if (controlId == IDC_COUNT_SPINNER) {
        if (header->code == NM_SETFOCUS) ChoosePeriod(true);
        if (header->code != UDN_DELTAPOS) return;
        // A step of the spinner touches the period option too; the control applies the
        // step after this, within its range of 0 to 100, with the sign inverted here.
        ChoosePeriod(true);
        // The header is the first member of NMUPDOWN, so the cast holds for UDN_DELTAPOS, the one
        // code that gets this far. The change is made in the control's own structure, which is how
        // it sees the new step.
        auto* step = reinterpret_cast<NMUPDOWN*>(header);
        step->iDelta = DownloadChoice_InvertStep(step->iDelta);
        return;
    }
    if (controlId == IDC_DATE_PICKER &&
        (header->code == NM_SETFOCUS || header->code == DTN_DROPDOWN || header->code == DTN_DATETIMECHANGE)) {
        ChoosePeriod(false);
    }
}

// Clears all three results first, so nothing of an earlier confirmation remains. The period option
// fills periodValue_, the calendar option date_, never both; the channel is independent of them.
void CDOWNLOADDIALOG::Confirm() {
    periodValue_ = 0;
    date_.reset();
    channel_.reset();
    if (periodOption_.Checked()) {
        // A count typed or pasted outside the spinner's range is taken into it first, and the
        // box shows the count that goes out.
        int low = 0, high = 0;
        SendMessageW(countSpinner_.Handle(), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low),
                     reinterpret_cast<LPARAM>(&high));
        const long long typed = DownloadChoice_ReadCount(dm::Utf16(periodCount_.Text().c_str()));
        // A spinner's range may run downwards, and std::clamp needs its lower bound first, hence
        // min and max. With a range of 0 to 100 a count read as 250 becomes 100. If the range
        // can't be had, both bounds stay 0 and so does the count.
        const long long count = std::clamp<long long>(typed, std::min(low, high), std::max(low, high));
        const std::wstring countText = std::to_wstring(count);
        if (periodCount_.Text() != countText) periodCount_.SetText(countText.c_str());
        periodValue_ = DownloadChoice_PeriodValue(dm::Utf16(countText.c_str()), unitBox_.Selected());
    } else if (calendarOption_.Checked()) {
        SYSTEMTIME day{};
        // Today's local date stands in when the picker gives none, so a calendar choice leaves
        // date_ set.
        if (!datePicker_.GetDate(day)) GetLocalTime(&day);
        date_ = std::make_unique<SYSTEMTIME>(day);
    }
    // The box's text counts, not the record attached to its item.
    const wchar_t* typed = channelBox_.GetText();
    if (typed && *typed) channel_ = std::wstring(typed);
}

// Any result but 0 counts as cancelled and leaves `choice` untouched. Once confirmed, every field
// is written or reset, so a reused `choice` keeps no old day or channel. The day is copied by
// value because Date() points into the local dialog; its time of day is dropped.
int CDOWNLOADDIALOGRUNNER::Run(void*, dm::LOGDOWNLOADCHOICE& choice) {
    CDOWNLOADDIALOG dialog(config_);
    if (dialog.Run(mainWindow_) != 0) return 1;
    choice.recent = dialog.PeriodValue();
    choice.date.reset();
    if (const SYSTEMTIME* day = dialog.Date()) choice.date = dm::LOGDATE{day->wYear, day->wMonth, day->wDay};
    choice.channel.reset();
    if (dialog.Channel()) choice.channel = dm::Utf16String(*dialog.Channel());
    return 0;
}
