// CCOMBOBOX: a "COMBOBOX" control with items found by exact text or by their data.
#pragma once
#include <windows.h>

#include "common/ui/window.h"

class CCOMBOBOX : public CWINDOW {
public:
    // The given style (CBS_DROPDOWNLIST, CBS_DROPDOWN), child, visible, vertical scroll bar,
    // has-strings.
    HWND Create(CWINDOW* parent, int id, DWORD style);

    // Inserts at `index` (-1 appends); the data is attached only when it is not null. Returns
    // the new item's index; -1 and nothing inserted for a null text.
    int InsertItem(int index, const wchar_t* text, void* data);
    // The first item whose text equals `text` exactly (case and width as they are), or -1.
    int FindText(const wchar_t* text);
    // The first item whose data equals `data` (null finds the first item without data), or -1.
    int FindData(const void* data);
    // Index -1 means the selected item; null when the index is out of range.
    void* ItemData(int index);
    // The item's text in the wrapper's buffer (replaced by the next call), or null.
    const wchar_t* ItemText(int index);

    int Count() const;
    int Selected() const;  // -1 for none
    void Select(int index);
    void Clear();

protected:
    CWINDOW* parent_ = nullptr;

private:
    int Resolve(int index) const;  // -1 → the selection; out of range → -1
};
