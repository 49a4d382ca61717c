// CLOGPANEL: the window, its controls, its messages and the tab box half of ILogPanelModel.
// The rows of the list and the detail pane are in log_panel_rows.cpp.
#include "client/log/win32/log_panel.h"

#include <commctrl.h>

#include "client/ids/resource_ids.h"
#include "client/log/log_entry.h"
#include "client/log/log_intake.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/controls/simple_controls.h"
#include "common/ui/chain_window.h"
#include "common/ui/font_cache.h"
#include "common/ui/message_guard.h"
#include "common/util/screen_metrics.h"
#include "common/util/sjis.h"
#include "common/util/wide_text.h"

namespace {

constexpr const wchar_t* kPanelFace = L"ＭＳ Ｐゴシック";

}  // namespace

CLOGPANEL::CLOGPANEL(ILogPanelHost& host) : host_(host) {}

CLOGPANEL::~CLOGPANEL() { Close(); }

HWND CLOGPANEL::Create(CWINDOW* parent) {
    return CPANELWINDOW::Create(parent, IDC_LOG_PANEL, &CLOGPANEL::Proc, reinterpret_cast<WPARAM>(this));
}

LRESULT CALLBACK CLOGPANEL::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ChainGuarded(u"CLOGPANEL.Proc", window, message, [&] { return Message(window, message, wParam, lParam); });
}

LRESULT CLOGPANEL::Message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) {
        // Sent by CPANELWINDOW::Create once this procedure is installed, with the panel in wParam.
        auto* self = reinterpret_cast<CLOGPANEL*>(wParam);
        if (self && ChainAttach(window, &CLOGPANEL::Proc, self)) {
            self->chained_ = true;
            self->OnCreate();
        }
        return 0;
    }
    auto* self = static_cast<CLOGPANEL*>(ChainOwner(window, &CLOGPANEL::Proc));
    LRESULT result = 0;
    if (self && self->OnMessage(message, wParam, lParam, result)) return result;
    return CPANELWINDOW::ClassProc(window, message, wParam, lParam);
}

bool CLOGPANEL::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_SIZE:
        Layout(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        return false;
    case WM_COMMAND:
        OnCommand(wParam, lParam);
        return false;  // the class procedure passes it on to the main window
    case WM_NOTIFY:
        return OnNotify(reinterpret_cast<NMHDR*>(lParam), result);
    case WM_LOG_TAB_CHOSEN:
        choicePending_ = false;
        if (!SendMessageW(tabBox_.Handle(), CB_GETDROPPEDSTATE, 0, 0)) ShowTab();
        result = 0;
        return true;
    case WM_LOG_REDRAW:
        ReleaseRedraw();
        result = 0;
        return true;
    case WM_TIMER:
        if (wParam == kLoadTimerId) {
            LoadStep();
            return true;
        }
        if (wParam == kSeenTimerId) {
            LookAtRows();
            return true;
        }
        if (wParam == kDetailFillTimerId) {
            FillDetailStep();
            return true;
        }
        if (wParam != CDETAILDELAY::kTimerId) return false;
        OnDetailTick();
        return true;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        // The detail pane is read-only (so it asks as a static) and always black on white.
        if (reinterpret_cast<HWND>(lParam) != detail_.Handle()) return false;
        SetBkMode(reinterpret_cast<HDC>(wParam), OPAQUE);
        SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
        result = reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
        return true;
    case WM_DESTROY:
        OnDestroy();
        return false;
    default:
        return false;
    }
}

LRESULT CALLBACK CLOGPANEL::DetailProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ChainHookedCall<CLOGPANEL, &CLOGPANEL::DetailProc, &CLOGPANEL::DetailMessage>(
        u"CLOGPANEL.DetailProc", window, message, wParam, lParam);
}

