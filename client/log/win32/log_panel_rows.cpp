// CLOGPANEL: the rows of the list (show tab, fill row, the texts of the cells), the detail
// pane with its delay, and playing an entry.
#include "client/log/win32/log_panel.h"

#include <algorithm>

#include "client/ids/resource_ids.h"
#include "client/log/log_entry.h"
#include "common/config/config_file.h"
#include "common/util/clock.h"
#include "common/util/wide_text.h"

void CLOGPANEL::FillRow(CLOGENTRY* entry, int row, bool insert) {
    HWND list = list_.Handle();
    if (!list || !entry) return;
    if (insert) {
        if (row < 0 || row > rows_.Count()) row = rows_.Count();
        HoldRedraw();  // the list draws once when this turn of the message loop is over
        rows_.Insert(row, entry);
        // Through the wrapper's bookkeeping, so that a selected row below moves down with it.
        list_.InsertRow(row, LPSTR_TEXTCALLBACKW, entry);
        return;
    }
    if (row < 0 || row >= rows_.Count()) return;
    rows_.Set(row, entry);
    // The texts come from the entry when the row is drawn: drawing it again is writing them.
    SendMessageW(list, LVM_REDRAWITEMS, static_cast<WPARAM>(row), static_cast<LPARAM>(row));
}

int CLOGPANEL::FindRow(const CLOGENTRY* entry) { return rows_.Find(entry); }

void CLOGPANEL::InsertRow(int index, CLOGENTRY* entry) {
    // While the find bar filters the rows, an entry it does not find is not shown.
    if (find_.Active() && (!entry || !find_.Matches(*entry))) return;
    FillRow(entry, find_.Active() ? FoundRowPosition(entry) : index, true);
    if (find_.Active()) ShowFindCount();
}

void CLOGPANEL::RefillRow(int index) { FillRow(rows_.At(index), index, false); }

void CLOGPANEL::GiveCellText(NMLVDISPINFOW& info) const {
    if (!(info.item.mask & LVIF_TEXT) || !info.item.pszText || info.item.cchTextMax <= 0) return;
    const CLOGENTRY* entry = rows_.At(info.item.iItem);
    std::u16string_view text =
        entry ? LogPanel_CellText(*entry, info.item.iSubItem, wholeDate_) : std::u16string_view();
    const std::size_t length = std::min(text.size(), static_cast<std::size_t>(info.item.cchTextMax - 1));
    std::copy_n(text.data(), length, dm::Utf16(info.item.pszText));
    info.item.pszText[length] = L'\0';
}

void CLOGPANEL::SortRows() {
    const std::uint32_t word = list_.SortState();
    if (word == sortedBy_) return;  // a click on a column that does not sort
    sortedBy_ = word;
    CLOGENTRY* selected = SelectedEntry();
    std::vector<CLOGENTRY*> entries(static_cast<std::size_t>(rows_.Count()));
    for (int row = 0; row < rows_.Count(); ++row) entries[static_cast<std::size_t>(row)] = rows_.At(row);
    LogPanel_SortEntries(word, entries);
    rows_.Assign(entries);
    // The entry keeps its states on its new row, as a sorted list's item does: no change of
    // the selected entry, so the detail pane stays.
    if (selected) list_.SelectedRowMoved(rows_.Find(selected));
    HWND list = list_.Handle();
    InvalidateRect(list, nullptr, TRUE);
}

