// The basic window wrappers: CWINDOW (a handle and its text) and CPANELWINDOW, a child
// window of class "PanelWindowClass" that passes WM_COMMAND and WM_NOTIFY to its parent.
#pragma once
#include <windows.h>

#include <string>

class CWINDOW {
public:
    virtual ~CWINDOW() = default;
    virtual int SetHandle(HWND window);  // -1 for a null handle
    HWND Handle() const { return window_; }
    const wchar_t* GetText();  // belongs to the wrapper, replaced on every call

protected:
    HWND window_ = nullptr;
    std::wstring text_;
};

class CPANELWINDOW : public CWINDOW {
public:
    ~CPANELWINDOW() override;
    // Creates the panel as child `id` of `parent`; a given procedure is installed and sent
    // WM_CREATE with wParam = `createParam`.
    HWND Create(CWINDOW* parent, int id, WNDPROC procedure, WPARAM createParam);
    void Close();
    static LRESULT CALLBACK ClassProc(HWND, UINT, WPARAM, LPARAM);
    static constexpr const wchar_t* kClassName = L"PanelWindowClass";

protected:
    CWINDOW* parent_ = nullptr;
};

// The program (or library) instance that windows are created with.
HINSTANCE ProgramInstance();
