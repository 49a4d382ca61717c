/*
 * Drives windows from a test on the thread that owns them: it queues real mouse and keyboard
 * input, then dispatches messages so that the windows react to it. Waiting goes through PumpUntil,
 * which keeps timers and painting alive. Steps that must happen inside a modal loop are parked in
 * a map under their timer's id and run when that loop dispatches the timer. Both screenshot
 * functions end in SaveDcPng, which copies from a device context into memory and encodes the
 * pixels as PNG.
 */
#include "tests/support/gui_support.h"

#include <commctrl.h>
#include <png.h>

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "tests/util/scratch_folder.h"
#include "tests/viewer/png_fixture.h"

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction keeps the elapsed time right even when the tick count wraps round
        // to zero.
        if (GetTickCount() - start > timeoutMs) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Sleeps until input arrives, but 2 ms at most, so a condition that changes without a
        // message is still noticed soon and the loop doesn't spin.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
    }
    return true;
}

void PumpFor(DWORD ms) {
    const DWORD start = GetTickCount();
    // The condition itself ends the wait; the extra second only keeps the time limit from coming
    // first.
    PumpUntil([&] { return GetTickCount() - start >= ms; }, ms + 1000);
}

void MouseMoveTo(POINT screen) {
    SetCursorPos(screen.x, screen.y);
    INPUT in{};
    in.type = INPUT_MOUSE;
    // Absolute moves use a scale of 0 to 65535 across the primary screen. On a screen 1920 wide, x
    // = 1919 gives 65535 and x = 960 gives 32784.
    in.mi.dx = screen.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    in.mi.dy = screen.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
}

void MouseButton(bool right, bool down) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    // No position is sent, so the button acts wherever the pointer is; move it first.
    in.mi.dwFlags = right ? (down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP)
                          : (down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP);
    SendInput(1, &in, sizeof in);
}

void ClickAt(POINT screen, bool right) {
    MouseMoveTo(screen);
    // Lets the window under the pointer handle the move before the press arrives.
    PumpFor(30);
    // Both in one go: a control that tracks the press in a loop of its own (a list view's drag
    // detection) must find the release queued.
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    SendInput(2, in, sizeof(INPUT));
}

void PressKey(WORD key, bool ctrl, bool shift, bool alt) {
    std::vector<INPUT> keys;
    auto add = [&](WORD vk, bool up) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        keys.push_back(in);
    };
    // Modifiers go down before the key and come up after it in reverse order. Ctrl+Shift+S becomes
    // Ctrl, Shift, S down, then S, Shift, Ctrl up. Sent as one batch, so no other input can fall
    // in between.
    if (ctrl) add(VK_CONTROL, false);
    if (shift) add(VK_SHIFT, false);
    if (alt) add(VK_MENU, false);
    add(key, false);
    add(key, true);
    if (alt) add(VK_MENU, true);
    if (shift) add(VK_SHIFT, true);
    if (ctrl) add(VK_CONTROL, true);
    SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
}

POINT CentreOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

