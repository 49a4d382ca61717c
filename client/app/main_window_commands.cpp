// The main window's command table: menus, menu bar buttons, panel buttons and shortcuts all
// arrive here as WM_COMMAND.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "client/app/main_window.h"
#include "client/app/phrases/win32/phrase_insert.h"
#include "client/app/phrases/win32/phrase_popup.h"
#include "client/boxes/failure_box.h"
#include "client/ids/resource_ids.h"
#include "client/log/log_entry.h"
#include "client/server/slpp_client.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/ui/font_cache.h"
#include "common/util/screen_metrics.h"
#include "common/util/sjis.h"
#include "common/util/wide_text.h"

namespace {

// Added to or taken from the configured size, so a size of 9.0 becomes 9.5 or 8.5.
constexpr double kTextStep = 0.5;
constexpr int kBorderStepAt96Dpi = 8;
// The log panel's layout: the list starts 22 pixels down, the pane 23 below the border, and
// the pane's height is the panel's less the border less 24.
constexpr int kPaneBelowBorder = 24;

// The height taken by a window's non-client parts, got as its outer height less its client height.
// A null window or a failed query counts as 0, so BorderRange can add the result without checks of
// its own.
int FrameHeight(HWND window) {
    RECT outer{}, inner{};
    if (!window || !GetWindowRect(window, &outer) || !GetClientRect(window, &inner)) return 0;
    return (outer.bottom - outer.top) - (inner.bottom - inner.top);
}

// The borders that keep the list's header row and one line of the detail pane on show, for
// the panel as it is now: {lowest, highest}.
std::pair<int, int> BorderRange(HWND panel, HWND list, HWND pane, int designedHeight) {
    int header = 0;
    if (HWND h = list ? reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)) : nullptr) {
        RECT r{};
        if (GetWindowRect(h, &r)) header = r.bottom - r.top;
    }
    int line = 0;
    if (HDC dc = pane ? GetDC(pane) : nullptr) {
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(pane, WM_GETFONT, 0, 0)));
        TEXTMETRICW metrics{};
        if (GetTextMetricsW(dc, &metrics)) line = metrics.tmHeight;
        SelectObject(dc, old);
        ReleaseDC(pane, dc);
    }
    RECT client{};
    if (panel) GetClientRect(panel, &client);
    // A panel taller than its designed height shares the extra by the border: the range is
    // that of the designed height.
    const int height = designedHeight > 0 && designedHeight < client.bottom ? designedHeight : client.bottom;
    const int lowest = header + FrameHeight(list);
    const int highest = height - dm::ScaleToDpi(kPaneBelowBorder, dm::Screen().logPixelsY) - (line + FrameHeight(pane));
    return {lowest, highest > lowest ? highest : lowest};
}

}  // namespace

void CMAINWINDOW::OnCommand(int id) {
    switch (id) {
    case CMD_EXIT:
        PostMessageW(window_, WM_CLOSE, 0, 0);
        return;
    case CMD_UNDO:
    case CMD_CUT:
    case CMD_COPY:
    case CMD_PASTE:
    case CMD_SELECT_ALL:
        EditCommand(id);
        return;
    case CMD_SEND_VIEW:
        SwitchToSendView();
        return;
    case CMD_LOG_VIEW:
        SwitchToLogView();
        return;
    case CMD_VERSION:
        ShowVersion();
        return;
    case CMD_CLIENT_HOME:
    case CMD_SERVICE_HOME:
        OpenPage(id, u"");
        return;
    case CMD_STATISTICS:
        OpenStatistics();
        return;
    case CMD_PLAY_MINIMIZED:
        TogglePlayMinimized();
        return;
    case CMD_CLEAR:
        ClearSendBox();
        return;
    case CMD_PREVIEW:
        Preview();
        return;
    case CMD_SEND:
        Send();
        return;
    case CMD_VOTE:
        Vote(u"Vote");
        return;
    case CMD_AGREE:
        Vote(u"Agree");
        return;
    case CMD_PREVIOUS_ITEM:
        PreviousOrNextItem(-1);
        return;
    case CMD_NEXT_ITEM:
        PreviousOrNextItem(1);
        return;
    case CMD_LARGER_TEXT:
        TextSize(kTextStep);
        return;
    case CMD_SMALLER_TEXT:
        TextSize(-kTextStep);
        return;
    case CMD_CONNECT:
        ConnectOrDisconnect();
        return;
    case CMD_CHOOSE_CHANNELS:
        ChooseChannels();
        return;
    case CMD_SERVER_SETTINGS:
        OpenServerSettings();
        return;
    case CMD_BORDER_UP:
        MoveBorder(-1);
        return;
    case CMD_BORDER_DOWN:
        MoveBorder(1);
        return;
    default:
        break;
    }
    if (OnLogCommand(id)) return;  // play, links, XML logs, download (main_window_log.cpp)
    if (id >= CMD_PHRASE_GROUP_FIRST && id < CMD_PHRASE_FIRST) {
        RECT bar{};
        GetWindowRect(menuBar_.Handle(), &bar);
        OpenPhraseGroup(id - CMD_PHRASE_GROUP_FIRST, window_, bar);
        return;
    }
    if (id >= CMD_PHRASE_FIRST) {
        if (view_ == kSendView) InsertPhrase(id, sendPanel_.SendBox().Handle());
        return;  // a phrase's shortcut in the log view is dropped
    }
    // 40023 (search), 40026, 40027 and the popups' "キャンセル" have no handler.
}

