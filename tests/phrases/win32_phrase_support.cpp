/*
 * Creates a real parent window with an EDIT child and lets a test drive it through the calling
 * thread's message queue. A test sets the modifier state, pumps the queue through the shortcut
 * translation, then reads the recorded commands or a window's text. Window, queue and keyboard
 * state belong to one thread, so these calls must share it. The last two functions use the
 * screen's device context instead, to capture pixels and to look up glyphs.
 */
#include "tests/phrases/win32_phrase_support.h"

#include "client/app/phrases/win32/phrase_menus.h"
#include "tests/util/scratch_folder.h"
#include "tests/viewer/png_fixture.h"

namespace {
constexpr const wchar_t* kClassName = L"PhraseTestWindow";
}

CPHRASETESTWINDOW::CPHRASETESTWINDOW() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = &CPHRASETESTWINDOW::Proc;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    wc.lpszClassName = kClassName;
    // A second instance finds the class name taken, so this call fails and its window uses the
    // first registration.
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, kClassName, L"ドリフマ", WS_POPUP | WS_VISIBLE, 40, 40, 360, 240, nullptr, nullptr,
                              instance, this);
    edit_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL, 8, 8,
                            340, 200, window_, reinterpret_cast<HMENU>(2103), instance, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetForegroundWindow(window_);
}

CPHRASETESTWINDOW::~CPHRASETESTWINDOW() {
    if (window_) DestroyWindow(window_);
}

LRESULT CALLBACK CPHRASETESTWINDOW::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CPHRASETESTWINDOW*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Menu and accelerator commands have a zero lParam, while notifications from the EDIT carry
    // its handle and are left out. The high word is kept: accelerator 5 is recorded as 0x10005,
    // menu item 5 as 5.
    if (message == WM_COMMAND && self && lParam == 0) self->commands.push_back(wParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

void PumpWithPhraseKeys(HWND mainWindow) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A key taken as a shortcut must skip TranslateMessage, or it could also post a WM_CHAR
        // and type into the EDIT.
        if (TranslatePhraseKeys(mainWindow, message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void HoldModifiers(bool ctrl, bool shift, bool alt) {
    BYTE keys[256] = {};
    auto hold = [&](bool down, std::initializer_list<int> codes) {
        // The high bit, 0x80, marks a key as down. Keys not listed stay zero, so each call
        // replaces the whole state and three false arguments release everything.
        for (int code : codes) keys[code] = down ? 0x80 : 0;
    };
    hold(ctrl, {VK_CONTROL, VK_LCONTROL});
    hold(shift, {VK_SHIFT, VK_LSHIFT});
    hold(alt, {VK_MENU, VK_LMENU});
    SetKeyboardState(keys);
}

std::wstring TextOf(HWND window) {
    // One extra place for the terminator, which GetWindowTextW counts in its limit: for "abc" the
    // buffer holds 4, the call returns 3 and resize drops the rest.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

bool SaveScreenArea(const RECT& area, const std::wstring& path) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BOOL copied = BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    SelectObject(memory, old);
    PNGFIXTURE png;
    png.width = static_cast<std::uint32_t>(width);
    png.height = static_cast<std::uint32_t>(height);
    png.colourType = 2;  // RGB
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < width; ++x) {
            // 32-bit rows need no padding, so with a width of 10 the pixel at x = 3, y = 2 starts
            // at byte (20 + 3) * 4 = 92.
            const std::uint8_t* p = pixels + (static_cast<std::size_t>(y) * width + x) * 4;  // B G R x
            row.insert(row.end(), {p[2], p[1], p[0]});
        }
        png.rows.push_back(std::move(row));
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    std::string bytes = WritePng(png);
    PutFileBytes(std::u16string(path.begin(), path.end()), bytes);
    return copied && !bytes.empty();
}

bool MenuFontHasGlyphs(const std::wstring& text) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = CreateFontIndirectW(&metrics.lfMenuFont);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    std::vector<WORD> glyphs(text.size());
    // The flag stores 0xFFFF for a character the font lacks, instead of its default glyph.
    DWORD done =
        GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    if (done != text.size()) return false;
    for (WORD glyph : glyphs)
        if (glyph == 0xFFFF) return false;
    return true;
}
