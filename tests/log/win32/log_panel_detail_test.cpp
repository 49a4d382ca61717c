// The detail pane under Wine with a very long script: the panel wraps it itself, so the edit
// control has no line to wrap again, and a copy of the pane gives the script's own text.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "client/log/log_entry.h"
#include "tests/log/win32/panel_fixture.h"
#include "tests/support/gui_support.h"

namespace {

std::wstring ClipboardText(HWND owner) {
    std::wstring text;
    if (!OpenClipboard(owner)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = p;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

TEST_F(LogPanelTest, ALongScriptFillsTheDetailPaneInLinesThatFitAndCopiesWhole) {
    std::u16string script = u"\\h\\s[0]";
    while (script.size() < 100000) script += u"とても長いボトルです。Long bottle \U0001F600 \\n\\w9";
    script += u"\\e";
    Live(u"雑談", script.c_str());
    ASSERT_EQ(panel->List().RowCount(), 1);
    ClickAt(RowPoint(0));
    HWND pane = panel->Detail().Handle();
    ASSERT_TRUE(PumpUntil([&] { return GetWindowTextLengthW(pane) > 0 && !panel->DetailFilling(); }, 20000))
        << "the detail pane never took the whole script";

    // Every line ends where the panel put a break: the control wrapped none of them again.
    const std::wstring shown = panel->Detail().Text();
    int breaks = 0;
    for (std::size_t at = shown.find(L"\r\n"); at != std::wstring::npos; at = shown.find(L"\r\n", at + 2)) ++breaks;
    EXPECT_GT(breaks, 1000);
    EXPECT_EQ(SendMessageW(pane, EM_GETLINECOUNT, 0, 0), breaks + 1);

    // The user's copy of the whole pane is the script as it came.
    SetFocus(pane);
    SendMessageW(pane, EM_SETSEL, 0, -1);
    if (OpenClipboard(window->Handle())) {
        EmptyClipboard();
        CloseClipboard();
    }
    PressKey('C', true);
    ASSERT_TRUE(PumpUntil([&] { return !ClipboardText(window->Handle()).empty(); }, 2000)) << "nothing was copied";
    const std::wstring copied = ClipboardText(window->Handle());
    DWORD selStart = 0, selEnd = 0;
    SendMessageW(pane, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
    EXPECT_EQ(copied.size(), script.size()) << selStart << "-" << selEnd << " of " << shown.size();
    EXPECT_TRUE(copied == std::wstring(script.begin(), script.end()))
        << "the first difference at "
        << std::mismatch(copied.begin(), copied.end(), script.begin(), script.end()).first - copied.begin();
    // A part across a break.
    const std::size_t at = shown.find(L"\r\n");
    SendMessageW(pane, EM_SETSEL, at - 2, at + 4);
    SendMessageW(pane, WM_COPY, 0, 0);
    EXPECT_TRUE(ClipboardText(window->Handle()) == std::wstring(script.begin() + (at - 2), script.begin() + (at + 2)));
}

}  // namespace
