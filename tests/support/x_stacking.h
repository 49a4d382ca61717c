// What the X server shows of Wine's windows, for the tests that run under a window manager:
// the X window behind an HWND, the stacking order of the root's children (each managed window
// inside the frame the window manager made for it), and whether a window is override-redirect.
// Read with the X utilities (xwininfo), started as Unix programs from the test.
#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

using XWINDOW = unsigned long;

// Runs a Unix program (absolute path) with arguments and returns its standard output, or
// nothing when it could not be started or ran longer than `timeoutMs`.
std::optional<std::string> RunUnixProgram(const std::string& program, const std::vector<std::string>& args,
                                          DWORD timeoutMs = 10000);
// Starts a Unix program and leaves it running (its output goes nowhere); false when it could
// not be started. Wine gives no handle for it: end it through its window (xkill -id).
bool StartUnixProgram(const std::string& program, const std::vector<std::string>& args);
// The X window Wine made for a top-level window (0 when it has none yet).
XWINDOW XWindowOf(HWND window);
// True when a window manager runs on this display (the root names its check window).
bool WindowManagerRuns();
// The root's children, top first.
std::vector<XWINDOW> RootChildrenTopFirst();
// The child of the root that holds `window` (the window itself when it is a child of the root,
// its frame when a window manager framed it); 0 when it is not found.
XWINDOW TopLevelOf(XWINDOW window);
// True when `upper` is above `lower` among the root's children (both mapped there).
bool StackedAbove(XWINDOW upper, XWINDOW lower);
// The X window with this name (WM_NAME), 0 when there is none.
XWINDOW XWindowNamed(const std::string& name);
// xwininfo's "Override Redirect State" of the window: "yes", "no", or "" when unknown.
std::string OverrideRedirectState(XWINDOW window);
// xwininfo's "Map State" of the window ("IsViewable", "IsUnMapped", ...), "" when unknown.
std::string MapState(XWINDOW window);
// Hexadecimal, as xwininfo writes it ("0x1a00004").
std::string XId(XWINDOW window);
