// The faces chosen from those installed, message boxes in the chosen face, and what Wine's own
// dialogs and boxes draw with in the tests' prefix.
#include <windows.h>
// The prompt's operation is called MessageBox; keep the macro of that name away from it.
#undef MessageBox

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ui/box_font.h"
#include "common/ui/font_cache.h"
#include "common/ui/font_faces.h"
#include "common/util/user_prompt.h"
#include "common/util/win32/message_box_hook.h"
#include "tests/support/font_check.h"
#include "tests/support/gui_support.h"

namespace {

TEST(FaceChoice, TheDesignedFaceWhenThereOtherwiseTheFirstOfTheList) {
    const std::vector<std::wstring> windowsJapanese = {L"ＭＳ Ｐゴシック", L"ＭＳ ゴシック", L"MS UI Gothic",
                                                       L"メイリオ"};
    const std::vector<std::wstring> windowsEnglish = {L"MS PGothic", L"MS Gothic", L"MS UI Gothic", L"Meiryo"};
    const std::vector<std::wstring> plainWine = {L"Droid Sans Fallback", L"IPAGothic", L"IPAMincho", L"IPAPGothic"};
    const std::vector<std::wstring> plainWineJa = {L"Droid Sans Fallback", L"IPA Pゴシック", L"IPAゴシック"};
    const std::vector<std::wstring> droidOnly = {L"Droid Sans Fallback"};
    const std::vector<std::wstring> droidAndVl = {L"Droid Sans Fallback", L"VL Gothic", L"VL PGothic"};
    const std::vector<std::wstring> notoOnly = {L"Droid Sans Fallback", L"Noto Sans CJK JP", L"Noto Sans Mono CJK JP"};
    const std::vector<std::wstring> none = {};
    struct Case {
        const std::vector<std::wstring>* installed;
        const wchar_t* requested;
        BYTE pitch;
        const wchar_t* chosen;
    } cases[] = {
        {&windowsJapanese, L"ＭＳ Ｐゴシック", 0, L"ＭＳ Ｐゴシック"},
        {&windowsJapanese, L"ＭＳ ゴシック", FIXED_PITCH, L"ＭＳ ゴシック"},
        {&windowsJapanese, L"MS UI Gothic", 0, L"MS UI Gothic"},
        {&windowsEnglish, L"ＭＳ Ｐゴシック", 0, L"MS PGothic"},  // Windows lists the names of its locale
        {&windowsEnglish, L"ＭＳ ゴシック", FIXED_PITCH, L"MS Gothic"},
        {&windowsEnglish, L"ms ui gothic", 0, L"ms ui gothic"},  // names compare without case
        {&plainWine, L"ＭＳ Ｐゴシック", 0, L"IPAPGothic"},
        {&plainWine, L"ＭＳ ゴシック", FIXED_PITCH, L"IPAGothic"},
        {&plainWine, L"ＭＳ ゴシック", 0, L"IPAGothic"},  // the send box asks without a pitch
        {&plainWine, L"MS Gothic", DEFAULT_PITCH, L"IPAGothic"},
        {&plainWine, L"MS UI Gothic", DEFAULT_PITCH, L"IPAPGothic"},
        {&plainWine, L"IPAMincho", 0, L"IPAMincho"},     // a configured face that is there
        {&plainWine, L"Courier New", 0, L"IPAPGothic"},  // a face without Japanese
        {&plainWineJa, L"ＭＳ Ｐゴシック", 0, L"IPA Pゴシック"},
        {&plainWineJa, L"ＭＳ ゴシック", FIXED_PITCH, L"IPAゴシック"},
        {&droidAndVl, L"ＭＳ Ｐゴシック", 0, L"VL PGothic"},  // the fallback face comes last
        {&droidAndVl, L"ＭＳ ゴシック", FIXED_PITCH, L"VL Gothic"},
        {&notoOnly, L"ＭＳ Ｐゴシック", 0, L"Noto Sans CJK JP"},
        {&notoOnly, L"ＭＳ ゴシック", FIXED_PITCH, L"Noto Sans Mono CJK JP"},
        {&droidOnly, L"ＭＳ Ｐゴシック", 0, L"Droid Sans Fallback"},
        {&droidOnly, L"ＭＳ ゴシック", FIXED_PITCH, L"Droid Sans Fallback"},
        {&none, L"ＭＳ Ｐゴシック", 0, L"ＭＳ Ｐゴシック"},  // nothing better: left to the mapper
    };
    for (const Case& c : cases) {
        const CFACECHOICE choice(*c.installed);
        EXPECT_EQ(Utf8(choice.Face(c.requested, c.pitch)), Utf8(c.chosen))
            << Utf8(c.requested) << " with pitch " << int(c.pitch) << " among " << c.installed->size() << " faces";
    }
    EXPECT_TRUE(CFACECHOICE(droidOnly).HasJapaneseFace());
    EXPECT_FALSE(CFACECHOICE(none).HasJapaneseFace());
}

TEST(FaceChoice, TheInstalledFacesAreJapaneseAndHorizontal) {
    const std::vector<std::wstring> faces = InstalledJapaneseFaces();
    ASSERT_FALSE(faces.empty()) << "the tests' prefix has the IPA fonts";
    for (const std::wstring& face : faces) EXPECT_NE(face[0], L'@') << Utf8(face);
    // The prefix maps the designed face to an IPA face; the platform lists it under its own name.
    EXPECT_TRUE(InstalledFaceChoice().Installed(L"ＭＳ Ｐゴシック"));
    EXPECT_EQ(Utf8(InstalledFaceChoice().Face(L"ＭＳ Ｐゴシック", 0)), Utf8(L"ＭＳ Ｐゴシック"));
}

// A cell drawn in black on white into a small bitmap, as a string of '0' and '1'.
std::string Ink(HDC dc, wchar_t c) {
    RECT all{0, 0, 48, 48};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    TextOutW(dc, 8, 8, &c, 1);
    std::string bits;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) bits += GetPixel(dc, x, y) == RGB(255, 255, 255) ? '0' : '1';
    return bits;
}

