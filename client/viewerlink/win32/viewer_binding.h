// The main window's side of the bridge on Win32: its handle and the viewer library it
// loaded (either may change while the program runs, so both are read on every call).
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "client/viewerlink/sstp_bridge.h"
#include "common/ui/win32/timer_host.h"

// Tells the viewer where to stand for the design's `top` (the handheld's screen pixels, or -1
// for the viewer's own place): beside `mainWindow`, following it, read against its client
// area. A viewer without our follow commands takes `top` in screen pixels (GLM_CMD_SETTOP).
void PlaceViewer(HMODULE library, void* viewer, HWND mainWindow, int top);

class CWIN32BRIDGEOWNER : public IBridgeOwner {
public:
    // `library` and `viewer` point at the main window's module handle of the viewer library
    // (null when none is loaded) and at the handle GLM_Initialize returned.
    CWIN32BRIDGEOWNER(HWND mainWindow, const HMODULE* library, void* const* viewer)
        : mainWindow_(mainWindow), library_(library), viewer_(viewer) {}
    std::uint64_t MainWindowHandle() override;
    std::optional<int> RequestSSTP(char16_t* text) override;
    // Held, every request is answered as a busy viewer answers it (2): the hand-off keeps the
    // bottles and offers them again once the hold ends.
    void Hold(bool held) { held_ = held; }
    bool Held() const { return held_; }

private:
    bool held_ = false;
    HWND mainWindow_;
    const HMODULE* library_;
    void* const* viewer_;
};

// The bridge as the main window holds it: timer 4 hooked on the main window through the
// window chain (the main window must already be in the chain, as its own procedure puts it
// there at WM_CREATE), the viewer binding and the bridge itself.
class CWIN32SSTPBRIDGE {
public:
    static constexpr unsigned kTimerId = 4;
    CWIN32SSTPBRIDGE(HWND mainWindow, const HMODULE* library, void* const* viewer, IBridgeLog& log)
        : timers_(std::make_unique<CWIN32TIMERHOST<kTimerId>>(mainWindow)), owner_(mainWindow, library, viewer),
          bridge_(*timers_, log) {}
    ~CWIN32SSTPBRIDGE() { Release(); }
    // Starts the hand-off with the sender name (the client passes "ドリフマ").
    int Initialize(const std::u16string& sender) {
        return timers_ ? bridge_.Initialize(&owner_, &sender, kTimerId) : 1;  // not after Release
    }
    // Stops timer 4, drops the queue and unhooks the main window.
    void Release() {
        bridge_.Release();
        timers_.reset();
    }
    CSSTPBRIDGE& Bridge() { return bridge_; }
    // While the main window is minimised with playing turned off: nothing is played.
    void Hold(bool held) { owner_.Hold(held); }
    bool Held() const { return owner_.Held(); }

private:
    std::unique_ptr<CWIN32TIMERHOST<kTimerId>> timers_;
    CWIN32BRIDGEOWNER owner_;
    CSSTPBRIDGE bridge_;
};
