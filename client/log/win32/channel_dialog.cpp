/*
 * Lets the user check which channels to take part in, and fills a combo box with the channels that
 * can be sent to. A runner first marks the channels kept from before, then opens the dialog; the
 * dialog turns the channel list into checked rows, and accepting it hands the checks to
 * ChannelChoice_Apply. The channels' CHF_SELECTED bits are the state these steps share, so the
 * marking has to come before the dialog is filled. Rows carry raw channel pointers that are read
 * again on selection and on accepting, so the channels must outlive the dialog.
 */
#include "client/log/win32/channel_dialog.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "client/ids/resource_ids.h"
#include "client/log/channel_choice.h"
#include "client/log/win32/dialog_controls.h"
#include "client/server/channel_list.h"
#include "client/server/channel_memory.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/ui/font_cache.h"
#include "common/util/wide_text.h"

namespace {

constexpr const wchar_t* kDialogFace = L"ＭＳ Ｐゴシック";
constexpr double kInfoLabelPoints = 8.75;  // fixed, in the font cache's unit
constexpr int kColumns = 3;

}  // namespace

// Accepting at once overrides the kept selection: with both flags set, every row starts checked.
INT_PTR CCHANNELDIALOG::Run(CWINDOW* parent, bool acceptAtOnce, bool startWithSelected) {
    acceptAtOnce_ = acceptAtOnce;
    startWithSelected_ = startWithSelected && !acceptAtOnce;
    return RunTemplate(parent, IDD_CHANNELS);
}