void CLOGPANEL::ShowTab() {
    HWND list = list_.Handle();
    if (!list) return;
    ShowDetail({});
    if (TabCount() == 0) {
        rows_.Clear();
        list_.ResetRows(0);
        StartDetailDelay();
        return;
    }
    CLOGTAB* tab = TabRecord(SelectedTab());
    if (!tab) {
        // The separator chosen: the tab on show stays chosen (none yet: the separator stays).
        if (current_) {
            const int index = tabBox_.FindData(current_);
            if (index >= 0) tabBox_.Select(index);
        }
        StartDetailDelay();
        return;
    }
    ReadWholeDate();
    filling_ = true;
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);

    // The tab's entries, newest first, in the order of its sort state (the date column by the
    // whole date, whatever it shows). The list takes them by their count, and sorts nothing.
    std::vector<CLOGENTRY*> entries;
    for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) {
        if (LogEntry_InTab(e, tab->id)) entries.push_back(e);
    }
    find_.Keep(entries);  // the find bar's text, when it has one
    LogPanel_SortEntries(list_.AdoptSort(tab->sort), entries);
    sortedBy_ = list_.SortState();
    rows_.Assign(entries);
    list_.ResetRows(rows_.Count());
    const int remembered = tab->remembered ? rows_.Find(tab->remembered) : -1;
    list_.SelectRow(remembered, remembered >= 0);

    const HWND focus = GetFocus();
    if (focus && (focus == window_ || focus == tabBox_.Handle() || focus == detail_.Handle())) SetFocus(list);

    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    redrawHeld_ = false;  // drawn again now; a posted release finds nothing to do
    filling_ = false;
    EnableCommand(POPUP_LOG_FILE, CMD_SAVE_LOG, true);
    current_ = tab;
    rowsFoundFor_ = find_.Folded();
    ShowFindCount();
    StartDetailDelay();
}

CLOGENTRY* CLOGPANEL::SelectedEntry() { return static_cast<CLOGENTRY*>(list_.RowData(-1)); }

bool CLOGPANEL::Play(int row) {
    CLOGENTRY* entry = row < 0 ? SelectedEntry() : static_cast<CLOGENTRY*>(list_.RowData(row));
    if (!entry || !(entry->flags & LOGF_PLAYABLE)) return false;
    LogEntry_SetFlags(entry, entry->flags | LOGF_PLAYREQUEST);
    host_.Play(std::u16string(entry->Channel()), std::u16string(entry->Ghost()), std::u16string(entry->Script()),
               entry);
    return true;
}

// --- the detail pane ----------------------------------------------------------------------

void CLOGPANEL::StartDetailDelay() {
    if (!window_) return;
    if (detailDelay_.Start(dm::Clock().TickCount())) {
        ShowDetail({});
        SetTimer(window_, CDETAILDELAY::kTimerId, CDETAILDELAY::kTimerMs, nullptr);
    }
}

void CLOGPANEL::OnDetailTick() {
    if (!detailDelay_.Tick(dm::Clock().TickCount())) {
        if (!detailDelay_.Running()) KillTimer(window_, CDETAILDELAY::kTimerId);
        return;
    }
    KillTimer(window_, CDETAILDELAY::kTimerId);
    RefreshDetail();
}

void CLOGPANEL::ShowDetail(std::u16string_view script) {
    HWND pane = detail_.Handle();
    if (!pane) return;
    detailScript_.assign(script);
    KillTimer(window_, kDetailFillTimerId);
    detailText_.clear();
    detailFilled_ = 0;
    if (script.empty()) {
        foundMarks_.clear();
        detailBreaks_.clear();
        detail_.SetText(L"");
        return;
    }
    // Wrapped here, each line measured once: the edit control's own wrapping of a long line
    // costs the square of its length (a bottle of 100,000 characters took most of a minute).
    RECT format{};
    SendMessageW(pane, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    int lineWidth = format.right - format.left - 1;
    if (lineWidth < 16) lineWidth = 1 << 30;  // no room to speak of: only the bound on units
    HDC dc = GetDC(pane);
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(pane, WM_GETFONT, 0, 0));
    const HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    if (font != widthFont_ || detailWidths_.empty()) {
        detailWidths_.assign(0x10000, -1);
        widthFont_ = font;
    }
    auto width = [&](char32_t c) {
        if (c < 0x10000) {
            int& w = detailWidths_[c];
            if (w < 0) {
                INT measured = 0;
                GetCharWidth32W(dc, static_cast<UINT>(c), static_cast<UINT>(c), &measured);
                w = measured > 0 ? measured : 0;
            }
            return w;
        }
        const wchar_t pair[2] = {static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)),
                                 static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
        SIZE size{};
        GetTextExtentPoint32W(dc, pair, 2, &size);
        return static_cast<int>(size.cx);
    };
    detailText_ = LogPanel_DetailText(script, lineWidth, width, &detailBreaks_);
    if (old) SelectObject(dc, old);
    ReleaseDC(pane, dc);
    // What the pane shows at once; a long script's rest follows a slice at a time from a
    // timer, so that the window answers meanwhile.
    detailFilled_ = DetailSliceEnd(0, kDetailFirstUnits);
    detail_.SetText(dm::Wide(detailText_.substr(0, detailFilled_)));
    MarkFound(detailText_);
    if (detailFilled_ < detailText_.size()) {
        SetTimer(window_, kDetailFillTimerId, kDetailFillMs, nullptr);
    } else {
        KillTimer(window_, kDetailFillTimerId);
        detailText_.clear();
        detailFilled_ = 0;
    }
}