LRESULT CLOGPANEL::DetailMessage(CLOGPANEL* self, WNDPROC previous, HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam) {
    if (self && message == WM_COPY && self->CopyDetail()) return 0;
    if (self && (message == WM_PAINT || message == WM_LBUTTONUP || message == WM_MOUSEMOVE || message == WM_KEYUP ||
                 message == EM_SETSEL)) {
        // The found text's marks go over what the pane drew.
        const LRESULT result = previous ? CallWindowProcW(previous, window, message, wParam, lParam) : 0;
        self->FoundMarksAfter(message);
        return result;
    }
    if (self && message == WM_SETFONT) {
        // Another text size: the lines are wrapped again for it.
        const LRESULT result = previous ? CallWindowProcW(previous, window, message, wParam, lParam) : 0;
        if (!self->detailScript_.empty()) {
            const std::u16string script = self->detailScript_;
            self->ShowDetail(script);
        }
        return result;
    }
    if (message == WM_NCDESTROY && self && self->detailChained_) {
        self->detailChained_ = false;
        ChainDetach(window, &CLOGPANEL::DetailProc, self);
    }
    return previous ? CallWindowProcW(previous, window, message, wParam, lParam)
                    : DefWindowProcW(window, message, wParam, lParam);
}

void CLOGPANEL::OnCreate() {
    CreateControls();
    CreateLoadControls();
    CreateFindBar();
    if (detail_.Handle()) {
        detailChained_ = ChainAttach(detail_.Handle(), &CLOGPANEL::DetailProc, this) != nullptr;
        // A long script goes in by EM_REPLACESEL, which keeps to the control's limit (30,000
        // units unless told otherwise).
        SendMessageW(detail_.Handle(), EM_SETLIMITTEXT, 0, 0);
    }
    ApplyFonts();
    for (int column = 0; column < kLogColumnCount; ++column) {
        list_.InsertColumn(column, dm::Wide(kLogColumns[column].header), kLogColumns[column].alignment, 0);
        list_.SetSortKind(column, kLogColumns[column].sortKind);
    }
    const std::u16string separator(kLogTabSeparatorText);
    tabBox_.InsertItem(0, dm::Wide(separator), nullptr);
    tabBox_.Select(0);
    for (const LogViewSet& set : kLogViewSets) viewBox_.InsertItem(-1, dm::Wide(set.text), nullptr);
    viewBox_.Select(0);
    ApplyView();
    if (HMENU popups = host_.PopupMenus()) {
        list_.SetPopupMenu(GetSubMenu(popups, POPUP_LOG_LIST));
        detail_.SetPopupMenu(GetSubMenu(popups, POPUP_LOG_EDIT));
    }
    ReadWholeDate();
}

void CLOGPANEL::ReadWholeDate() {
    wholeDate_ = (static_cast<std::uint32_t>(ReadSetting(host_.Config(), kWndMainProperty)) & kLogWholeDateBit) != 0;
}

void CLOGPANEL::CreateControls() {
    tabBox_.Create(this, IDC_LOG_TABS, CBS_DROPDOWNLIST);
    viewBox_.Create(this, IDC_LOG_VIEWS, CBS_DROPDOWNLIST);
    list_.Create(this, IDC_LOG_LIST, kLogColumnCount, LVS_SINGLESEL | LVS_OWNERDATA);
    list_.SetRowSource(this);
    detail_.Create(this, IDC_LOG_DETAIL, ES_READONLY);
}

void CLOGPANEL::ApplyFonts() {
    CCONFIGFILE& config = host_.Config();
    HFONT boxes = GetCachedFont(ReadSetting(config, kPnlLogCmbFontSize), 0, 0, kPanelFace);
    SetControlFont(tabBox_.Handle(), boxes);
    SetControlFont(viewBox_.Handle(), boxes);
    const int itemHeight = ReadSetting(config, kPnlLogCmbItemHeight);
    for (HWND box : {tabBox_.Handle(), viewBox_.Handle()}) {
        if (box && itemHeight > 0) SendMessageW(box, CB_SETITEMHEIGHT, 0, itemHeight);
    }
    SetControlFont(list_.Handle(), GetCachedFont(ReadSetting(config, kPnlLogLViewFontSize), 0, 0, kPanelFace));
    // The face setting is Shift-JIS text like every value of the file.
    const std::u16string face = dm::SjisToUtf16(ReadSetting(config, kPnlLogEditFontFace));
    SetControlFont(detail_.Handle(), GetCachedFont(ReadSetting(config, kPnlLogEditFontSize), 0, 0, dm::Wide(face)));
}

