#include "common/controls/list_view.h"

#include <commctrl.h>

#include <string>
#include <unordered_map>

#include "common/controls/child_control.h"
#include "common/ui/chain_window.h"
#include "common/ui/message_guard.h"
#include "common/util/wide_text.h"

namespace {

struct SortContext {
    std::uint32_t word;
    std::unordered_map<LPARAM, std::u16string> texts;  // the sort column's cell of each row, by row data
};

int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM context) {
    auto* sort = reinterpret_cast<SortContext*>(context);
    if (sort->word & LVSK_DATA) return ListCompareRows(sort->word, {}, {}, a, b);
    auto ta = sort->texts.find(a), tb = sort->texts.find(b);
    std::u16string_view sa = ta == sort->texts.end() ? std::u16string_view() : std::u16string_view(ta->second);
    std::u16string_view sb = tb == sort->texts.end() ? std::u16string_view() : std::u16string_view(tb->second);
    return ListCompareRows(sort->word, sa, sb, static_cast<std::uintptr_t>(a), static_cast<std::uintptr_t>(b));
}

}  // namespace

CLISTVIEW::~CLISTVIEW() { Unhook(); }

void CLISTVIEW::ApplyListStyles() {
    LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    style = (style & ~LVS_TYPEMASK) | WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS;
    SetWindowLongPtrW(window_, GWL_STYLE, style);
    SendMessageW(window_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    AddBorder(window_);
}

int CLISTVIEW::AttachExisting(HWND window, int columnCount) {
    if (!window) return -1;
    window_ = window;
    columns_ = columnCount > 0 ? columnCount : 0;
    sort_ = CLISTSORTSTATE(columns_);
    ApplyListStyles();
    return 0;
}

HWND CLISTVIEW::Create(CWINDOW* parent, int id, int columnCount, DWORD extraStyle) {
    parent_ = parent;
    HWND list = CreateChildControl(parent, WC_LISTVIEWW, L"", extraStyle | LVS_REPORT | LVS_SHOWSELALWAYS, id);
    if (!list) return nullptr;
    window_ = list;
    columns_ = columnCount > 0 ? columnCount : 0;
    sort_ = CLISTSORTSTATE(columns_);
    ApplyListStyles();
    HWND parentWindow = parent->Handle();
    if (ChainAttach(parentWindow, &CLISTVIEW::ParentProc, this)) hookedParent_ = parentWindow;
    return list;
}

void CLISTVIEW::Unhook() {
    if (!hookedParent_) return;
    ChainDetach(hookedParent_, &CLISTVIEW::ParentProc, this);
    hookedParent_ = nullptr;
}

void CLISTVIEW::InsertColumn(int index, const wchar_t* header, int alignment, int width) {
    if (!window_ || index < 0 || index >= columns_) return;
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_SUBITEM;
    column.pszText = const_cast<wchar_t*>(header ? header : L"");
    column.iSubItem = index;
    if (alignment >= 0) {
        column.mask |= LVCF_FMT;
        column.fmt = alignment == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT;
    }
    if (width >= 0) {
        column.mask |= LVCF_WIDTH;
        column.cx = width;
    }
    SendMessageW(window_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

void CLISTVIEW::SetColumnWidth(int column, int width) {
    if (!window_ || column < 0 || column >= columns_) return;
    SendMessageW(window_, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0));
}

int CLISTVIEW::RowCount() const {
    return window_ ? static_cast<int>(SendMessageW(window_, LVM_GETITEMCOUNT, 0, 0)) : 0;
}

void CLISTVIEW::ResetRows(int count) {
    if (!window_ || !source_) return;
    SelectRow(-1, false);
    SendMessageW(window_, LVM_SETITEMCOUNT, static_cast<WPARAM>(count > 0 ? count : 0), 0);
    selection_.Set(-1);
}

void CLISTVIEW::MoveSelection(int from, int to) {
    if (from == to) return;
    const bool focused =
        from >= 0 && (SendMessageW(window_, LVM_GETITEMSTATE, static_cast<WPARAM>(from), LVIS_FOCUSED) & LVIS_FOCUSED);
    quiet_ = true;
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    if (from >= 0) SendMessageW(window_, LVM_SETITEMSTATE, static_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&state));
    if (to >= 0) {
        state.stateMask = LVIS_SELECTED | (focused ? LVIS_FOCUSED : 0);
        state.state = state.stateMask;
        SendMessageW(window_, LVM_SETITEMSTATE, static_cast<WPARAM>(to), reinterpret_cast<LPARAM>(&state));
    }
    quiet_ = false;
}

void CLISTVIEW::SelectedRowMoved(int to) {
    if (!window_ || !source_ || selection_.Selected() < 0) return;
    MoveSelection(selection_.Selected(), to);
    selection_.Set(to);
}

int CLISTVIEW::InsertRow(int position, const wchar_t* text, const void* data) {
    if (!window_ || !text) return -1;
    if (source_) {
        // The source holds the row already: the list grows by one, and the selected row moves
        // down with its entry when the new row is at or above it.
        const int count = RowCount();
        if (position < 0 || position > count) position = count;
        const int selected = selection_.Selected();
        SendMessageW(window_, LVM_SETITEMCOUNT, static_cast<WPARAM>(count + 1), LVSICF_NOSCROLL);
        selection_.Inserted(position);
        MoveSelection(selected, selection_.Selected());
        return position;
    }
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = position;
    item.pszText = const_cast<wchar_t*>(text);
    item.lParam = reinterpret_cast<LPARAM>(data);
    int row = static_cast<int>(SendMessageW(window_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (row >= 0) selection_.Inserted(row);
    return row;
}

void CLISTVIEW::SetCell(int row, int column, const wchar_t* text, LPARAM data) {
    if (!window_ || !text) return;
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.iSubItem = column;
    item.pszText = const_cast<wchar_t*>(text);
    SendMessageW(window_, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    if (data != -1) {
        LVITEMW param{};
        param.mask = LVIF_PARAM;
        param.iItem = row;
        param.lParam = data;
        SendMessageW(window_, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&param));
    }
}

void CLISTVIEW::DeleteRow(int row) {
    // What the control announces while it deletes the row is not the list's doing; the tracked
    // row follows the deletion itself.
    const int selected = selection_.Selected();
    if (source_) {
        // The source took the row out already: the list shrinks by one, and the selection
        // follows as a deleted row's does. A row above moves it quietly (its entry stays
        // selected); the selected row's own deletion is told as a change of the selection.
        const int count = RowCount();
        if (!window_ || row < 0 || row >= count) return;
        LVITEMW clear{};
        clear.stateMask = LVIS_SELECTED;
        if (row < selected) {
            MoveSelection(selected, selected - 1);
        } else if (row == selected && row == count - 1) {
            SendMessageW(window_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&clear));
        }
        SendMessageW(window_, LVM_SETITEMCOUNT, static_cast<WPARAM>(count - 1), LVSICF_NOSCROLL);
        selection_.Set(selected);
        const int replacement = selection_.Deleted(row, count - 1);
        if (replacement >= 0) {
            SendMessageW(window_, LVM_SETITEMSTATE, static_cast<WPARAM>(replacement), reinterpret_cast<LPARAM>(&clear));
            LVITEMW state{};
            state.stateMask = state.state = LVIS_SELECTED;
            SendMessageW(window_, LVM_SETITEMSTATE, static_cast<WPARAM>(replacement), reinterpret_cast<LPARAM>(&state));
            selection_.Set(replacement);
        }
        return;
    }
    if (!window_ || !SendMessageW(window_, LVM_DELETEITEM, static_cast<WPARAM>(row), 0)) return;
    selection_.Set(selected);
    int replacement = selection_.Deleted(row, RowCount());
    if (replacement >= 0) {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED;
        state.state = LVIS_SELECTED;
        SendMessageW(window_, LVM_SETITEMSTATE, static_cast<WPARAM>(replacement), reinterpret_cast<LPARAM>(&state));
    }
}

void CLISTVIEW::DeleteAllRows() {
    if (window_) SendMessageW(window_, LVM_DELETEALLITEMS, 0, 0);
    selection_.Set(-1);
}

int CLISTVIEW::FindRow(const void* data) {
    if (!window_) return -1;
    if (source_) return source_->ListFindRow(data);
    LVFINDINFOW find{};
    find.flags = LVFI_PARAM;
    find.lParam = reinterpret_cast<LPARAM>(data);
    return static_cast<int>(
        SendMessageW(window_, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

void* CLISTVIEW::RowData(int row) {
    if (row == -1) row = selection_.Selected();
    if (!window_ || row < 0 || row >= RowCount()) return nullptr;
    if (source_) return source_->ListRowData(row);
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(window_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
    return reinterpret_cast<void*>(item.lParam);
}

void CLISTVIEW::SelectRow(int row, bool focus) {
    if (!window_) return;
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | (focus ? LVIS_FOCUSED : 0);
    if (row < 0) {
        state.state = 0;
        state.stateMask = LVIS_SELECTED;
        SendMessageW(window_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
        selection_.Set(-1);
        return;
    }
    state.state = state.stateMask;
    SendMessageW(window_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    selection_.Set(row);
    if (focus) SendMessageW(window_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

void CLISTVIEW::SetSortKind(int column, std::uint32_t kind) { sort_.SetSortKind(column, kind); }

void CLISTVIEW::RestoreSort(std::uint32_t word) { SortBy(sort_.Restore(word)); }

void CLISTVIEW::SortByColumn(int column) {
    std::uint32_t word = sort_.Click(column);
    if (word) SortBy(word);
}

void CLISTVIEW::SortBy(std::uint32_t word) {
    if (!window_ || source_) return;  // a virtual list's owner puts its rows in order
    SortContext context{word, {}};
    if (!(word & LVSK_DATA)) {
        // Each row's cell is read once before sorting, not twice per comparison.
        const int rows = RowCount();
        const int column = CLISTSORTSTATE::ColumnOf(word);
        context.texts.reserve(static_cast<size_t>(rows));
        wchar_t buffer[kListSortTextChars + 1];
        for (int row = 0; row < rows; ++row) {
            LVITEMW item{};
            item.mask = LVIF_PARAM;
            item.iItem = row;
            SendMessageW(window_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
            LVITEMW cell{};
            cell.iSubItem = column;
            cell.pszText = buffer;
            cell.cchTextMax = static_cast<int>(kListSortTextChars + 1);
            buffer[0] = L'\0';
            int length = static_cast<int>(
                SendMessageW(window_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell)));
            context.texts.emplace(
                item.lParam, std::u16string(dm::Utf16(cell.pszText), static_cast<size_t>(length > 0 ? length : 0)));
        }
    }
    SendMessageW(window_, LVM_SORTITEMS, reinterpret_cast<WPARAM>(&context), reinterpret_cast<LPARAM>(&CompareRows));
    // The selected row is found again: the last row with the selected state.
    int selected = -1;
    for (int row = -1; (row = static_cast<int>(
                            SendMessageW(window_, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED))) >= 0;) {
        selected = row;
    }
    selection_.Set(selected);
}

int CLISTVIEW::ShowPopup(int x, int y) {
    if (!popup_) return 1;
    HWND owner = parent_ ? parent_->Handle() : GetParent(window_);
    // The popup's commands follow the focus: they act on this list, where it was opened.
    if (GetFocus() != window_) SetFocus(window_);
    OpenPopupFor(owner, popup_, x, y);
    return 0;
}

void CLISTVIEW::OnParentNotify(NMHDR* header) {
    switch (header->code) {
    case LVN_COLUMNCLICK:
        SortByColumn(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
        break;
    case LVN_ITEMCHANGED: {
        auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        if (change->uChanged & LVIF_STATE) {
            selection_.ItemChanged(change->iItem, (change->uNewState & LVIS_SELECTED) != 0,
                                   (change->uOldState & LVIS_SELECTED) != 0);
            change->uNewState &= LVIS_SELECTED;
            change->uOldState &= LVIS_SELECTED;
        }
        break;
    }
    default:
        break;
    }
}

LRESULT CALLBACK CLISTVIEW::ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ChainHookedCall<CLISTVIEW, &CLISTVIEW::ParentProc, &CLISTVIEW::ParentMessage>(
        u"CLISTVIEW.ParentProc", window, message, wParam, lParam);
}

LRESULT CLISTVIEW::ParentMessage(CLISTVIEW* self, WNDPROC previous, HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam) {
    if (self && self->window_) {
        if (message == WM_NOTIFY) {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header && header->hwndFrom == self->window_) {
                // A selection moved with its row is no change of the selected row.
                if (self->quiet_ && header->code == LVN_ITEMCHANGED) return 0;
                self->OnParentNotify(header);
            }
        } else if (message == WM_CONTEXTMENU && reinterpret_cast<HWND>(wParam) == self->window_) {
            // The context-menu gesture on the list: a right click or the context-menu key. One
            // on the header is not taken.
            POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            RECT headerRect{};
            HWND header = reinterpret_cast<HWND>(SendMessageW(self->window_, LVM_GETHEADER, 0, 0));
            if (lParam != -1 && header && IsWindowVisible(header) && GetWindowRect(header, &headerRect) &&
                PtInRect(&headerRect, at)) {
                return 0;
            }
            if (lParam == -1) {
                RECT row{LVIR_BOUNDS, 0, 0, 0};
                int selected = self->selection_.Selected();
                at = POINT{0, 0};
                if (selected >= 0 && SendMessageW(self->window_, LVM_GETITEMRECT, static_cast<WPARAM>(selected),
                                                  reinterpret_cast<LPARAM>(&row))) {
                    at = POINT{row.left, row.bottom};
                }
                ClientToScreen(self->window_, &at);
            }
            if (self->ShowPopup(at.x, at.y) == 0) return 0;
        } else if (message == WM_NCDESTROY) {
            self->Unhook();
        }
    }
    return previous ? CallWindowProcW(previous, window, message, wParam, lParam)
                    : DefWindowProcW(window, message, wParam, lParam);
}
