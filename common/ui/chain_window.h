// The window chain: a process-wide registry of (window, procedure) -> owner object and the
// procedure that was in charge of the window before. Several objects hook one window one
// after another and each unhooks itself in any order.
#pragma once
#include <windows.h>

class CCHAINWINDOW {
public:
    // Makes an entry for (window, procedure) serving `owner` and makes it the newest. A
    // second registration of a (window, procedure) that already has an entry, with or
    // without an owner, is reported on the debugger output and refused (null): the new entry
    // would forward to its own procedure, or make two procedures forward to each other.
    static CCHAINWINDOW* New(HWND window, WNDPROC procedure, void* owner);
    // Unlinks the entry from the registry (ChainDetach destroys entries this way, and an
    // entry may also be deleted directly); the window procedure is left as it is.
    virtual ~CCHAINWINDOW();
    CCHAINWINDOW(const CCHAINWINDOW&) = delete;
    CCHAINWINDOW& operator=(const CCHAINWINDOW&) = delete;

    // The newest entry of the registry and, from an entry, the next one towards the oldest.
    static CCHAINWINDOW* Newest();
    CCHAINWINDOW* Older() const { return older_; }

    HWND window = nullptr;
    WNDPROC procedure = nullptr;
    WNDPROC previous = nullptr;  // 0 when it was the window's first
    void* owner = nullptr;

private:
    CCHAINWINDOW() = default;
    CCHAINWINDOW* older_ = nullptr;
    CCHAINWINDOW* newer_ = nullptr;
};

// Number of entries in the registry (for tests and diagnostics).
int ChainEntryCount();

// Registers `procedure` for `window` and, when another procedure was in charge, installs
// it as the window procedure. Returns the entry, or null when an argument is missing or
// New refuses it.
CCHAINWINDOW* ChainAttach(HWND window, WNDPROC procedure, void* owner);
// Unhooks `procedure`; the window procedure goes back to the one before it when it was outermost.
void ChainDetach(HWND window, WNDPROC procedure, void* owner);
WNDPROC ChainFirstProc(HWND window);
WNDPROC ChainPrevProc(HWND window, WNDPROC procedure);
void* ChainOwner(HWND window, WNDPROC procedure);
