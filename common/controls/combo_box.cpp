/*
 * Wraps a combo box through window messages; the control itself holds the items, their data and
 * the selection. Item reads pass through Resolve, and the searches walk the items through those
 * same reads. Without a window, reads give an empty result and changes do nothing.
 */
#include "common/controls/combo_box.h"

#include <cwchar>

#include "common/controls/child_control.h"

HWND CCOMBOBOX::Create(CWINDOW* parent, int id, DWORD style) {
    parent_ = parent;
    // CBS_HASSTRINGS makes even an owner-drawn box keep the texts that ItemText reads back.
    HWND box = CreateChildControl(parent, L"COMBOBOX", L"", style | WS_VSCROLL | CBS_HASSTRINGS, id);
    SetHandle(box);
    return box;
}

int CCOMBOBOX::Count() const {
    if (!window_) return 0;
    LRESULT n = SendMessageW(window_, CB_GETCOUNT, 0, 0);
    return n == CB_ERR ? 0 : static_cast<int>(n);
}

int CCOMBOBOX::Selected() const {
    if (!window_) return -1;
    LRESULT i = SendMessageW(window_, CB_GETCURSEL, 0, 0);
    return i == CB_ERR ? -1 : static_cast<int>(i);
}

void CCOMBOBOX::Select(int index) {
    if (window_) SendMessageW(window_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void CCOMBOBOX::Clear() {
    if (window_) SendMessageW(window_, CB_RESETCONTENT, 0, 0);
}

// Index -1 stands for the current selection. With 3 items, 2 stays 2 and 3 becomes -1.
int CCOMBOBOX::Resolve(int index) const {
    if (index == -1) index = Selected();
    return index >= 0 && index < Count() ? index : -1;
}

// Index -1 appends. The returned position is the one the control reports, and the data is attached
// there.
int CCOMBOBOX::InsertItem(int index, const wchar_t* text, void* data) {
    if (!window_ || !text) return -1;
    LRESULT at = SendMessageW(window_, CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    if (at == CB_ERR || at == CB_ERRSPACE) return -1;
    if (data) SendMessageW(window_, CB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(data));
    return static_cast<int>(at);
}

// Compares exactly, including case. Each step refills text_, so `text` must not be a pointer that
// ItemText returned.
int CCOMBOBOX::FindText(const wchar_t* text) {
    if (!text) return -1;
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        const wchar_t* item = ItemText(i);
        if (item && std::wcscmp(item, text) == 0) return i;
    }
    return -1;
}

// Null matches the first item inserted without data.
int CCOMBOBOX::FindData(const void* data) {
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        if (ItemData(i) == data) return i;
    }
    return -1;
}

void* CCOMBOBOX::ItemData(int index) {
    index = Resolve(index);
    if (index < 0) return nullptr;
    LRESULT data = SendMessageW(window_, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    return data == CB_ERR ? nullptr : reinterpret_cast<void*>(data);
}

const wchar_t* CCOMBOBOX::ItemText(int index) {
    index = Resolve(index);
    if (index < 0) return nullptr;
    LRESULT length = SendMessageW(window_, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return nullptr;
    // The extra character takes the terminating NUL; the reported length may exceed the real one,
    // hence the trim below.
    text_.assign(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(window_, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text_.data()));
    text_.resize(std::wcslen(text_.c_str()));
    // The pointer holds only until the next ItemText or FindText call.
    return text_.c_str();
}
