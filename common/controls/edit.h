// CEDIT: an "EDIT" control that opens a popup menu on tap-and-hold (a left press held still,
// a right click, or the context-menu key) instead of the control's own menu; a short press
// places the caret as usual.
#pragma once
#include <windows.h>

#include <string>

#include "common/ui/window.h"

class CEDIT : public CWINDOW {
public:
    ~CEDIT() override;
    // The extra style plus child, visible, border, vertical scroll bar, multi-line and
    // automatic vertical scrolling; soft line breaks off. Hooks the control in the window
    // chain (its class procedure first, then the wrapper's) so that presses reach the wrapper.
    HWND Create(CWINDOW* parent, int id, DWORD extraStyle);
    void SetPopupMenu(HMENU popup) { popup_ = popup; }  // not owned; null: the control's own

    std::wstring Text() const;
    void SetText(const wchar_t* text);
    void GetSelection(int& start, int& end) const;
    void SetSelection(int start, int end);
    // Replaces the selection; `undoable` lets EM_UNDO bring the old text back.
    void ReplaceSelection(const wchar_t* text, bool undoable);

protected:
    CWINDOW* parent_ = nullptr;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT Message(CEDIT* self, WNDPROC previous, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void ShowPopupAt(POINT screen);
    void Unhook();

    HMENU popup_ = nullptr;
    WNDPROC classProc_ = nullptr;
    bool hooked_ = false;
};
