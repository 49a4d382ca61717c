// CVIEWERWINDOW: the viewer object behind a Glimmora handle and its 240 x 80 window (topmost
// for a designed host, an owned window of the host window it follows).
// Everything is drawn into an off-screen 16-bit bitmap; painting only copies from it. The
// window procedure hands the step and hide timers to the script player and turns a double
// click into a skip.
#pragma once
#include <windows.h>

#include <memory>

#include "common/config/config_file.h"
#include "common/ui/window.h"
#include "viewer/ghost_catalog.h"
#include "viewer/script_player.h"
#include "viewer/viewer_place.h"
#include "viewer/win32/gdi_surface.h"
#include "viewer/win32/offscreen.h"

constexpr int kViewerWidth = 240;
constexpr int kViewerHeight = 80;
constexpr int kParkedLeft = -237;  // three pixels stay visible
constexpr int kVisibleSliver = 3;
inline constexpr const wchar_t* kViewerClassName = L"GLMMainWindowClass";
inline constexpr const wchar_t* kViewerFindTitle = L"Glimmora";

class CVIEWERWINDOW : public CWINDOW, private IPlayerWindow {
public:
    CVIEWERWINDOW();
    ~CVIEWERWINDOW() override;  // closes the window (WM_CLOSE with wParam 1)

    // Gives the object its store (not owned) and creates the window; false when another
    // viewer window exists or creation failed (the object then works without a window).
    bool CreateViewerWindow(CCONFIGFILE* config, int x, int y, int width, int height);

    // GLM_RequestSSTP after the text was read: 0 started, 1 malformed, 2 busy.
    int Request(const std::u16string* sender, const std::u16string* ghost, const std::u16string* script);
    bool Busy() const { return player_.Busy(); }
    void SetTop(int top);  // keeps the left edge; 240 x 80; repainted
    int Height() const;

    // Following a host window (GLM_CMD_FOLLOWWINDOW): the viewer belongs to that window (owned,
    // no longer topmost), stands beside it while it shows a script (FollowPlace) and is hidden
    // while parked. A null or unknown window goes back to the design's places. True when
    // following.
    bool Follow(HWND host);
    // GLM_CMD_FOLLOWTOP: the design's top (the handheld's screen pixels, -1 for WndMain.Top),
    // read against the followed window's client area; without one, as SetTop.
    void FollowTop(int designTop);
    HWND Host() const { return host_; }

    CCONFIGFILE* Config() const { return config_; }
    const OFFSCREEN& Offscreen() const { return offscreen_; }
    CSCRIPTPLAYER& Player() { return player_; }
    CGHOSTCATALOG& Catalog() { return catalog_; }

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    // IPlayerWindow
    void StartTimer(unsigned id, unsigned milliseconds) override;
    void StopTimer(unsigned id) override;
    void SlideIn() override;
    void Park() override;

    void Place(int x, int y);
    void MoveTo(int x);
    int DockedLeft(bool shown) const;
    void Release();
    // Beside the followed window (or where the user dragged it), shown when `show`.
    void PlaceByHost(bool show);
    // Moves the window itself (and keeps the place: nothing else moves it while following).
    void MoveOwnWindow(int x, int y, UINT flags);
    // Shown beside the host: the host's open dialogs and boxes are put on top again.
    void RestackWindowsAbove();
    // The user's drag: pressed, moved with the button held, released.
    void DragStart();
    void DragMove();
    void DragEnd();
    void Dropped();

    HWND host_ = nullptr;
    int designTop_ = 26;
    GPOINT placed_{};      // where the viewer put its window last
    bool moving_ = false;  // inside its own move
    bool dragging_ = false;
    bool dragMoved_ = false;
    POINT dragFrom_{};  // the cursor when the button went down
    POINT grab_{};      // the cursor's place in the window

    CCONFIGFILE* config_ = nullptr;
    OFFSCREEN offscreen_;
    CGHOSTCATALOG catalog_;
    CGDIPLAYERSURFACE surface_;
    CSCRIPTPLAYER player_;
};
