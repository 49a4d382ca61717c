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
    EXPECT_NE(GetProcAddressW(kernel, L"GetTickCount"), nullptr);
    EXPECT_EQ(GetProcAddressW(kernel, L"NoSuchExport"), nullptr);
    EXPECT_EQ(GetProcAddressW(kernel, L"ＧetTickCount"), nullptr);  // not ASCII: no such export
    EXPECT_EQ(GetProcAddressW(nullptr, L"GetTickCount"), nullptr);
    EXPECT_EQ(GetProcAddressW(kernel, nullptr), nullptr);
}

TEST(DeviceScreen, TopLevelWindowsGetTheDevicesSizeOnALargerDesktop) {
    ASSERT_GT(GetSystemMetrics(SM_CXSCREEN), kDeviceScreenWidth);
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED | WS_VISIBLE, 10, 10, 600, 500, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    FitToDeviceScreen(window);
    RECT r{};
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right - r.left, 240);
    EXPECT_EQ(r.bottom - r.top, 320);
    DestroyWindow(window);
}

}  // namespace
