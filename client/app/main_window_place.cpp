// The main window's place on the desktop, kept across starts in WndMain.Left and WndMain.Top:
// written when the window closes, taken back (kept on a screen) when it opens.
#include "client/app/main_window.h"
#include "common/config/config_file.h"
#include "common/pocketpc/device_screen.h"

void CMAINWINDOW::PlaceWindow() {
    FitToDeviceScreen(window_);
    RECT r{};
    GetWindowRect(window_, &r);
    const LONG width = r.right - r.left, height = r.bottom - r.top;
    RECT wanted{0, 0, width, height};  // the device's place: the top left of the screen
    if (config_.Has(kPlaceLeftKey) && config_.Has(kPlaceTopKey)) {
        const LONG left = config_.GetInt(kPlaceLeftKey), top = config_.GetInt(kPlaceTopKey);
        wanted = RECT{left, top, left + width, top + height};
    }
    wanted = KeepOnScreen(wanted);
    SetWindowPos(window_, nullptr, wanted.left, wanted.top, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
}

void CMAINWINDOW::KeepPlace() {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // The normal place, also when the window is minimised at the end.
    if (!GetWindowPlacement(window_, &placement)) return;
    config_.SetValue(kPlaceLeftKey, CONFIGVALUE::Int(placement.rcNormalPosition.left));
    config_.SetValue(kPlaceTopKey, CONFIGVALUE::Int(placement.rcNormalPosition.top));
}
