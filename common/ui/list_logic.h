// What a report list decides without its control: the sort state words of its columns, the
// comparison of two rows, and which row counts as the selected one while rows come and go.
// CLISTVIEW (win32/list_view.h) keeps one of each beside its SysListView32.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

// A sort state word: the column index in the low 16 bits, a kind and a direction.
constexpr std::uint32_t LVSK_COLUMN = 0x0000FFFF;
constexpr std::uint32_t LVSK_DATA = 0x00010000;       // by the rows' data values
constexpr std::uint32_t LVSK_NUMBER = 0x00020000;     // the texts as unsigned decimal numbers
constexpr std::uint32_t LVSK_TEXT = 0x00040000;       // the texts by UTF-16 code units
constexpr std::uint32_t LVSK_DESCFIRST = 0x00080000;  // the first sort of the column is descending
constexpr std::uint32_t LVSK_ASC = 0x00100000;
constexpr std::uint32_t LVSK_DESC = 0x00200000;
constexpr std::uint32_t LVSK_KINDS = LVSK_DATA | LVSK_NUMBER | LVSK_TEXT;
constexpr std::uint32_t LVSK_DIRECTIONS = LVSK_ASC | LVSK_DESC;

// The comparison reads at most this many characters of a cell.
constexpr std::size_t kListSortTextChars = 63;

// The sort words of a list with a fixed number of columns. The per-column words are made on
// first use; a column whose kind was never set has the word 0 and is never sorted.
class CLISTSORTSTATE {
public:
    explicit CLISTSORTSTATE(int columnCount) : columns_(columnCount > 0 ? columnCount : 0) {}

    // The column's word becomes column | kind | LVSK_ASC. Ignored for a column out of range.
    void SetSortKind(int column, std::uint32_t kind);
    std::uint32_t ColumnWord(int column) const;
    std::uint32_t Current() const { return current_; }

    // A click on a column header: the word to sort by (it is now the current one and the
    // column's), or 0 when the click is ignored (column out of range or without a kind).
    // A column that is not the current one, or whose word has no direction, gets its first
    // direction; clicking the current column again reverses it.
    std::uint32_t Click(int column);
    // Makes `word` the current word and its column's, and returns the word to sort by: the
    // word's own direction, or the column's first direction when it has none. The direction
    // used is kept, so that the next click on that column reverses what the user sees.
    std::uint32_t Restore(std::uint32_t word);

    static int ColumnOf(std::uint32_t word) { return static_cast<int>(word & LVSK_COLUMN); }
    static std::uint32_t FirstDirection(std::uint32_t word) { return (word & LVSK_DESCFIRST) ? LVSK_DESC : LVSK_ASC; }

private:
    std::uint32_t* Words();  // the per-column words, made on first use
    int columns_;
    std::unique_ptr<std::uint32_t[]> words_;
    std::uint32_t current_ = 0;
};

// Compares two rows for `word`: negative when row a sorts before row b. Texts are the cells of
// the word's column (cut to kListSortTextChars by the caller or here); data values are only
// used by LVSK_DATA, which sorts ascending by data whatever the direction bits say. A word
// without a kind or a direction finds every two rows equal.
int ListCompareRows(std::uint32_t word, std::u16string_view a, std::u16string_view b, std::uintptr_t dataA,
                    std::uintptr_t dataB);
// An unsigned decimal number read from the start of a cell (digits up to the first other
// character; saturates at 2^64 - 1).
std::uint64_t ListCellNumber(std::u16string_view text);

// The row that the list counts as selected (-1 for none), kept in step with insertions,
// deletions and the control's own item-change notifications.
class CLISTSELECTION {
public:
    int Selected() const { return selected_; }
    void Set(int row) { selected_ = row < 0 ? -1 : row; }
    // A row went in at `row`: a selected row at or after it moves down by one.
    void Inserted(int row);
    // Row `row` was deleted and `rowsLeft` rows remain. Returns the row that must be marked
    // selected on the control (the one that took the deleted selected row's place), or -1.
    int Deleted(int row, int rowsLeft);
    // The control's item-change notification for `row` with its new and old selected state.
    void ItemChanged(int row, bool nowSelected, bool wasSelected);

private:
    int selected_ = -1;
};