// The characters of `sample` that the font (with the fonts linked to it) draws as nothing or
// as the box of a missing glyph: what a screenshot of them would show.
std::wstring DrawnAsNothingOrBox(const LOGFONTW& logFont, const std::wstring& sample) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 48, -48, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HFONT font = CreateFontIndirectW(&logFont);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    const std::string missing = Ink(dc, 0x0378);  // unassigned: every face's missing glyph
    std::wstring bad;
    for (wchar_t c : sample) {
        const std::string ink = Ink(dc, c);
        if (ink == missing || ink.find('1') == std::string::npos) bad += c;
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return bad;
}

std::wstring PrintableAscii() {
    std::wstring text;
    for (wchar_t c = 0x21; c < 0x7F; ++c) text += c;
    return text;
}

// Wine's own boxes, menus and dialogs ("Drifmar_cfg.txt" in a Save dialog) draw with these
// faces: every printable ASCII character and the program's Japanese must come out.
TEST(SystemFonts, WinesOwnFacesDrawEveryAsciiCharacterAndJapanese) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    LOGFONTW shellDialog{};
    shellDialog.lfHeight = -11;  // a dialog template's 8 points
    wcscpy(shellDialog.lfFaceName, L"MS Shell Dlg");
    LOGFONTW tahoma = shellDialog;
    wcscpy(tahoma.lfFaceName, L"Tahoma");
    const std::wstring sample = PrintableAscii() + L"ﾒﾆｭｰ保存場所キャンセル雑談送信";
    struct Case {
        const char* what;
        LOGFONTW font;
    } cases[] = {{"message font", metrics.lfMessageFont},
                 {"menu font", metrics.lfMenuFont},
                 {"MS Shell Dlg", shellDialog},
                 {"Tahoma", tahoma}};
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(DrawnAsNothingOrBox(c.font, sample)), "") << c.what << " (" << Utf8(c.font.lfFaceName) << ")";
    }
}

// A box's text, buttons and size after the dresser ran, read inside the box's modal loop.
struct OpenBox {
    HFONT textFont = nullptr, buttonFont = nullptr;
    bool textFits = false;
    bool found = false;
};

OpenBox ReadBoxAndClose(const std::wstring& screenshot) {
    OpenBox seen;
    HWND box = nullptr;
    PumpUntil([&] { return (box = FindWindowW(L"#32770", L"ドリフマ")) != nullptr && IsWindowVisible(box); }, 5000);
    if (!box) return seen;
    seen.found = true;
    PumpFor(200);
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t kind[32] = {}, text[512] = {};
        GetClassNameW(child, kind, 32);
        GetWindowTextW(child, text, 512);
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
        if (!wcscmp(kind, L"Button")) seen.buttonFont = font;
        if (!wcscmp(kind, L"Static") && text[0]) {
            seen.textFont = font;
            RECT have{};
            GetClientRect(child, &have);
            RECT need{0, 0, have.right, 0};
            HDC dc = GetDC(child);
            HGDIOBJ old = SelectObject(dc, font);
            DrawTextW(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
            SelectObject(dc, old);
            ReleaseDC(child, dc);
            seen.textFits = need.right <= have.right && need.bottom <= have.bottom;
        }
    }
    RECT area{};
    GetWindowRect(box, &area);
    SaveScreenPng(ScreenshotFolder() + screenshot, area);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return seen;
}

TEST(MessageBoxFont, TheBoxDrawsInTheChosenFaceWithRoomForItsText) {
    const std::u16string text =
        u"Drifmar_cfg.txt を保存できませんでした。\r\nﾒﾆｭｰ 0123456789/ (C) "
        u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~ ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz";
    OpenBox seen;
    UseChosenFaceInMessageBoxes();
    AfterDelay(50, [&] { seen = ReadBoxAndClose(L"message_box_font.png"); });
    dm::Prompt().MessageBox(nullptr, text, u"ドリフマ", dm::kMbOk | dm::kMbIconWarning);
    dm::platform::SetMessageBoxDresser(nullptr);
    ASSERT_TRUE(seen.found) << "the box never opened";
    HFONT chosen = GetCachedFont(kBoxFontPoints, 0, 0, kBoxFace);
    EXPECT_EQ(seen.textFont, chosen);
    EXPECT_EQ(seen.buttonFont, chosen);
    EXPECT_TRUE(seen.textFits) << "the text needs more room than the box gave it";
    LOGFONTW lf{};
    GetObjectW(chosen, sizeof lf, &lf);
    EXPECT_EQ(Utf8(DrawnAsNothingOrBox(lf, PrintableAscii() + L"ﾒﾆｭｰ保存雑談")), "") << Utf8(lf.lfFaceName);
}

}  // namespace
