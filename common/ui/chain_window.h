// The window chain: a process-wide registry of (window, procedure) -> owner object and the
// procedure that was in charge of the window before. Several objects hook one window one
// after another and each unhooks itself in any order.
#pragma once
#include <windows.h>

class CCHAINWINDOW {
public:
    // Makes an entry for (window, procedure) serving `owner` and makes it the newest. A
    // second registration of a (window, procedure) that already has an owner is reported on
    // the debugger output and refused (null), so no procedure ever forwards to itself.
    static CCHAINWINDOW* New(HWND window, WNDPROC procedure, void* owner);
    virtual ~CCHAINWINDOW();  // unlinks the entry

    HWND window = nullptr;
    WNDPROC procedure = nullptr;
    WNDPROC previous = nullptr;  // 0 when it was the window's first
    void* owner = nullptr;

private:
    CCHAINWINDOW() = default;
};

// Number of entries in the registry (for tests and diagnostics).
int ChainEntryCount();

// Registers `procedure` for `window` and, when another procedure was in charge, installs
// it as the window procedure. Returns the entry, or null when an argument is missing.
CCHAINWINDOW* ChainAttach(HWND window, WNDPROC procedure, void* owner);
// Unhooks `procedure`; the window procedure goes back to the one before it when it was outermost.
void ChainDetach(HWND window, WNDPROC procedure, void* owner);
WNDPROC ChainFirstProc(HWND window);
WNDPROC ChainPrevProc(HWND window, WNDPROC procedure);
void* ChainOwner(HWND window, WNDPROC procedure);