POINT ButtonCentre(HWND toolbar, int index) {
    RECT r{};
    SendMessageW(toolbar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // The toolbar reports the button's rectangle in its own client coordinates, while the mouse
    // functions take screen ones.
    ClientToScreen(toolbar, &p);
    return p;
}

HWND OpenPopupMenuWindow() {
    HWND menu = FindWindowW(L"#32768", nullptr);
    return menu && IsWindowVisible(menu) ? menu : nullptr;
}

namespace {
// Steps waiting for their timer, by timer id. There is no lock: a timer fires on the thread that
// set it, so use these functions from one thread.
std::map<UINT_PTR, std::function<void()>>& Delayed() {
    static std::map<UINT_PTR, std::function<void()>> steps;
    return steps;
}
void CALLBACK RunDelayed(HWND, UINT, UINT_PTR id, DWORD) {
    // A Windows timer repeats until it is killed, and the step must run once.
    KillTimer(nullptr, id);
    auto it = Delayed().find(id);
    if (it == Delayed().end()) return;
    // Taken out of the map before it runs, because the step may call AfterDelay itself or enter a
    // modal loop that fires other timers, and both change the map.
    auto step = std::move(it->second);
    Delayed().erase(it);
    step();
}
}  // namespace

void AfterDelay(DWORD ms, std::function<void()> step) {
    // With no window the system picks the id. The timer can't fire before the step is stored,
    // since it is delivered only when this thread dispatches messages.
    UINT_PTR id = SetTimer(nullptr, 0, ms, &RunDelayed);
    Delayed()[id] = std::move(step);
}

void WhenPopupOpens(std::function<void()> step, DWORD withinMs) {
    // Each look is a new timer with 50 ms less to go: the default 3000 gives at most 60 looks. The
    // test for 50 or less also keeps the unsigned subtraction from wrapping.
    AfterDelay(50, [step = std::move(step), withinMs]() mutable {
        if (OpenPopupMenuWindow() || withinMs <= 50) {
            step();
            return;
        }
        WhenPopupOpens(std::move(step), withinMs - 50);
    });
}

std::wstring ScreenshotFolder() {
    std::wstring folder = DM_SCREENSHOT_DIR;
    std::filesystem::create_directories(std::filesystem::path(folder));
    return folder + L"\\";
}

namespace {

// Copies `width` x `height` pixels of `source` from (x, y), stretched `scale` times, to a PNG.
bool SaveDcPng(HDC source, int x, int y, int width, int height, int scale, const std::wstring& path) {
    const int outWidth = width * scale, outHeight = height * scale;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = outWidth;
    info.bmiHeader.biHeight = -outHeight;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(source);
    // A DIB section lets GDI draw into memory that can be read directly through bits.
    HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = bitmap && bits;
    if (ok) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = StretchBlt(memory, 0, 0, outWidth, outHeight, source, x, y, width, height, SRCCOPY) != FALSE;
        // GDI may batch its drawing; without the flush the pixels could be read before the copy
        // has reached them.
        GdiFlush();
        SelectObject(memory, old);
    }
    if (ok) {
        PNGFIXTURE png;
        png.width = static_cast<std::uint32_t>(outWidth);
        png.height = static_cast<std::uint32_t>(outHeight);
        png.colourType = PNG_COLOR_TYPE_RGB;
        const auto* pixels = static_cast<const std::uint8_t*>(bits);
        for (int row_y = 0; row_y < outHeight; ++row_y) {
            std::vector<std::uint8_t> row;
            row.reserve(static_cast<size_t>(outWidth) * 3);
            for (int row_x = 0; row_x < outWidth; ++row_x) {
                // Rows of 32-bit pixels have no padding, so the offset is plain arithmetic: at
                // width 100, row 2, column 5 it is (200 + 5) * 4 = 820.
                const std::uint8_t* p = pixels + (static_cast<size_t>(row_y) * outWidth + row_x) * 4;
                // The bitmap stores blue, green, red and an unused byte; PNG wants red first.
                row.push_back(p[2]);
                row.push_back(p[1]);
                row.push_back(p[0]);
            }
            png.rows.push_back(std::move(row));
        }
        std::string bytes = WritePng(png);
        std::u16string p(path.begin(), path.end());
        PutFileBytes(p, bytes);
        ok = !bytes.empty();
    }
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(memory);
    return ok;
}

}  // namespace

bool SaveScreenPng(const std::wstring& path, RECT area) {
    if (area.right <= area.left || area.bottom <= area.top) {
        area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    HDC screen = GetDC(nullptr);
    bool ok = SaveDcPng(screen, area.left, area.top, area.right - area.left, area.bottom - area.top, 1, path);
    ReleaseDC(nullptr, screen);
    return ok;
}

bool SaveBitmapPng(HBITMAP bitmap, int scale, const std::wstring& path) {
    BITMAP info{};
    if (!bitmap || !GetObjectW(bitmap, sizeof info, &info)) return false;
    HDC screen = GetDC(nullptr);
    // A bitmap can be read only through a memory DC and be selected into one DC at a time, so the
    // caller must not have it selected elsewhere.
    HDC source = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(source, bitmap);
    bool ok = SaveDcPng(source, 0, 0, info.bmWidth, info.bmHeight, scale, path);
    // Deselected before the DC goes; the bitmap still belongs to the caller.
    SelectObject(source, old);
    DeleteDC(source);
    ReleaseDC(nullptr, screen);
    return ok;
}
