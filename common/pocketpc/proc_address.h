// The handheld looks exports up by UTF-16 name (GetProcAddressW); desktop Win32 only has the
// ANSI form. Export names are ASCII, so the stand-in narrows the name and asks GetProcAddress.
#pragma once
#include <windows.h>

// The export `name` of `module`, or null (also for a null module or a non-ASCII name).
FARPROC GetProcAddressW(HMODULE module, const wchar_t* name);

// The same, as a typed function pointer.
template <typename Function>
Function GetProcAddressAs(HMODULE module, const wchar_t* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddressW(module, name)));
}