std::size_t CLOGPANEL::DetailSliceEnd(std::size_t from, std::size_t units) const {
    if (detailText_.size() - from <= units) return detailText_.size();
    // At the end of a line, so that no line is wrapped twice.
    const std::size_t lineEnd = detailText_.rfind(u'\n', from + units);
    return lineEnd != std::u16string::npos && lineEnd >= from ? lineEnd + 1 : from + units;
}

void CLOGPANEL::FillDetailStep() {
    HWND pane = detail_.Handle();
    if (!pane || detailFilled_ >= detailText_.size()) {
        KillTimer(window_, kDetailFillTimerId);
        return;
    }
    const std::size_t end = DetailSliceEnd(detailFilled_, kDetailSliceUnits);
    const std::u16string slice = detailText_.substr(detailFilled_, end - detailFilled_);
    // Appended at the end with the user's selection and scroll position kept.
    DWORD start = 0, stop = 0;
    SendMessageW(pane, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&stop));
    const int top = static_cast<int>(SendMessageW(pane, EM_GETFIRSTVISIBLELINE, 0, 0));
    SendMessageW(pane, WM_SETREDRAW, FALSE, 0);
    const int length = GetWindowTextLengthW(pane);
    SendMessageW(pane, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
    SendMessageW(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(dm::Wide(slice)));
    SendMessageW(pane, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(stop));
    const int nowTop = static_cast<int>(SendMessageW(pane, EM_GETFIRSTVISIBLELINE, 0, 0));
    if (nowTop != top) SendMessageW(pane, EM_LINESCROLL, 0, static_cast<LPARAM>(top - nowTop));
    SendMessageW(pane, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(pane, nullptr, FALSE);
    detailFilled_ = end;
    if (detailFilled_ >= detailText_.size()) {
        KillTimer(window_, kDetailFillTimerId);
        detailText_.clear();
        detailFilled_ = 0;
    }
}

bool CLOGPANEL::CopyDetail() {
    HWND pane = detail_.Handle();
    if (!pane || detailBreaks_.empty()) return false;  // the pane holds the script as it is
    DWORD start = 0, end = 0;
    SendMessageW(pane, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    if (start == end) return true;
    const std::wstring shown = detail_.Text();
    const std::u16string_view view = dm::Utf16View(shown);
    const std::u16string copy = LogPanel_DetailOriginal(view, detailBreaks_, start, end);
    if (!OpenClipboard(pane)) return true;
    EmptyClipboard();
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (copy.size() + 1) * sizeof(wchar_t))) {
        if (void* to = GlobalLock(memory)) {
            std::copy_n(copy.c_str(), copy.size() + 1, static_cast<char16_t*>(to));
            GlobalUnlock(memory);
            if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
    return true;
}

void CLOGPANEL::RefreshDetail() {
    const CLOGENTRY* entry = SelectedEntry();
    const bool playable = entry && (entry->flags & LOGF_PLAYABLE);
    const bool link = entry && entry->url;
    ShowDetail(entry ? entry->Script() : std::u16string_view());
    // The list's popup and the "操作" popup of the tools menu carry the same two commands.
    for (int popup : {POPUP_LOG_LIST, POPUP_LOG_ACTIONS}) {
        EnableCommand(popup, CMD_PLAY, playable);
        EnableCommand(popup, CMD_URL_JUMP, link);
    }
    host_.EnableBarButton(CMD_PLAY, playable);
    host_.EnableBarButton(CMD_URL_JUMP, link);
    host_.RefreshCommands();
}

void CLOGPANEL::EnableCommand(int popup, int command, bool enabled) {
    HMENU popups = host_.PopupMenus();
    HMENU menu = popups ? GetSubMenu(popups, popup) : nullptr;
    if (menu) EnableMenuItem(menu, static_cast<UINT>(command), MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}
