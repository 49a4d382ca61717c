// CLOGPANEL: the find bar. Ctrl+F opens it above the list (an edit box, the count beside it,
// a close button); as the user types, the list shows only the entries of the tab on show that
// the text finds, the count says how many, F3 and Shift+F3 (Enter and Shift+Enter in the box)
// move the selection to the next and previous of them, and the found text is marked in the
// detail pane. Escape in the box or the close button shows the whole tab again, the selected
// entry kept.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>

#include "client/ids/resource_ids.h"
#include "client/log/log_entry.h"
#include "client/log/win32/log_panel.h"
#include "common/ui/chain_window.h"
#include "common/ui/message_guard.h"
#include "common/util/wide_text.h"

namespace {

constexpr COLORREF kFoundBack = RGB(255, 224, 64);  // the found text's mark in the detail pane
constexpr COLORREF kFoundText = RGB(0, 0, 0);
// A script with more found places than this marks the first ones (each costs a little memory
// and a little drawing).
constexpr std::size_t kMaxFoundMarks = 4096;

bool Held(int key) { return GetKeyState(key) < 0; }

}  // namespace

void CLOGPANEL::CreateFindBar() {
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE));
    auto make = [&](const wchar_t* cls, const wchar_t* text, DWORD style, int id) {
        return CreateWindowExW(0, cls, text, WS_CHILD | style, 0, 0, 0, 0, window_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    };
    findEdit_ = make(L"EDIT", L"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, IDC_LOG_FIND);
    findCount_ = make(L"STATIC", L"", SS_CENTER | SS_CENTERIMAGE, IDC_LOG_FIND_COUNT);
    findClose_ = make(L"BUTTON", L"×", BS_PUSHBUTTON, IDC_LOG_FIND_CLOSE);
    const LPARAM font = static_cast<LPARAM>(SendMessageW(tabBox_.Handle(), WM_GETFONT, 0, 0));
    for (HWND control : {findEdit_, findCount_, findClose_}) {
        if (control) SendMessageW(control, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    }
    if (findEdit_) {
        // The control's class procedure first in its chain, then the panel's hook before it.
        findClassProc_ = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(findEdit_, GWLP_WNDPROC));
        ChainAttach(findEdit_, findClassProc_, this);
        findChained_ = ChainAttach(findEdit_, &CLOGPANEL::FindEditProc, this) != nullptr;
    }
}

void CLOGPANEL::UnhookFindBox() {
    if (!findChained_ || !findEdit_) return;
    findChained_ = false;
    ChainDetach(findEdit_, &CLOGPANEL::FindEditProc, this);
    ChainDetach(findEdit_, findClassProc_, this);
}

void CLOGPANEL::DestroyFindBar() {
    UnhookFindBox();
    findShown_ = false;
    find_.SetText(u"");
    foundMarks_.clear();
}

LRESULT CALLBACK CLOGPANEL::FindEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ChainHookedCall<CLOGPANEL, &CLOGPANEL::FindEditProc, &CLOGPANEL::FindEditMessage>(
        u"CLOGPANEL.FindEditProc", window, message, wParam, lParam);
}

LRESULT CLOGPANEL::FindEditMessage(CLOGPANEL* self, WNDPROC previous, HWND window, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
    if (self && message == WM_KEYDOWN) {
        if (wParam == VK_ESCAPE) {
            self->CloseFind();
            return 0;
        }
        if (wParam == VK_RETURN) {
            self->FindStep(Held(VK_SHIFT) ? -1 : 1);
            return 0;
        }
        // Ctrl+A selects the whole text, as in the other edit boxes (a one-line edit box
        // under Wine leaves it to its owner).
        if (wParam == 'A' && Held(VK_CONTROL) && !Held(VK_SHIFT) && !Held(VK_MENU)) {
            SendMessageW(window, EM_SETSEL, 0, -1);
            return 0;
        }
    }
    // The characters of those keys would only beep (Ctrl+A gives 0x01).
    if (self && message == WM_CHAR && (wParam == 0x1B || wParam == L'\r' || wParam == L'\n' || wParam == 0x01))
        return 0;
    if (message == WM_NCDESTROY && self) {
        const LRESULT result = previous ? CallWindowProcW(previous, window, message, wParam, lParam) : 0;
        self->UnhookFindBox();
        return result;
    }
    return previous ? CallWindowProcW(previous, window, message, wParam, lParam)
                    : DefWindowProcW(window, message, wParam, lParam);
}

