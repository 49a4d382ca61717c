#include "viewer/win32/viewer_window.h"

#include "common/ui/chain_window.h"
#include "common/util/module_path.h"
#include "viewer/viewer_config.h"
#include "viewer/win32/surface_image.h"

namespace {

std::unique_ptr<ISURFACEIMAGE> LoadForCatalog(const std::u16string& path) { return LoadSurfaceImage(path); }

int WorkAreaRight() {
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return GetSystemMetrics(SM_CXSCREEN);
    return work.right;
}

}  // namespace

CVIEWERWINDOW::CVIEWERWINDOW() : catalog_(&LoadForCatalog), surface_(window_, offscreen_), player_(surface_, *this, catalog_) {}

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
    HWND window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kViewerClassName, L"",
                                  WS_POPUP, x, y, width, height, nullptr, nullptr, instance, this);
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
void CVIEWERWINDOW::Place(int x, int y) {
    SetWindowPos(window_, HWND_NOTOPMOST, x, y, kViewerWidth, kViewerHeight, SWP_NOACTIVATE);
    SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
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
    const bool right = config_ && (config_->GetInt("WndMain.Property", 0) & kPropertyDockRight);
    if (!right) return shown ? 0 : kParkedLeft;
    return WorkAreaRight() - (shown ? kViewerWidth : kVisibleSliver);
}

void CVIEWERWINDOW::MoveTo(int x) {
    if (!window_) return;
    RECT r{};
    GetWindowRect(window_, &r);
    Place(x, r.top);
}

void CVIEWERWINDOW::SlideIn() { MoveTo(DockedLeft(true)); }
void CVIEWERWINDOW::Park() { MoveTo(DockedLeft(false)); }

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
        const int top = self->config_ ? self->config_->GetInt("WndMain.Top", kDefaultTop) : kDefaultTop;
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
            } else if (wParam == self->player_.HideTimer()) {
                self->player_.CheckHide();
            }
        }
        break;
    case WM_LBUTTONDBLCLK:
        if (self) self->player_.SkipScript();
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
