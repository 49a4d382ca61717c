// CLISTVIEW: a report-style "SysListView32" whose rows carry data pointers, whose columns sort
// by a sort kind of their own when their header is clicked, and which keeps track of its
// selected row. The sort words and the comparison live in list_logic.h.
#pragma once
#include <windows.h>

#include <cstdint>

#include "common/ui/list_logic.h"
#include "common/ui/window.h"

// The rows of a list made with LVS_OWNERDATA: its owner holds them, the list their count and
// their states. The owner gives the cells' texts through LVN_GETDISPINFOW.
class IListRowSource {
public:
    virtual void* ListRowData(int row) = 0;         // null for a bad row
    virtual int ListFindRow(const void* data) = 0;  // -1 when no row holds it

protected:
    ~IListRowSource() = default;
};

class CLISTVIEW : public CWINDOW {
public:
    ~CLISTVIEW() override;
    int SetHandle(HWND window) override { return -1; }  // use AttachExisting
    // A list of a dialog: takes the window and the column count, and gives it the list's
    // styles (child, visible, report view, selection always shown, full-row selection, border).
    // -1 for a null window.
    virtual int AttachExisting(HWND window, int columnCount);

    // The extra style plus child, visible, report view and selection always shown; full-row
    // selection and a border. Hooks the parent window in the window chain to see the list's
    // notifications (column clicks, selection changes, the context-menu gesture); the parent's
    // own procedure must be in the chain.
    HWND Create(CWINDOW* parent, int id, int columnCount, DWORD extraStyle);
    void SetPopupMenu(HMENU popup) { popup_ = popup; }  // not owned
    // A list created with LVS_OWNERDATA takes its rows from `source` (which must outlive it):
    // InsertRow and DeleteRow then tell the list of a row the source put in or took out (the
    // text and data are the source's), RowData and FindRow ask the source, and a column click
    // or RestoreSort changes the sort state alone, for the owner to put the rows in order.
    void SetRowSource(IListRowSource* source) { source_ = source; }
    bool Virtual() const { return source_ != nullptr; }
    // A virtual list: the source holds `count` rows now, none selected.
    void ResetRows(int count);
    // A virtual list whose owner put its rows in another order: the selected row's entry is
    // now on row `to`. Its selected and focused states go there, with no change told.
    void SelectedRowMoved(int to);

    // Ignored for an index at or above the column count. Alignment 0 left, 1 right, negative
    // keeps it; a negative width keeps it.
    void InsertColumn(int index, const wchar_t* header, int alignment, int width);
    void SetColumnWidth(int column, int width);
    // Inserts a row with the text of column 0 and the data; the new row's index, or -1 (also
    // for a null text). A row inserted at or above the selected row moves it down by one.
    int InsertRow(int position, const wchar_t* text, const void* data);
    // Sets one cell's text (nothing for a null text); a data value other than -1 becomes the
    // row's data too. LPSTR_TEXTCALLBACKW asks the parent for the text when it is shown.
    void SetCell(int row, int column, const wchar_t* text, LPARAM data = -1);
    // Deleting the selected row selects the row that takes its place; a row above it moves
    // the selected row up by one.
    void DeleteRow(int row);
    void DeleteAllRows();
    int FindRow(const void* data);
    void* RowData(int row);  // -1: the selected row; null when there is none
    // Selects the row (and gives it the focus state and scrolls it into view when `focus`);
    // -1 clears the selection of every row.
    void SelectRow(int row, bool focus);
    int SelectedRow() const { return selection_.Selected(); }
    int RowCount() const;
    int ColumnCount() const { return columns_; }

    void SetSortKind(int column, std::uint32_t kind);
    // Makes `word` the current sort state and sorts by it (in the column's first direction
    // when the word has none).
    void RestoreSort(std::uint32_t word);
    // As RestoreSort, for a parent that puts the rows in order itself: the state changes, the
    // rows stay as they are. Returns the word the rows are to be sorted by.
    std::uint32_t AdoptSort(std::uint32_t word) { return sort_.Restore(word); }
    // The column-click behaviour: first direction, then reversing; ignored for a column out
    // of range or without a sort kind.
    void SortByColumn(int column);
    std::uint32_t SortState() const { return sort_.Current(); }
    // 1 when no popup menu is set; otherwise opens it at the screen point for the parent
    // window and returns 0.
    int ShowPopup(int x, int y);

protected:
    CWINDOW* parent_ = nullptr;

private:
    static LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT ParentMessage(CLISTVIEW* self, WNDPROC previous, HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam);
    // Column clicks sort; item changes move the selected row and reach the parent with their
    // state fields reduced to the selected bit.
    void OnParentNotify(NMHDR* header);
    void SortBy(std::uint32_t word);
    void ApplyListStyles();
    void Unhook();
    // A virtual list: the selected (and focused) state goes from row `from` to row `to`, the
    // list's own notifications of the move kept from the parent.
    void MoveSelection(int from, int to);

    HMENU popup_ = nullptr;
    IListRowSource* source_ = nullptr;
    bool quiet_ = false;  // inside MoveSelection
    int columns_ = 0;
    CLISTSELECTION selection_;
    CLISTSORTSTATE sort_{0};
    HWND hookedParent_ = nullptr;
};
