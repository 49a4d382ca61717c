#include "viewer/win32/viewer_window.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/ui/chain_window.h"
#include "common/util/module_path.h"
#include "viewer/viewer_config.h"
#include "viewer/viewer_place.h"
#include "viewer/win32/surface_image.h"

namespace {

std::unique_ptr<ISurfaceImage> LoadForCatalog(const std::u16string& path) { return LoadSurfaceImage(path); }

int WorkAreaRight() {
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return GetSystemMetrics(SM_CXSCREEN);
    return work.right;
}

GRECT FromRect(const RECT& r) { return GRECT{r.left, r.top, r.right, r.bottom}; }

// The host window's frame, client area and the work area of its monitor, in screen pixels.
HOSTFRAME HostFrameOf(HWND host) {
    RECT frame{}, client{};
    GetWindowRect(host, &frame);
    GetClientRect(host, &client);
    MapWindowPoints(host, nullptr, reinterpret_cast<POINT*>(&client), 2);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(host, MONITOR_DEFAULTTONEAREST), &monitor)) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &monitor.rcWork, 0);
    }
    return HOSTFRAME{FromRect(frame), FromRect(client), FromRect(monitor.rcWork)};
}

// Where the user dragged the viewer beside its host, kept in the settings.
std::optional<GPOINT> DraggedPlace(CCONFIGFILE* config) {
    if (!config || !config->Has(kViewerFollowLeft.key) || !config->Has(kViewerFollowTop.key)) return std::nullopt;
    return GPOINT{ReadSetting(*config, kViewerFollowLeft), ReadSetting(*config, kViewerFollowTop)};
}

constexpr UINT kQuietMove = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;

// The cursor where the current message was made, not where it is now: input queued ahead of
// the messages must not shift the grab.
POINT MessageCursor() {
    const DWORD at = GetMessagePos();
    return POINT{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
}

}  // namespace

CVIEWERWINDOW::CVIEWERWINDOW()
    : catalog_(&LoadForCatalog), surface_(window_, offscreen_), player_(surface_, *this, catalog_) {}

CVIEWERWINDOW::~CVIEWERWINDOW() {
    if (window_) {
        SendMessageW(window_, WM_CLOSE, 1, 0);
        window_ = nullptr;
    }
}

bool CVIEWERWINDOW::CreateViewerWindow(CCONFIGFILE* config, int x, int y, int width, int height) {
    config_ = config;
    HWND existing = FindWindowW(kViewerClassName, kViewerFindTitle);
    if (existing) {
        SetForegroundWindow(existing);
        return false;
    }
    HINSTANCE instance = ProgramInstance();
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &CVIEWERWINDOW::WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kViewerClassName;
    RegisterClassW(&wc);  // already registered by an earlier viewer: fine
    // On the handheld a plain visible window has no caption; a desktop top-level window
    // gets one unless it is a pop-up, and the caption would eat into the 240 x 80 client area.
    // It is shown once made, without activation: created visible, some systems would make it
    // the foreground window and take the focus from the host.
    HWND window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kViewerClassName, L"", WS_POPUP,
                                  x, y, width, height, nullptr, nullptr, instance, this);
    if (window) ShowWindow(window, SW_SHOWNOACTIVATE);
    if (window) window_ = window;
    return window_ != nullptr;
}

int CVIEWERWINDOW::Request(const std::u16string* sender, const std::u16string* ghost, const std::u16string* script) {
    if (player_.Busy()) return 2;
    return player_.StartScript(sender, ghost, script, ReadPlayerSettings(*config_));
}

