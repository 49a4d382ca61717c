// The main window's place and size on the desktop, kept across starts in WndMain.Left,
// WndMain.Top, WndMain.Width, WndMain.Height and WndMain.Maximized: written when the window
// closes, taken back (kept on a screen, never below the designed size) when it opens.
#include "client/app/main_window.h"
#include "client/ids/resource_ids.h"
#include "client/viewerlink/win32/viewer_binding.h"
#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"
#include "common/pocketpc/device_screen.h"
#include "common/util/screen_metrics.h"

void CMAINWINDOW::PlaceWindow() {
    const int dpi = dm::Screen().logPixelsY;
    FitToDeviceScreen(window_, dpi);
    RECT r{};
    GetWindowRect(window_, &r);
    LONG width = r.right - r.left, height = r.bottom - r.top;
    // A kept size larger than the designed one (the designed size is the smallest).
    if (config_.Has(kWndMainWidth.key) && config_.Has(kWndMainHeight.key)) {
        const LONG keptWidth = ReadSetting(config_, kWndMainWidth), keptHeight = ReadSetting(config_, kWndMainHeight);
        if (keptWidth > width) width = keptWidth;
        if (keptHeight > height) height = keptHeight;
    }
    RECT wanted{0, 0, width, height};  // the device's place: the top left of the screen
    if (config_.Has(kWndMainLeft.key) && config_.Has(kWndMainTop.key)) {
        const LONG left = ReadSetting(config_, kWndMainLeft), top = ReadSetting(config_, kWndMainTop);
        wanted = RECT{left, top, left + width, top + height};
    }
    wanted = KeepOnScreen(wanted);
    SetWindowPos(window_, nullptr, wanted.left, wanted.top, wanted.right - wanted.left, wanted.bottom - wanted.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (ReadSetting(config_, kWndMainMaximized) == 1) ShowWindow(window_, SW_MAXIMIZE);
}

void CMAINWINDOW::KeepPlace() {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // The normal place, also when the window is minimised or maximised at the end.
    if (!GetWindowPlacement(window_, &placement)) return;
    const RECT& normal = placement.rcNormalPosition;
    WriteSetting(config_, kWndMainLeft, normal.left);
    WriteSetting(config_, kWndMainTop, normal.top);
    WriteSetting(config_, kWndMainWidth, normal.right - normal.left);
    WriteSetting(config_, kWndMainHeight, normal.bottom - normal.top);
    const bool maximized = placement.showCmd == SW_SHOWMAXIMIZED ||
                           (placement.showCmd == SW_SHOWMINIMIZED && (placement.flags & WPF_RESTORETOMAXIMIZED));
    WriteSetting(config_, kWndMainMaximized, maximized ? 1 : 0);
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

bool CMAINWINDOW::PlaysMinimized() { return ReadSetting(config_, kWndMainPlayMinimized) != 0; }

void CMAINWINDOW::OnMinimized(bool minimized) {
    if (bridge_) bridge_->Hold(minimized && !PlaysMinimized());
    if (minimized) UpdateViewerTop();  // restored, the layout has placed it
}

void CMAINWINDOW::TogglePlayMinimized() {
    const bool plays = !PlaysMinimized();
    WriteSetting(config_, kWndMainPlayMinimized, plays ? 1 : 0);
    CheckMenuItem(menuBar_.Menu(), CMD_PLAY_MINIMIZED, MF_BYCOMMAND | (plays ? MF_CHECKED : MF_UNCHECKED));
    OnMinimized(IsIconic(window_) != FALSE);
}
