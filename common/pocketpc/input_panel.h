// Our stand-in for the handheld shell's soft input panel (the on-screen keyboard). A desktop
// has a real keyboard and no such panel: SHSipInfo records whether the program asked for the
// panel to be shown, so that tests can read it, and does nothing else.
#pragma once
#include <windows.h>

struct SIPINFO {
    DWORD cbSize;
    DWORD fdwFlags;  // SIPF_ON: the panel is up
    RECT rcVisibleDesktop;
    RECT rcSipRect;
    DWORD dwImDataSize;
    void* pvImData;
};

constexpr DWORD SIPF_ON = 0x00000001;
constexpr UINT SPI_SETSIPINFO = 224;  // pvParam: the SIPINFO to apply
constexpr UINT SPI_GETSIPINFO = 225;  // pvParam: filled with the recorded state

// SPI_SETSIPINFO records fdwFlags; SPI_GETSIPINFO reports them. FALSE for a missing structure,
// a wrong cbSize or another action.
BOOL SHSipInfo(UINT action, UINT param, void* info, UINT winIni);
