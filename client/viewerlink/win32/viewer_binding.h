// The main window's side of the bridge on Win32: its handle and the viewer library it
// loaded (either may change while the program runs, so both are read on every call).
#pragma once
#include <windows.h>

#include "client/viewerlink/sstp_bridge.h"

class CWIN32BRIDGEOWNER : public IBRIDGEOWNER {
public:
    // `library` and `viewer` point at the main window's module handle of the viewer library
    // (null when none is loaded) and at the handle GLM_Initialize returned.
    CWIN32BRIDGEOWNER(HWND mainWindow, const HMODULE* library, void* const* viewer)
        : mainWindow_(mainWindow), library_(library), viewer_(viewer) {}
    std::uint64_t MainWindowHandle() override;
    std::optional<int> RequestSSTP(char16_t* text) override;

private:
    HWND mainWindow_;
    const HMODULE* library_;
    void* const* viewer_;
};