void CCHANNELDIALOG::OnInitDialog() {
    AttachControls(window_, {{&ok_, IDOK},
                             {&cancel_, IDCANCEL},
                             {&selectAll_, IDC_SELECT_ALL},
                             {&clearAll_, IDC_CLEAR_ALL},
                             {&infoLabel_, IDC_CHANNEL_INFO_LABEL},
                             {&info_, IDC_CHANNEL_INFO}});
    list_.AttachExisting(GetDlgItem(window_, IDC_CHANNEL_LIST), kColumns);
    // Set before any row exists, as the check boxes are the list's state images, which CheckAll
    // and RowChecked rely on.
    SendMessageW(list_.Handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);

    SetControlFont(list_.Handle(), GetCachedFont(ReadSetting(config_, kDialogLViewFontSize), 0, 0, kDialogFace));
    SetControlFont(infoLabel_.Handle(), GetCachedFont(kInfoLabelPoints, 0, 0, kDialogFace));
    SetControlFont(info_.Handle(), GetCachedFont(ReadSetting(config_, kDialogEditFontSize), 0, 0, kDialogFace));
    HFONT buttons = GetCachedFont(ReadSetting(config_, kDialogBtnFontSize), 0, 0, kDialogFace);
    for (CBUTTON* button : {&ok_, &cancel_, &selectAll_, &clearAll_}) SetControlFont(button->Handle(), buttons);

    list_.InsertColumn(0, L"ﾁｬﾝﾈﾙ名", 0, -1);
    list_.InsertColumn(1, L"人数", 1, -1);
    list_.InsertColumn(2, L"種類", 1, -1);
    int row = 0;
    for (CCHANNEL* c = Channel_First(); c; c = c->next, ++row) {
        // A channel without a name still gets a row, with an empty first cell.
        const std::u16string name = c->name ? *c->name : std::u16string();
        const int at = list_.InsertRow(row, dm::Wide(name), c);
        if (at < 0) continue;
        list_.SetCell(at, 1, dm::Wide(ChannelChoice_CountText(*c)));
        list_.SetCell(at, 2, dm::Wide(ChannelChoice_KindText(*c)));
    }
    // Every row starts checked, or the rows of the channels the user kept.
    CheckAll(!startWithSelected_);
    if (startWithSelected_) {
        for (int at = 0; at < list_.RowCount(); ++at) {
            const auto* channel = static_cast<const CCHANNEL*>(list_.RowData(at));
            if (channel && (channel->flags & CHF_SELECTED)) ListView_SetCheckState(list_.Handle(), at, TRUE);
        }
    }
    // Posted, not sent, so that the dialog finishes its setup before Confirm runs. With an empty
    // list Confirm refuses and the dialog stays open.
    if (acceptAtOnce_) PostMessageW(window_, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

// Rows are stacked upwards from h. In unscaled units the list ends at h - 41, the info text runs
// from h - 40 to h - 22, and the buttons from h - 21 to h - 1. The columns leave 18 units of the
// list's width free: (w - 2) - (w - 100) - 80.
LRESULT CCHANNELDIALOG::OnSize(int width, int height) {
    const int w = width;
    const int h = height - ScaleY(80);
    PlaceControl(list_.Handle(), ScaleX(1), ScaleY(1), w - ScaleX(2), h - ScaleY(42));
    PlaceControl(infoLabel_.Handle(), ScaleX(1), h - ScaleY(35), ScaleX(64), ScaleY(16));
    PlaceControl(info_.Handle(), ScaleX(66), h - ScaleY(40), w - ScaleX(67), ScaleY(18));
    PlaceControl(ok_.Handle(), w - ScaleX(53), h - ScaleY(21), ScaleX(52), ScaleY(20));
    PlaceControl(cancel_.Handle(), w - ScaleX(106), h - ScaleY(21), ScaleX(52), ScaleY(20));
    PlaceControl(selectAll_.Handle(), ScaleX(1), h - ScaleY(21), ScaleX(52), ScaleY(20));
    PlaceControl(clearAll_.Handle(), ScaleX(54), h - ScaleY(21), ScaleX(52), ScaleY(20));
    list_.SetColumnWidth(0, w - ScaleX(100));
    list_.SetColumnWidth(1, ScaleX(40));
    list_.SetColumnWidth(2, ScaleX(40));
    return 0;
}

int CCHANNELDIALOG::OnCommand(WPARAM wParam, LPARAM) {
    switch (LOWORD(wParam)) {
    case IDC_SELECT_ALL:
        CheckAll(true);
        return 1;
    case IDC_CLEAR_ALL:
        CheckAll(false);
        return 1;
    case IDOK:
        return Confirm() ? 0 : 1;  // 0: the base ends the dialog with 0
    default:
        return 0;  // Cancel ends it with -1 and changes no bit
    }
}

// Checking a box also arrives here as a state change, but with the selected bit equal before and
// after, so neither branch runs and the info text stays.
void CCHANNELDIALOG::OnNotify(int controlId, NMHDR* header) {
    if (!header || controlId != IDC_CHANNEL_LIST || header->code != LVN_ITEMCHANGED) return;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    if (!(change->uChanged & LVIF_STATE)) return;
    const bool now = (change->uNewState & LVIS_SELECTED) != 0;
    const bool was = (change->uOldState & LVIS_SELECTED) != 0;
    if (now && !was) {
        const auto* channel = static_cast<const CCHANNEL*>(list_.RowData(change->iItem));
        info_.SetText(channel && channel->info ? dm::Wide(*channel->info) : L"");
    } else if (was && !now) {
        info_.SetText(L"");
    }
}

void CCHANNELDIALOG::CheckAll(bool checked) {
    LVITEMW state{};
    // Limits the change to the check box image; selection and focus keep their state.
    state.stateMask = LVIS_STATEIMAGEMASK;
    state.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    // Item -1 applies the state to all rows in one message.
    SendMessageW(list_.Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
}

// Reverses INDEXTOSTATEIMAGEMASK: a checked row has state 0x2000, and 0x2000 >> 12 is 2; an
// unchecked one gives 1.
bool CCHANNELDIALOG::RowChecked(int row) const {
    const auto state = static_cast<UINT>(
        SendMessageW(list_.Handle(), LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK));
    return (state >> 12) == 2;
}

bool CCHANNELDIALOG::Confirm() {
    const int rows = list_.RowCount();
    if (rows == 0) return false;  // nothing to choose from: the dialog stays open
    std::vector<ChannelCheck> checks;
    for (int row = 0; row < rows; ++row) {
        // Unchecked rows are passed on too, each with its own flag.
        checks.push_back({static_cast<CCHANNEL*>(list_.RowData(row)), RowChecked(row)});
    }
    // The bits are written even when none was checked; only then the dialog stays open.
    return ChannelChoice_Apply(checks) > 0;
}

// The kept channels are looked up only when the dialog waits for the user. If none is marked, all
// rows start checked. Any result of the dialog but 0 becomes 1.
int CCHANNELDIALOGRUNNER::Run(void*) {
    const bool atOnce = (static_cast<unsigned>(ReadSetting(config_, kWndMainProperty)) & kChannelDialogAcceptBit) != 0;
    const bool kept = !atOnce && ChannelMemory_Select(config_) > 0;
    CCHANNELDIALOG dialog(config_);
    return dialog.Run(mainWindow_, atOnce, kept) == 0 ? 0 : 1;
}

// Leaves the accept-at-once setting unread, so the dialog waits for the user even when that bit is
// set.
int CCHANNELDIALOGRUNNER::RunAsked(void*) {
    const bool kept = ChannelMemory_Select(config_) > 0;
    CCHANNELDIALOG dialog(config_);
    return dialog.Run(mainWindow_, false, kept) == 0 ? 0 : 1;
}

void RefillSendChannelBox(CCOMBOBOX& box) {
    if (!box.Handle()) return;
    box.Clear();
    for (CCHANNEL* c : ChannelChoice_SendChannels()) {
        if (c->name) box.InsertItem(-1, dm::Wide(*c->name), c);
    }
    // The placeholder carries a null channel, and gives Select(0) an item to select when no named
    // channel was added.
    if (box.Count() == 0) box.InsertItem(-1, dm::Wide(kSendChannelPlaceholder), nullptr);
    box.Select(0);
}