void CLOGPANEL::PlaceFindBar(LogPanelRect& list) {
    if (!findShown_) {
        for (HWND control : {findEdit_, findCount_, findClose_}) {
            if (control) ShowWindow(control, SW_HIDE);
        }
        return;
    }
    const LogFindStrip strip = LogFind_TakeStrip(list);
    int x = strip.x;
    if (findEdit_) MoveWindow(findEdit_, x, strip.y, strip.editWidth, strip.height, TRUE);
    x += strip.editWidth;
    if (findCount_) MoveWindow(findCount_, x, strip.y, strip.countWidth, strip.height, TRUE);
    x += strip.countWidth;
    if (findClose_) MoveWindow(findClose_, x, strip.y, strip.closeWidth, strip.height, TRUE);
    for (HWND control : {findEdit_, findCount_, findClose_}) {
        if (control) ShowWindow(control, SW_SHOW);
    }
}

void CLOGPANEL::OpenFind() {
    if (!window_ || !findEdit_) return;
    if (!findShown_) {
        findShown_ = true;
        SetWindowTextW(findEdit_, L"");
        Layout();
        ShowFindCount();
    }
    SetFocus(findEdit_);
    SendMessageW(findEdit_, EM_SETSEL, 0, -1);
}

void CLOGPANEL::CloseFind() {
    if (!findShown_) return;
    const HWND focus = GetFocus();
    const bool focusInBar = focus && (focus == findEdit_ || focus == findClose_);
    findShown_ = false;
    find_.SetText(u"");
    ApplyFind();
    Layout();
    if (focusInBar) SetFocus(list_.Handle());
}

void CLOGPANEL::OnFindTyped() {
    if (!findShown_ || !findEdit_) return;
    const int length = GetWindowTextLengthW(findEdit_);
    std::wstring typed(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
    const int got = GetWindowTextW(findEdit_, typed.data(), length + 1);
    typed.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    find_.SetText(dm::Utf16View(typed));
    if (find_.Folded() == rowsFoundFor_) return;  // a change the fold does not see (a case)
    ApplyFind();
}

void CLOGPANEL::ApplyFind() {
    HWND list = list_.Handle();
    if (!list || !current_) {
        rowsFoundFor_ = find_.Folded();
        ShowFindCount();
        return;
    }
    CLOGENTRY* selected = SelectedEntry();
    std::vector<CLOGENTRY*> entries;
    if (find_.Narrows(rowsFoundFor_)) {
        // A letter more: what it finds is among the rows shown, already in their order.
        entries.reserve(static_cast<std::size_t>(rows_.Count()));
        for (int row = 0; row < rows_.Count(); ++row) {
            CLOGENTRY* e = rows_.At(row);
            if (e && find_.Matches(*e)) entries.push_back(e);
        }
    } else {
        for (CLOGENTRY* e = LogList_Newest(); e; e = e->older) {
            if (LogEntry_InTab(e, current_->id) && find_.Matches(*e)) entries.push_back(e);
        }
        LogPanel_SortEntries(sortedBy_, entries);
    }
    rowsFoundFor_ = find_.Folded();
    filling_ = true;
    // The selected row's states off first: the list's clearing of every row's selection
    // (ResetRows) then has no row to look for (with one selected, Wine walked all 100,000).
    if (const int was = list_.SelectedRow(); was >= 0) {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(was), reinterpret_cast<LPARAM>(&state));
    }
    rows_.Assign(entries);
    list_.ResetRows(rows_.Count());
    // The selected entry stays selected when it is still shown; otherwise the first found.
    int row = selected ? rows_.Find(selected) : -1;
    if (row < 0 && find_.Active() && rows_.Count() > 0) row = 0;
    list_.SelectRow(row, row >= 0);
    // Drawn once at the next paint; switching the list's drawing off and on again around this
    // cost 16 ms of 100,000 rows under Wine.
    InvalidateRect(list, nullptr, TRUE);
    filling_ = false;
    ShowFindCount();
    StartDetailDelay();  // the pane shows the selected entry with the marks of the new text
}

bool CLOGPANEL::FindStep(int delta) {
    if (!findShown_ || rows_.Count() == 0) return false;
    const int count = rows_.Count();
    const int selected = list_.SelectedRow();
    int row = selected < 0 ? (delta > 0 ? 0 : count - 1) : (selected + delta % count + count) % count;
    list_.SelectRow(row, true);
    return true;
}

int CLOGPANEL::FoundRowPosition(const CLOGENTRY* entry) const {
    // As the intake's position, among the rows the find shows: the found entries newer than it.
    int position = 0;
    for (const CLOGENTRY* e = entry ? entry->newer : nullptr; e; e = e->newer) {
        if (current_ && LogEntry_InTab(e, current_->id) && find_.Matches(*e)) ++position;
    }
    return position;
}

void CLOGPANEL::ShowFindCount() {
    if (!findCount_) return;
    std::wstring text;
    if (findShown_ && find_.Active() && current_) text = std::to_wstring(rows_.Count()) + L"件";
    SetWindowTextW(findCount_, text.c_str());
}

// --- the found text in the detail pane -----------------------------------------------------

