/*
 * Creates the plain child controls and turns their state into messages. Each Create makes the
 * control through CreateChildControl and passes the window to SetHandle; the other members work on
 * window_ and do nothing, or answer false, without one.
 */
#include "common/controls/simple_controls.h"

#include <commctrl.h>

#include "common/controls/child_control.h"

HWND CBUTTON::Create(CWINDOW* parent, int id, const wchar_t* text, DWORD style) {
    parent_ = parent;
    HWND button = CreateChildControl(parent, L"BUTTON", text, style, id);
    AddBorder(button);
    SetHandle(button);
    return button;
}

// The third state of a three-state box, BST_INDETERMINATE, counts as not checked.
bool CBUTTON::Checked() const { return window_ && SendMessageW(window_, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void CBUTTON::SetChecked(bool checked) {
    if (window_) SendMessageW(window_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

HWND CSTATIC::Create(CWINDOW* parent, int id, const wchar_t* text, DWORD style) {
    parent_ = parent;
    HWND label = CreateChildControl(parent, L"STATIC", text, style, id);
    SetHandle(label);
    return label;
}

HWND CDATEPICKER::Create(CWINDOW* parent, int id, const wchar_t* format, DWORD style) {
    parent_ = parent;
    HWND picker = CreateChildControl(parent, DATETIMEPICK_CLASSW, L"", style | WS_BORDER, id);
    SetHandle(picker);
    // Comes after SetHandle, since SetFormat skips its message while window_ is null. A null
    // format leaves the control's default.
    SetFormat(format);
    return picker;
}

void CDATEPICKER::SetFormat(const wchar_t* format) {
    if (window_ && format) SendMessageW(window_, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(format));
}

bool CDATEPICKER::GetDate(SYSTEMTIME& date) const {
    return window_ && SendMessageW(window_, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&date)) == GDT_VALID;
}

void CDATEPICKER::SetDate(const SYSTEMTIME& date) {
    if (window_) SendMessageW(window_, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&date));
}

void SetControlFont(HWND control, HFONT font) {
    if (control) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}
