// The main window's place and size on the desktop, kept across starts in WndMain.Left,
// WndMain.Top, WndMain.Width, WndMain.Height and WndMain.Maximized: written when the window
// closes, taken back (kept on a screen, never below the designed size) when it opens.
#include "client/app/main_window.h"
#include "client/ids/resource_ids.h"
#include "client/viewerlink/win32/viewer_binding.h"
#include "common/config/config_file.h"
#include "common/pocketpc/device_screen.h"
#include "common/util/screen_metrics.h"

void CMAINWINDOW::PlaceWindow() {
    const int dpi = dm::Screen().logPixelsY;
    FitToDeviceScreen(window_, dpi);
    RECT r{};
    GetWindowRect(window_, &r);
    LONG width = r.right - r.left, height = r.bottom - r.top;
    // A kept size larger than the designed one (the designed size is the smallest).
    if (config_.Has(kPlaceWidthKey) && config_.Has(kPlaceHeightKey)) {
        const LONG keptWidth = config_.GetInt(kPlaceWidthKey), keptHeight = config_.GetInt(kPlaceHeightKey);
        if (keptWidth > width) width = keptWidth;
        if (keptHeight > height) height = keptHeight;
    }
    RECT wanted{0, 0, width, height};  // the device's place: the top left of the screen
    if (config_.Has(kPlaceLeftKey) && config_.Has(kPlaceTopKey)) {
        const LONG left = config_.GetInt(kPlaceLeftKey), top = config_.GetInt(kPlaceTopKey);
        wanted = RECT{left, top, left + width, top + height};
    }
    wanted = KeepOnScreen(wanted);
    SetWindowPos(window_, nullptr, wanted.left, wanted.top, wanted.right - wanted.left, wanted.bottom - wanted.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (config_.GetInt(kPlaceMaximizedKey, 0) == 1) ShowWindow(window_, SW_MAXIMIZE);
}

void CMAINWINDOW::KeepPlace() {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // The normal place, also when the window is minimised or maximised at the end.
    if (!GetWindowPlacement(window_, &placement)) return;
    const RECT& normal = placement.rcNormalPosition;
    config_.SetValue(kPlaceLeftKey, CONFIGVALUE::Int(normal.left));
    config_.SetValue(kPlaceTopKey, CONFIGVALUE::Int(normal.top));
    config_.SetValue(kPlaceWidthKey, CONFIGVALUE::Int(normal.right - normal.left));
    config_.SetValue(kPlaceHeightKey, CONFIGVALUE::Int(normal.bottom - normal.top));
    const bool maximized = placement.showCmd == SW_SHOWMAXIMIZED ||
                           (placement.showCmd == SW_SHOWMINIMIZED && (placement.flags & WPF_RESTORETOMAXIMIZED));
    config_.SetValue(kPlaceMaximizedKey, CONFIGVALUE::Int(maximized ? 1 : 0));
}

void CMAINWINDOW::LimitSize(MINMAXINFO& limits) {
    if (GetSystemMetrics(SM_CXSCREEN) <= kDeviceScreenWidth && GetSystemMetrics(SM_CYSCREEN) <= kDeviceScreenHeight) {
        return;  // a real device: the window fills the screen
    }
    const SIZE smallest = DeviceWindowSize(window_, dm::Screen().logPixelsY);
    limits.ptMinTrackSize.x = smallest.cx;
    limits.ptMinTrackSize.y = smallest.cy;
}

int CMAINWINDOW::DesignedPanelHeight() {
    const int height = dm::ScaleToDpi(kDeviceClientHeight, dm::Screen().logPixelsY) - menuBar_.Height();
    return height > 0 ? height : 0;
}

bool CMAINWINDOW::PlaysMinimized() { return config_.GetInt(kPlayMinimizedKey, 1) != 0; }

void CMAINWINDOW::OnMinimized(bool minimized) {
    if (bridge_) bridge_->Hold(minimized && !PlaysMinimized());
    if (minimized) UpdateViewerTop();  // restored, the layout has placed it
}

void CMAINWINDOW::TogglePlayMinimized() {
    const bool plays = !PlaysMinimized();
    config_.SetValue(kPlayMinimizedKey, CONFIGVALUE::Int(plays ? 1 : 0));
    CheckMenuItem(menuBar_.Menu(), CMD_PLAY_MINIMIZED, MF_BYCOMMAND | (plays ? MF_CHECKED : MF_UNCHECKED));
    OnMinimized(IsIconic(window_) != FALSE);
}