void CLOGPANEL::MarkFound(const std::u16string& shown) {
    foundMarks_.clear();
    if (!find_.Active() || detailScript_.empty()) return;
    auto places = find_.Places(detailScript_);
    if (places.size() > kMaxFoundMarks) places.resize(kMaxFoundMarks);
    // The pane's text has line breaks (CR LF) put in: a place in the script moves down by two
    // units for each one before it, and is cut at every line break of the text shown.
    std::size_t k = 0;
    auto toShown = [&](std::size_t original) {
        while (k < detailBreaks_.size() && detailBreaks_[k] - 2 * k <= original) ++k;
        return original + 2 * k;
    };
    for (const auto& [start, end] : places) {
        const std::size_t from = toShown(start);
        std::size_t to = from + (end - start);
        for (std::size_t i = from; i < to && i < shown.size(); ++i) {
            if (shown[i] == u'\r' || shown[i] == u'\n') ++to;  // a break put in inside the place
        }
        to = std::min(to, shown.size());
        std::size_t run = from;
        for (std::size_t i = from; i <= to; ++i) {
            if (i == to || shown[i] == u'\r' || shown[i] == u'\n') {
                if (i > run) foundMarks_.push_back({run, shown.substr(run, i - run)});
                run = i + 1;
            }
        }
    }
    if (!foundMarks_.empty()) ScrollToFirstMark();
}

void CLOGPANEL::ScrollToFirstMark() {
    HWND pane = detail_.Handle();
    if (!pane || foundMarks_.empty()) return;
    const int line = static_cast<int>(SendMessageW(pane, EM_LINEFROMCHAR, foundMarks_.front().start, 0));
    const int top = static_cast<int>(SendMessageW(pane, EM_GETFIRSTVISIBLELINE, 0, 0));
    RECT format{};
    SendMessageW(pane, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    HDC dc = GetDC(pane);
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(pane, WM_GETFONT, 0, 0));
    const HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    if (old) SelectObject(dc, old);
    ReleaseDC(pane, dc);
    const int lineHeight = metrics.tmHeight > 0 ? metrics.tmHeight : 1;
    const int lines = std::max(1, static_cast<int>((format.bottom - format.top) / lineHeight));
    if (line < top || line >= top + lines) SendMessageW(pane, EM_LINESCROLL, 0, line - top);
}

void CLOGPANEL::PaintFoundMarks() {
    HWND pane = detail_.Handle();
    if (!pane || foundMarks_.empty()) return;
    DWORD selStart = 0, selEnd = 0;
    SendMessageW(pane, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
    markedSelection_ = {selStart, selEnd};
    const int length = GetWindowTextLengthW(pane);
    RECT format{};
    SendMessageW(pane, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    HDC dc = GetDC(pane);
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(pane, WM_GETFONT, 0, 0));
    const HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SetBkColor(dc, kFoundBack);
    SetTextColor(dc, kFoundText);
    auto draw = [&](std::size_t start, const wchar_t* text, int units) {
        if (units <= 0 || start >= static_cast<std::size_t>(length)) return;
        const LRESULT at = SendMessageW(pane, EM_POSFROMCHAR, start, 0);
        if (at == -1) return;
        const int x = static_cast<short>(LOWORD(at)), y = static_cast<short>(HIWORD(at));
        if (y >= format.bottom || y + metrics.tmHeight <= format.top) return;
        SIZE size{};
        GetTextExtentPoint32W(dc, text, units, &size);
        RECT box{x, y, x + size.cx, y + metrics.tmHeight};
        RECT clip{};
        if (!IntersectRect(&clip, &box, &format)) return;
        ExtTextOutW(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &clip, text, static_cast<UINT>(units), nullptr);
    };
    for (const FoundMark& mark : foundMarks_) {
        const wchar_t* text = dm::Wide(mark.text);
        const std::size_t end = mark.start + mark.text.size();
        // The user's selection keeps its own colours: only the parts outside it are marked.
        if (selStart >= selEnd || end <= selStart || mark.start >= selEnd) {
            draw(mark.start, text, static_cast<int>(mark.text.size()));
            continue;
        }
        if (mark.start < selStart) draw(mark.start, text, static_cast<int>(selStart - mark.start));
        if (end > selEnd) draw(selEnd, text + (selEnd - mark.start), static_cast<int>(end - selEnd));
    }
    if (old) SelectObject(dc, old);
    ReleaseDC(pane, dc);
}

void CLOGPANEL::FoundMarksAfter(UINT message) {
    if (foundMarks_.empty()) return;
    if (message == WM_PAINT) {
        PaintFoundMarks();
        return;
    }
    // The pane draws a change of its selection at once, over the marks: drawn again when the
    // selection moved.
    DWORD selStart = 0, selEnd = 0;
    SendMessageW(detail_.Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
    if (std::make_pair(selStart, selEnd) != markedSelection_) InvalidateRect(detail_.Handle(), nullptr, FALSE);
}
