// Our stand-ins for the handheld shell's services on the desktop.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/pocketpc/device_screen.h"
#include "common/pocketpc/proc_address.h"

namespace {

TEST(GetProcAddressW, FindsExportsByWideName) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(GetProcAddressW(kernel, L"GetTickCount"), GetProcAddress(kernel, "GetTickCount"));
    // Rules out that the comparison above passed on two null results.
    EXPECT_NE(GetProcAddressW(kernel, L"GetTickCount"), nullptr);
    EXPECT_EQ(GetProcAddressW(kernel, L"NoSuchExport"), nullptr);
    // The first letter is the full-width U+FF27, so a conversion that replaced it with a plain G
    // would find GetTickCount and fail here.
    EXPECT_EQ(GetProcAddressW(kernel, L"ＧetTickCount"), nullptr);  // not ASCII: no such export
    EXPECT_EQ(GetProcAddressW(nullptr, L"GetTickCount"), nullptr);
    EXPECT_EQ(GetProcAddressW(kernel, nullptr), nullptr);
}

// Whatever frame and caption a style gives, the client area is the device's 240 x 294 and the
// window stays where it was.
TEST(DeviceScreen, TopLevelWindowsGetTheDevicesClientAreaOnALargerDesktop) {
    // The test is about a desktop wider than the device, so a narrower one stops it here.
    ASSERT_GT(GetSystemMetrics(SM_CXSCREEN), kDeviceScreenWidth);
    const DWORD styles[] = {WS_OVERLAPPED | WS_SYSMENU, WS_OVERLAPPEDWINDOW, WS_POPUP | WS_BORDER, WS_POPUP,
                            WS_POPUP | WS_THICKFRAME | WS_CAPTION};
    for (DWORD style : styles) {
        // The outer size starts far from the target, and STATIC is a system class that needs no
        // registration.
        HWND window = CreateWindowExW(0, L"STATIC", L"", style | WS_VISIBLE, 10, 20, 600, 500, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        FitToDeviceScreen(window);
        RECT client{}, frame{};
        GetClientRect(window, &client);
        GetWindowRect(window, &frame);
        // A client rectangle starts at 0, 0, so right and bottom are its width and height.
        EXPECT_EQ(client.right, 240) << std::hex << style;
        EXPECT_EQ(client.bottom, 294) << std::hex << style;
        EXPECT_EQ(frame.left, 10) << std::hex << style;
        EXPECT_EQ(frame.top, 20) << std::hex << style;
        DestroyWindow(window);
    }
}

// A rectangle partly on the screen stays as it is, even with 10 pixels showing; one wholly outside
// moves just far enough on each axis to be whole again, keeping its size of 246 x 319. On a 1024 x
// 768 screen the third case goes from (1524, 1268) to (778, 449), while the fourth moves right by
// 3000 and keeps its top at 100.
TEST(DeviceScreen, AWindowOffEveryMonitorComesBackWhole) {
    const LONG w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    struct Case {
        RECT wanted;
        RECT placed;
    } cases[] = {
        {{100, 50, 346, 369}, {100, 50, 346, 369}},                // on the screen: unchanged
        {{w - 10, 50, w + 236, 369}, {w - 10, 50, w + 236, 369}},  // partly on it: unchanged
        {{w + 500, h + 500, w + 746, h + 819}, {w - 246, h - 319, w, h}},
        {{-3000, 100, -2754, 419}, {0, 100, 246, 419}},
        {{100, -2000, 346, -1681}, {100, 0, 346, 319}},
    };
    for (const Case& c : cases) {
        RECT r = KeepOnScreen(c.wanted);
        EXPECT_EQ(r.left, c.placed.left) << c.wanted.left << "," << c.wanted.top;
        EXPECT_EQ(r.top, c.placed.top) << c.wanted.left << "," << c.wanted.top;
        EXPECT_EQ(r.right, c.placed.right) << c.wanted.left << "," << c.wanted.top;
        EXPECT_EQ(r.bottom, c.placed.bottom) << c.wanted.left << "," << c.wanted.top;
    }
}

}  // namespace