// Every move also puts the window above the others again, without taking the focus. It is
// made before the host's window is shown, and Wine without a window manager stacks windows by
// when they were last restacked, not by the topmost style: a move alone would leave it under
// the host's window. Leaving the topmost band and coming back is a change of order that every
// system carries out; the window ends topmost, as it was.
// Following a host, a move keeps the window's place in the stacking order (just above the
// host, which owns it): what the program opens later, menus and boxes, stays above it.
void CVIEWERWINDOW::Place(int x, int y) {
    if (host_) {
        MoveOwnWindow(x, y, kQuietMove);
        return;
    }
    SetWindowPos(window_, HWND_NOTOPMOST, x, y, kViewerWidth, kViewerHeight, SWP_NOACTIVATE);
    SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool CVIEWERWINDOW::Follow(HWND host) {
    if (!window_) return false;
    if (host) host = GetAncestor(host, GA_ROOT);
    if (host && (!IsWindow(host) || host == window_)) host = nullptr;
    if (host == host_) return host_ != nullptr;
    RECT now{};
    GetWindowRect(window_, &now);
    placed_ = GPOINT{now.left, now.top};
    host_ = host;
    if (host) {
        // A system menu changes nothing on the screen (a pop-up without a caption shows none),
        // but under X a pop-up without one is drawn override-redirect, above every window of
        // every program whatever its style: with it the window manager stacks it as the
        // host's own window (transient for it), under the dialogs the program opens later
        // and under other programs' windows in front.
        SetWindowLongW(window_, GWL_STYLE, GetWindowLongW(window_, GWL_STYLE) | WS_SYSMENU);
        // Out of the topmost band first (an owned window keeps its band), then owned by the
        // host and right above it: an owned window stays above its owner, and under the
        // program's menus, boxes and dialogs opened after it.
        SetWindowPos(window_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SetWindowLongPtrW(window_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(host));
        SetWindowPos(host, window_, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        PlaceByHost(player_.Busy());
        if (!player_.Busy()) ShowWindow(window_, SW_HIDE);
    } else {
        SetWindowLongPtrW(window_, GWLP_HWNDPARENT, 0);
        SetWindowLongW(window_, GWL_STYLE, GetWindowLongW(window_, GWL_STYLE) & ~WS_SYSMENU);
        ShowWindow(window_, SW_SHOWNOACTIVATE);
        RECT r{};
        GetWindowRect(window_, &r);
        Place(DockedLeft(player_.Busy()), r.top);
    }
    return host_ != nullptr;
}

void CVIEWERWINDOW::FollowTop(int designTop) {
    const int top = designTop == -1 && config_ ? ReadSetting(*config_, kViewerTop) : designTop;
    if (!host_) {
        SetTop(top);
        return;
    }
    designTop_ = top;
    if (IsWindowVisible(window_)) PlaceByHost(true);
}

void CVIEWERWINDOW::PlaceByHost(bool show) {
    if (!window_ || !host_) return;
    if (!IsWindow(host_)) {
        host_ = nullptr;
        return;
    }
    if (IsIconic(host_)) return;  // hidden with its owner; placed again when that comes back
    const GPOINT at = FollowPlace(HostFrameOf(host_), designTop_, DraggedPlace(config_), kViewerWidth, kViewerHeight);
    const bool appears = show && !IsWindowVisible(window_);
    MoveOwnWindow(at.x, at.y, kQuietMove | (show ? SWP_SHOWWINDOW : 0));
    if (appears) RestackWindowsAbove();
}

void CVIEWERWINDOW::MoveOwnWindow(int x, int y, UINT flags) {
    placed_ = GPOINT{x, y};
    moving_ = true;
    SetWindowPos(window_, nullptr, x, y, kViewerWidth, kViewerHeight, flags);
    moving_ = false;
}

// A window manager stacks a window that appears above the highest window of its owner's
// family, over a dialog or box of the program that is open: while the program is in front, its
// open dialogs and boxes (the host's owned windows) are put on top again, lowest first, so
// that they keep their order and stay above the viewer.
void CVIEWERWINDOW::RestackWindowsAbove() {
    const DWORD thread = GetCurrentThreadId();
    HWND front = GetForegroundWindow();
    if (!front || GetWindowThreadProcessId(front, nullptr) != thread) return;
    std::vector<HWND> owned;  // top first
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (w == window_ || w == host_ || !IsWindowVisible(w)) continue;
        if (GetWindowThreadProcessId(w, nullptr) != thread) continue;
        if (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) continue;  // menus stay where they are
        HWND owner = GetWindow(w, GW_OWNER);
        for (int depth = 0; owner && owner != host_ && depth < 16; ++depth) owner = GetWindow(owner, GW_OWNER);
        if (owner == host_) owned.push_back(w);
    }
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
        SetWindowPos(*it, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    }
}

void CVIEWERWINDOW::SetTop(int top) {
    if (!window_) return;
    RECT r{};
    GetWindowRect(window_, &r);
    Place(r.left, top);
}

int CVIEWERWINDOW::Height() const {
    if (!window_) return 0;
    RECT r{};
    GetWindowRect(window_, &r);
    return r.bottom - r.top;
}

void CVIEWERWINDOW::StartTimer(unsigned id, unsigned milliseconds) {
    if (window_) SetTimer(window_, id, milliseconds, nullptr);
}

void CVIEWERWINDOW::StopTimer(unsigned id) {
    if (window_) KillTimer(window_, id);
}

int CVIEWERWINDOW::DockedLeft(bool shown) const {
    const bool right = config_ && (ReadSetting(*config_, kViewerProperty) & kPropertyDockRight);
    if (!right) return shown ? 0 : kParkedLeft;
    return WorkAreaRight() - (shown ? kViewerWidth : kVisibleSliver);
}

void CVIEWERWINDOW::MoveTo(int x) {
    if (!window_) return;
    RECT r{};
    GetWindowRect(window_, &r);
    Place(x, r.top);
}

void CVIEWERWINDOW::SlideIn() {
    if (host_) {
        PlaceByHost(true);
        return;
    }
    MoveTo(DockedLeft(true));
}

void CVIEWERWINDOW::Park() {
    if (host_) {
        ShowWindow(window_, SW_HIDE);
        return;
    }
    MoveTo(DockedLeft(false));
}

// A drag moves the window with the cursor once it has gone further than the system's drag
// distance (so that a tap or a double tap never moves it); the drop keeps the place.
void CVIEWERWINDOW::DragStart() {
    dragFrom_ = MessageCursor();
    RECT r{};
    GetWindowRect(window_, &r);
    grab_ = POINT{dragFrom_.x - r.left, dragFrom_.y - r.top};
    dragging_ = true;
    dragMoved_ = false;
    SetCapture(window_);
}

void CVIEWERWINDOW::DragMove() {
    if (!dragging_ || GetCapture() != window_) return;
    const POINT at = MessageCursor();
    if (!dragMoved_ && std::abs(at.x - dragFrom_.x) < GetSystemMetrics(SM_CXDRAG) &&
        std::abs(at.y - dragFrom_.y) < GetSystemMetrics(SM_CYDRAG)) {
        return;
    }
    dragMoved_ = true;
    MoveOwnWindow(at.x - grab_.x, at.y - grab_.y, kQuietMove);
}

void CVIEWERWINDOW::DragEnd() {
    if (!dragging_) return;
    DragMove();
    const bool moved = dragMoved_;
    dragging_ = false;
    if (GetCapture() == window_) ReleaseCapture();
    if (moved) Dropped();
}

// Beside a host the place is kept relative to the host's client area, in our own keys, and
// written at once. On the design's places it goes into the design's keys, the top edge and the
// edge it docks at (the nearer one), in the store only: the design writes the viewer's file at
// GLM_Initialize and GLM_Terminate alone, and a host or the user may edit it meanwhile.
void CVIEWERWINDOW::Dropped() {
    RECT r{};
    GetWindowRect(window_, &r);
    if (!config_) return;
    if (host_ && IsWindow(host_)) {
        const GPOINT offset = DraggedOffset(HostFrameOf(host_), GPOINT{r.left, r.top});
        WriteSetting(*config_, kViewerFollowLeft, offset.x);
        WriteSetting(*config_, kViewerFollowTop, offset.y);
        PlaceByHost(true);
        config_->Save();  // kept at once: the next start uses it, also after a crash
    } else {
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        const int top = std::max<int>(work.top, std::min<int>(r.top, work.bottom - kViewerHeight));
        int property = ReadSetting(*config_, kViewerProperty) & ~kPropertyDockRight;
        if ((r.left + r.right) / 2 > (work.left + work.right) / 2) property |= kPropertyDockRight;
        WriteSetting(*config_, kViewerProperty, property);
        WriteSetting(*config_, kViewerTop, top);
        Place(DockedLeft(player_.Busy()), top);
    }
}

void CVIEWERWINDOW::Release() {
    DestroyOffscreen(offscreen_);
    player_.Reset();  // the script copy, both timers, state, position and next action time
    catalog_.ClearGhosts();
}

LRESULT CALLBACK CVIEWERWINDOW::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<CVIEWERWINDOW*>(ChainOwner(window, &CVIEWERWINDOW::WindowProc));
    switch (message) {
    case WM_CREATE: {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        self = static_cast<CVIEWERWINDOW*>(create->lpCreateParams);
        if (!self) break;
        self->SetHandle(window);
        ChainAttach(window, &CVIEWERWINDOW::WindowProc, self);
        self->catalog_.ScanGhosts(GetModulePath(u"ghosts\\"));
        const int top = self->config_ ? ReadSetting(*self->config_, kViewerTop) : kViewerTop.fallback;
        MoveWindow(window, self->DockedLeft(false), top, kViewerWidth, kViewerHeight, TRUE);
        break;
    }
    case WM_SIZE:
        if (self && !self->offscreen_.dc && LOWORD(lParam) != 0 && HIWORD(lParam) != 0) {
            if (CreateOffscreen(LOWORD(lParam), HIWORD(lParam), self->offscreen_)) {
                DrawViewerFrame(self->offscreen_.dc, LOWORD(lParam), HIWORD(lParam));
            }
        }
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (self && self->offscreen_.dc) {
            const RECT& r = ps.rcPaint;
            BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, self->offscreen_.dc, r.left, r.top, SRCCOPY);
        }
        EndPaint(window, &ps);
        return 0;
    }
    case WM_TIMER:
        if (self && wParam != 0) {
            if (wParam == self->player_.StepTimer()) {
                self->player_.StepScript();
            } else if (wParam == self->player_.HideTimer() && !self->dragging_) {
                self->player_.CheckHide();  // never parked from under the user's cursor
            }
        }
        break;
    case WM_WINDOWPOSCHANGING: {
        // Following a host, the viewer alone decides where it stands. A window manager moves
        // a window it maps to where it thinks fit, and Wine reports the frame's corner for a
        // moment after each map, which would leave the viewer at the screen's corner.
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        if (self && self->host_ && !self->moving_ && !(pos->flags & SWP_NOMOVE)) {
            pos->x = self->placed_.x;
            pos->y = self->placed_.y;
        }
        break;
    }
    case WM_LBUTTONDBLCLK:
        if (self) self->player_.SkipScript();
        break;
    case WM_LBUTTONDOWN:
        if (self) self->DragStart();
        break;
    case WM_MOUSEMOVE:
        if (self) self->DragMove();
        break;
    case WM_LBUTTONUP:
        if (self) self->DragEnd();
        break;
    case WM_CAPTURECHANGED:
        if (self) self->dragging_ = false;
        break;
    case WM_MOUSEACTIVATE:
        // A tap never takes the focus from the host's window, on systems that activate a
        // clicked window despite WS_EX_NOACTIVATE as well.
        return MA_NOACTIVATE;
    case WM_DESTROY:
        if (self) {
            self->Release();
            ChainDetach(window, &CVIEWERWINDOW::WindowProc, self);
            self->window_ = nullptr;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