// The focus is checked again here because the command can come from a button or a shortcut as well
// as the menu. The send box takes all five commands, the log's detail pane only copy and select
// all; with the focus elsewhere nothing happens.
void CMAINWINDOW::EditCommand(int id) {
    HWND focus = GetFocus();
    HWND target = nullptr;
    if (view_ == kSendView && focus == sendPanel_.SendBox().Handle()) {
        target = focus;
    } else if (view_ == kLogView && (id == CMD_COPY || id == CMD_SELECT_ALL) && focus && focus == LogDetailWindow()) {
        target = focus;
    }
    if (!target) return;
    switch (id) {
    case CMD_UNDO:
        SendMessageW(target, WM_UNDO, 0, 0);
        break;
    case CMD_CUT:
        SendMessageW(target, WM_CUT, 0, 0);
        break;
    case CMD_COPY:
        SendMessageW(target, WM_COPY, 0, 0);
        break;
    case CMD_PASTE:
        SendMessageW(target, WM_PASTE, 0, 0);
        break;
    case CMD_SELECT_ALL:
        // Start 0 with end -1 selects the whole text of an edit control.
        SendMessageW(target, EM_SETSEL, 0, -1);
        break;
    default:
        break;
    }
}

void CMAINWINDOW::TextSize(double step) {
    // The target by view and focus: its setting, its face and its window.
    HWND focus = GetFocus();
    const RealSetting* sizeSetting = nullptr;
    std::u16string face;
    HWND target = nullptr;
    bool isList = false;
    if (view_ == kSendView && focus && focus == sendPanel_.SendBox().Handle()) {
        sizeSetting = &kPnlSendEditFontSize;
        face = dm::SjisToUtf16(ReadSetting(config_, kPnlSendEditFontFace));
        target = focus;
    } else if (view_ == kLogView && focus && focus == LogListWindow()) {
        sizeSetting = &kPnlLogLViewFontSize;
        face = u"ＭＳ Ｐゴシック";
        target = focus;
        isList = true;
    } else if (view_ == kLogView && focus && focus == LogDetailWindow()) {
        sizeSetting = &kPnlLogEditFontSize;
        face = dm::SjisToUtf16(ReadSetting(config_, kPnlLogEditFontFace));
        target = focus;
    }
    if (!target) return;
    double size = ReadSetting(config_, *sizeSetting) + step;
    if (size < 0) size = 1.0;  // exactly 0 stays 0
    HFONT font = GetCachedFont(size, 0, 0, dm::Wide(face));
    SendMessageW(target, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    WriteSetting(config_, *sizeSetting, size);
    InvalidateRect(target, nullptr, TRUE);
    if (isList) {
        if (HWND header = reinterpret_cast<HWND>(SendMessageW(target, LVM_GETHEADER, 0, 0))) {
            InvalidateRect(header, nullptr, TRUE);
        }
    }
}

void CMAINWINDOW::MoveBorder(int direction) {
    const int d = dm::Screen().logPixelsX;
    int step = (kBorderStepAt96Dpi * d) / 96;
    step = direction * ((std::abs(step) * d) / 96);
    // The border is kept in the design's pixels (the layout scales it by the screen's dots per
    // inch): the step on the screen stays the designed one.
    const int dpi = dm::Screen().logPixelsY > 0 ? dm::Screen().logPixelsY : 96;
    step = step * 96 / dpi;
    int border = ReadSetting(config_, kPnlLogBorder) + step;
    if (border < 0) border = 0;
    // Neither the list's header row nor the pane's last line is pushed out of sight.
    auto [lowest, highest] = BorderRange(logPanel_.Handle(), LogListWindow(), LogDetailWindow(), DesignedPanelHeight());
    lowest = (lowest * 96 + dpi - 1) / dpi;
    highest = highest * 96 / dpi;
    if (highest < lowest) highest = lowest;
    border = std::clamp(border, lowest, highest);
    WriteSetting(config_, kPnlLogBorder, border);
    RelayoutLogPanel();
}

void CMAINWINDOW::PreviousOrNextItem(int delta) {
    CCOMBOBOX* box = view_ == kSendView ? &sendPanel_.ChannelBox() : view_ == kLogView ? LogTabBox() : nullptr;
    if (!box) return;
    const int count = box->Count();
    if (count <= 0) return;
    // Wraps at both ends: with four items, 3 goes on to 0 and 0 goes back to 3. An index of -1
    // leads to the first item going forward and to the last going back.
    auto step = [&](int index) {
        index += delta;
        if (index < 0) index = count - 1;
        if (index >= count) index = 0;
        return index;
    };
    int index = step(box->Selected());
    if (view_ == kLogView) {
        // The next tab is shown at once, as a pick in the tab box would show it; the separator,
        // which holds no tab, is stepped over.
        for (int tries = 0; tries < count && !logPanel_.TabRecord(index); ++tries) index = step(index);
        // After a full round without a tab the selection is left as it was.
        if (!logPanel_.TabRecord(index)) return;
        box->Select(index);
        logPanel_.ShowTab();
        return;
    }
    box->Select(index);  // no selection-change notification
}

// Does nothing unless a votable entry is selected and a client exists. The type is passed on as
// given; vote and agree differ in nothing else here.
void CMAINWINDOW::Vote(const char16_t* type) {
    CLOGENTRY* entry = SelectedLogEntry();
    if (!entry || !(entry->flags & LOGF_VOTABLE) || !client_) return;
    // The copy gives the request a null-terminated string that does not depend on the entry
    // staying alive.
    std::u16string mid(entry->Mid());
    int result = client_->Request_voteMessage(mid.c_str(), type, nullptr);
    if (result) ShowFailureBox(window_, u"投票に失敗しました。", result);
}

// Connecting is tried first, and when the client allows neither action the command is dropped.
void CMAINWINDOW::ConnectOrDisconnect() {
    if (!client_) return;
    if (client_->Can(kCanConnect)) {
        client_->Connect();
    } else if (client_->Can(kCanDisconnect)) {
        client_->Disconnect();
    }
}
