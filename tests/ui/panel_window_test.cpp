// Panels: created with a procedure they get WM_CREATE with the create parameter, and the
// class procedure passes WM_COMMAND and WM_NOTIFY from their children on to the parent.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "common/ui/chain_window.h"
#include "common/ui/window.h"

namespace {

struct Seen {
    UINT message;
    WPARAM wParam;
};
// Filled by the parent's procedure in order of arrival, so the index of an entry tells which
// message came first.
std::vector<Seen> g_parentSaw;
WPARAM g_createParam = 0;
int g_panelOwner = 0;

LRESULT CALLBACK ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_COMMAND || m == WM_NOTIFY) g_parentSaw.push_back({m, wp});
    return DefWindowProcW(w, m, wp, lp);
}

LRESULT CALLBACK PanelProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_CREATE) {
        // The create parameter is read from wParam, which Windows leaves unused in its own
        // WM_CREATE; 0x1234 given to Create must turn up here.
        g_createParam = wp;
        ChainAttach(w, &PanelProc, &g_panelOwner);
        return 0;
    }
    // Detaching names the same procedure and owner as the attach did, and the message still goes
    // on to the class procedure.
    if (m == WM_DESTROY) ChainDetach(w, &PanelProc, &g_panelOwner);
    return CPANELWINDOW::ClassProc(w, m, wp, lp);
}

TEST(PanelWindow, ForwardsCommandsAndNotificationsToParent) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &ParentProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PanelParentClass";
    RegisterClassW(&wc);
    CWINDOW parent;
    ASSERT_EQ(parent.SetHandle(CreateWindowExW(0, L"PanelParentClass", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 240, 320,
                                               nullptr, nullptr, wc.hInstance, nullptr)),
              0);
    // A null handle is refused with -1 and the earlier one stays, since the panel and the text
    // check below still need the parent's window.
    EXPECT_EQ(parent.SetHandle(nullptr), -1);

    CPANELWINDOW panel;
    HWND handle = panel.Create(&parent, 2003, &PanelProc, 0x1234);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(g_createParam, 0x1234u);
    EXPECT_EQ(GetDlgCtrlID(handle), 2003);
    EXPECT_EQ(ChainOwner(handle, &PanelProc), &g_panelOwner);
    wchar_t cls[64] = {};
    GetClassNameW(handle, cls, 64);
    EXPECT_STREQ(cls, L"PanelWindowClass");

    HWND button = CreateWindowExW(0, L"BUTTON", L"ok", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20, handle,
                                  reinterpret_cast<HMENU>(2102), wc.hInstance, nullptr);
    ASSERT_NE(button, nullptr);
    // Messages recorded while the windows were being created must not count towards the two
    // expected below.
    g_parentSaw.clear();
    // BM_CLICK makes the button send WM_COMMAND to the panel, its direct parent. All of this is
    // sent, not posted, so the parent has recorded it when the call returns and no message loop is
    // needed.
    SendMessageW(button, BM_CLICK, 0, 0);
    NMHDR note{handle, 2003, static_cast<UINT>(-12)};
    SendMessageW(handle, WM_NOTIFY, 2003, reinterpret_cast<LPARAM>(&note));
    ASSERT_EQ(g_parentSaw.size(), 2u);
    EXPECT_EQ(g_parentSaw[0].message, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(LOWORD(g_parentSaw[0].wParam), 2102);
    EXPECT_EQ(g_parentSaw[1].message, static_cast<UINT>(WM_NOTIFY));

    SetWindowTextW(parent.Handle(), L"ドリフマ");
    EXPECT_STREQ(parent.GetText(), L"ドリフマ");

    // The panel goes before its parent, so the checks show the work of Close itself; the local
    // copy of the handle is needed because the panel's own is cleared.
    panel.Close();
    EXPECT_EQ(panel.Handle(), nullptr);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(ChainOwner(handle, &PanelProc), nullptr);
    DestroyWindow(parent.Handle());
}

}  // namespace
