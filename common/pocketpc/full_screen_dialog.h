// Our stand-in for the handheld shell's set-up of a dialog: full screen, a Done button, the
// input panel down. On a desktop the dialog is placed over its owner's area (the program's
// main window, which has the device's screen size; without an owner, the device's screen at
// the top left). The handheld shows Done in the title bar; a desktop caption has no room for
// one, so Done is a small "OK" button at the top right of the dialog, in a strip of its own
// along the top: the dialog lays itself out in the area below the strip (its WM_SIZE carries
// that area's height and its controls move down by the strip), so Done covers nothing. Done
// sends the dialog the OK command (IDOK) as the handheld's Done does. Esc and the close box
// cancel, as on any desktop dialog.
#pragma once
#include <windows.h>

struct SHINITDLGINFO {
    DWORD dwMask;  // SHIDIM_FLAGS
    HWND hDlg;
    DWORD dwFlags;  // SHIDIF_ bits
};

constexpr DWORD SHIDIM_FLAGS = 0x0001;
constexpr DWORD SHIDIF_DONEBUTTON = 0x0001;
constexpr DWORD SHIDIF_SIZEDLGFULLSCREEN = 0x0004;
constexpr DWORD SHIDIF_SIPDOWN = 0x0008;

// The Done button's control identifier in the dialog (its clicks become IDOK).
constexpr int kDoneButtonId = 0x7FF0;
constexpr int kDoneButtonWidth = 26;
constexpr int kDoneButtonHeight = 16;
constexpr int kDoneStripHeight = kDoneButtonHeight + 2;

BOOL SHInitDialog(SHINITDLGINFO* info);
// The Done button of a dialog set up with SHIDIF_DONEBUTTON, or null.
HWND DoneButtonOf(HWND dialog);
