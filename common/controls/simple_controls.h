// The wrappers of the plain controls: buttons, static texts and the date picker. Each either
// creates its control as a child of a parent window record or takes an existing control of a
// dialog with SetHandle.
#pragma once
#include <windows.h>

#include "common/ui/window.h"

class CBUTTON : public CWINDOW {
public:
    // "BUTTON" with the given style, child and visible; a border is added after creation.
    HWND Create(CWINDOW* parent, int id, const wchar_t* text, DWORD style);
    bool Checked() const;
    void SetChecked(bool checked);

protected:
    CWINDOW* parent_ = nullptr;
};

class CSTATIC : public CWINDOW {
public:
    HWND Create(CWINDOW* parent, int id, const wchar_t* text, DWORD style);

protected:
    CWINDOW* parent_ = nullptr;
};

class CDATEPICKER : public CWINDOW {
public:
    // "SysDateTimePick32" with a border, showing dates in `format` (e.g. L"yyy'/'MM'/'dd").
    HWND Create(CWINDOW* parent, int id, const wchar_t* format, DWORD style);
    void SetFormat(const wchar_t* format);
    bool GetDate(SYSTEMTIME& date) const;  // false when the control has no date
    void SetDate(const SYSTEMTIME& date);

protected:
    CWINDOW* parent_ = nullptr;
};

// Gives a control a font and redraws it.
void SetControlFont(HWND control, HFONT font);
