/*
 * Hands an address to the shell's open verb, or to the installed opener when there is one.
 */
#include "common/controls/shell_open.h"

#include <windows.h>
#include <shellapi.h>

namespace {
IShellOpener* g_opener = nullptr;
}

void SetShellOpenerForTests(IShellOpener* opener) { g_opener = opener; }

bool OpenWithShell(const std::wstring& address) {
    // Checked ahead of the opener, so tests meet the same limit: 800 characters pass, 801 do not.
    if (address.size() > kShellMaxAddress) return false;
    if (g_opener) {
        g_opener->Open(address);
        return true;
    }
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = address.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info) && info.hProcess) CloseHandle(info.hProcess);
    return true;
}
