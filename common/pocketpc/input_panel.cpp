/*
 * Keeps one panel flag for the whole process, which a set replaces and a get reports in an
 * otherwise cleared structure.
 */
#include "common/pocketpc/input_panel.h"

namespace {
DWORD g_sipFlags = 0;
}

BOOL SHSipInfo(UINT action, UINT /*param*/, void* info, UINT /*winIni*/) {
    auto* sip = static_cast<SIPINFO*>(info);
    if (!sip || sip->cbSize != sizeof(SIPINFO)) return FALSE;
    switch (action) {
    case SPI_SETSIPINFO:
        // Bits other than SIPF_ON are dropped.
        g_sipFlags = sip->fdwFlags & SIPF_ON;
        return TRUE;
    case SPI_GETSIPINFO:
        *sip = SIPINFO{};
        sip->cbSize = sizeof(SIPINFO);
        sip->fdwFlags = g_sipFlags;
        return TRUE;
    default:
        return FALSE;
    }
}
