/*
 * Copies the name into a narrow string, giving up at the first character above 0x7F, before any
 * lookup.
 */
#include "common/pocketpc/proc_address.h"

#include <string>

FARPROC GetProcAddressW(HMODULE module, const wchar_t* name) {
    if (!module || !name) return nullptr;
    std::string narrow;
    for (const wchar_t* p = name; *p; ++p) {
        if (*p > 0x7F) return nullptr;
        narrow.push_back(static_cast<char>(*p));
    }
    return GetProcAddress(module, narrow.c_str());
}