void CLOGPANEL::OnDestroy() {
    KillTimer(window_, CDETAILDELAY::kTimerId);
    KillTimer(window_, kDetailFillTimerId);
    KillTimer(window_, kLoadTimerId);
    KillTimer(window_, kSeenTimerId);
    seenTimer_ = false;
    operating_ = false;
    operationProgress_ = nullptr;
    operationCancel_ = nullptr;
    if (loadContext_) loadContext_->queue = nullptr;
    loadContext_ = nullptr;
    loadQueue_.Clear();
    detailDelay_.Stop();
    DestroyFindBar();
    if (detailChained_) ChainDetach(detail_.Handle(), &CLOGPANEL::DetailProc, this);
    detailChained_ = false;
    if (chained_) ChainDetach(window_, &CLOGPANEL::Proc, this);
    chained_ = false;
    // The tab box goes with the window; its records go now, and nothing points at them.
    tabBox_.Clear();
    foundValid_ = false;
    records_.clear();
    current_ = nullptr;
    rows_.Clear();
    window_ = nullptr;
}

void CLOGPANEL::OnCommand(WPARAM wParam, LPARAM lParam) {
    const HWND from = reinterpret_cast<HWND>(lParam);
    if (!from) return;
    const WORD code = HIWORD(wParam);
    if (from == tabBox_.Handle()) {
        // A choice in the tab box: a change of the closed box (keys), or the end of the
        // drop-down (a click, Enter, or the list closed), also on the item that was selected.
        // While the list is down its selection follows the highlight and means nothing yet.
        const bool dropped = SendMessageW(from, CB_GETDROPPEDSTATE, 0, 0) != 0;
        if ((code == CBN_SELCHANGE && !dropped) || code == CBN_SELENDOK || code == CBN_CLOSEUP) {
            // Shown once the box has finished its own work with the choice.
            if (!choicePending_ && PostMessageW(window_, WM_LOG_TAB_CHOSEN, 0, 0)) choicePending_ = true;
        }
    } else if (from == viewBox_.Handle() && code == CBN_SELCHANGE) {
        ApplyView();
    } else if (from == cancel_ && code == BN_CLICKED) {
        CancelAnyLoad();
    } else if (from == findEdit_ && code == EN_CHANGE) {
        OnFindTyped();
    } else if (from == findClose_ && code == BN_CLICKED) {
        CloseFind();
    }
}

