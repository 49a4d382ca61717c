/*
 * Decides how a report list sorts and which of its rows counts as selected, without calling the
 * control. A header click or a restored word settles the direction in CLISTSORTSTATE, and the word
 * handed back is what ListCompareRows needs for each pair of rows. CLISTSELECTION works apart from
 * sorting and holds one row index, corrected as rows come, go or change state.
 */
#include "common/ui/list_logic.h"

#include <limits>

std::uint32_t* CLISTSORTSTATE::Words() {
    if (!words_ && columns_ > 0) words_ = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(columns_));
    return words_.get();
}

void CLISTSORTSTATE::SetSortKind(int column, std::uint32_t kind) {
    if (column < 0 || column >= columns_) return;
    Words()[column] = static_cast<std::uint32_t>(column) | (kind & ~LVSK_COLUMN & ~LVSK_DIRECTIONS) | LVSK_ASC;
}

std::uint32_t CLISTSORTSTATE::ColumnWord(int column) const {
    if (column < 0 || column >= columns_ || !words_) return 0;
    return words_[column];
}

std::uint32_t CLISTSORTSTATE::Click(int column) {
    std::uint32_t word = ColumnWord(column);
    if (!(word & LVSK_KINDS)) return 0;
    const bool isCurrent = current_ && ColumnOf(current_) == column;
    const std::uint32_t direction = word & LVSK_DIRECTIONS;
    std::uint32_t next;
    // With LVSK_TEXT set on column 2, the first click yields 0x00140002 (ascending) and the second
    // 0x00240002 (descending). A zero current_ means no sort yet; without that test column 0 would
    // pass for the current one.
    if (!isCurrent || !direction) {
        next = FirstDirection(word);
    } else {
        next = (direction & LVSK_DESC) ? LVSK_ASC : LVSK_DESC;
    }
    word = (word & ~LVSK_DIRECTIONS) | next;
    Words()[column] = word;
    current_ = word;
    return word;
}

std::uint32_t CLISTSORTSTATE::Restore(std::uint32_t word) {
    if (!(word & LVSK_DIRECTIONS)) word |= FirstDirection(word);
    const int column = ColumnOf(word);
    // A word for a column out of range still becomes the current one; only the per-column store is
    // skipped.
    if (column < columns_) Words()[column] = word;
    current_ = word;
    return word;
}

std::uint64_t ListCellNumber(std::u16string_view text) {
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') break;
        const unsigned digit = static_cast<unsigned>(c - u'0');
        // The limit is tested before multiplying, so the product cannot wrap; once at the maximum,
        // further digits leave it there.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

int ListCompareRows(std::uint32_t word, std::u16string_view a, std::u16string_view b, std::uintptr_t dataA,
                    std::uintptr_t dataB) {
    if (word & LVSK_DATA) return dataA < dataB ? -1 : dataA > dataB ? 1 : 0;
    const bool descending = (word & LVSK_DESC) != 0;
    if (!descending && !(word & LVSK_ASC)) return 0;
    a = a.substr(0, kListSortTextChars);
    b = b.substr(0, kListSortTextChars);
    int order = 0;
    if (word & LVSK_TEXT) {
        int c = a.compare(b);
        order = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else if (word & LVSK_NUMBER) {
        std::uint64_t x = ListCellNumber(a), y = ListCellNumber(b);
        order = x < y ? -1 : x > y ? 1 : 0;
    }
    return descending ? -order : order;
}

void CLISTSELECTION::Inserted(int row) {
    if (selected_ >= 0 && row <= selected_) ++selected_;
}

int CLISTSELECTION::Deleted(int row, int rowsLeft) {
    if (selected_ < 0 || row < 0) return -1;
    if (row < selected_) {
        --selected_;
        return -1;
    }
    // With row 3 of 5 selected, deleting row 3 leaves 4 rows and returns 3; deleting row 4 changes
    // nothing.
    if (row > selected_) return -1;
    // The selected row itself: the one that moves into its place becomes the selected one.
    if (selected_ >= rowsLeft) {
        selected_ = -1;  // it was the last row: nothing takes its place
        return -1;
    }
    return selected_;
}

void CLISTSELECTION::ItemChanged(int row, bool nowSelected, bool wasSelected) {
    if (nowSelected) {
        selected_ = row;
    } else if (wasSelected) {
        selected_ = -1;
    }
}