bool CLOGPANEL::OnNotify(NMHDR* header, LRESULT& result) {
    if (!header || header->hwndFrom != list_.Handle()) return false;
    switch (header->code) {
    case NM_CUSTOMDRAW:
        result = DrawUnread(*reinterpret_cast<NMLVCUSTOMDRAW*>(header));
        return true;
    case LVN_GETDISPINFOW:
        GiveCellText(*reinterpret_cast<NMLVDISPINFOW*>(header));
        result = 0;
        return true;
    case LVN_ITEMCHANGED: {
        // The list's wrapper has reduced the states to the selected bit already.
        const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        if (!filling_ && (change->uChanged & LVIF_STATE) && ((change->uNewState ^ change->uOldState) & LVIS_SELECTED)) {
            StartDetailDelay();
        }
        return false;
    }
    case NM_DBLCLK: {
        // Only a row plays: a double-tap below the last row names none.
        LVHITTESTINFO hit{};
        hit.pt = reinterpret_cast<NMITEMACTIVATE*>(header)->ptAction;
        const int row =
            static_cast<int>(SendMessageW(list_.Handle(), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        if (row >= 0 && (hit.flags & LVHT_ONITEM)) Play(row);
        return false;
    }
    case NM_RETURN:
        Play(-1);
        return false;
    case LVN_COLUMNCLICK:
        // The list's wrapper moved its sort state before this reached the panel.
        SortRows();
        return false;
    default:
        return false;
    }
}

void CLOGPANEL::ApplyView() {
    const int set = viewBox_.Selected();
    if (set < 0 || set >= kLogViewSetCount) return;
    RECT list{};
    if (list_.Handle()) GetWindowRect(list_.Handle(), &list);
    const int listWidth = list.right - list.left;
    for (int column = 0; column < kLogColumnCount; ++column)
        list_.SetColumnWidth(column, LogPanel_ColumnWidth(set, column, listWidth, dm::Screen().logPixelsY));
}

void CLOGPANEL::Layout() {
    if (!window_) return;
    RECT client{};
    GetClientRect(window_, &client);
    Layout(client.right - client.left, client.bottom - client.top);
}

void CLOGPANEL::Layout(int width, int height) {
    LogPanelFrame frame;
    frame.width = width;
    frame.height = height;
    frame.designedHeight = host_.DesignedPanelHeight();
    frame.dpi = dm::Screen().logPixelsY;
    LogPanelLayout layout = LogPanel_Layout(frame, ReadSetting(host_.Config(), kPnlLogBorder));
    PlaceFindBar(layout.list);
    auto place = [](CWINDOW& control, const LogPanelRect& r) {
        if (control.Handle()) MoveWindow(control.Handle(), r.x, r.y, r.width, r.height, TRUE);
    };
    place(tabBox_, layout.tabBox);
    place(viewBox_, layout.viewBox);
    place(list_, layout.list);
    RECT pane{};
    if (detail_.Handle()) GetClientRect(detail_.Handle(), &pane);
    place(detail_, layout.detail);
    // Another width: the script's lines are wrapped again for it, as for another text size.
    RECT resized{};
    if (detail_.Handle()) GetClientRect(detail_.Handle(), &resized);
    if (resized.right != pane.right && !detailScript_.empty()) {
        const std::u16string script = detailScript_;
        ShowDetail(script);
    }
    // The script column, the last, takes the list's width beyond the design's; the others
    // keep theirs.
    const int set = viewBox_.Selected();
    if (list_.Handle() && set >= 0 && set < kLogViewSetCount) {
        list_.SetColumnWidth(kLogColumnScript,
                             LogPanel_ColumnWidth(set, kLogColumnScript, layout.list.width, frame.dpi));
    }
}

// --- the tab box --------------------------------------------------------------------------

int CLOGPANEL::TabCount() { return tabBox_.Count(); }

std::u16string CLOGPANEL::TabText(int index) {
    if (index < 0) return {};  // -1 would be the selected item
    return dm::Utf16String(tabBox_.ItemText(index));
}

CLOGTAB* CLOGPANEL::TabRecord(int index) {
    if (index < 0) return nullptr;
    return static_cast<CLOGTAB*>(tabBox_.ItemData(index));
}

int CLOGPANEL::FindTab(std::u16string_view name) {
    // A load asks for the same tab for each of its bottles: the box is searched again only
    // for another name, or once its items changed.
    if (foundValid_ && name == foundName_) return foundIndex_;
    foundName_.assign(name);
    foundIndex_ = tabBox_.FindText(dm::Wide(foundName_));
    foundValid_ = true;
    return foundIndex_;
}

int CLOGPANEL::SelectedTab() { return tabBox_.Selected(); }

void CLOGPANEL::SelectTab(int index) { tabBox_.Select(index >= 0 && index < TabCount() ? index : -1); }

void CLOGPANEL::InsertTab(int index, std::u16string text, std::unique_ptr<CLOGTAB> record) {
    const int selected = tabBox_.Selected();
    if (index < 0 || index > TabCount()) index = TabCount();
    CLOGTAB* raw = record.get();
    records_.push_back(std::move(record));
    foundValid_ = false;
    const int at = tabBox_.InsertItem(index, dm::Wide(text), raw);
    // The selection stays on the item it was on.
    if (at >= 0 && selected >= 0 && at <= selected && tabBox_.Selected() != selected + 1) tabBox_.Select(selected + 1);
}
