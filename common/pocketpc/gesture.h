// Our stand-in for the handheld shell's tap-and-hold recogniser. On the handheld a pen held
// still on the screen asks for a context menu; on a desktop a left press held half a second
// without moving does the same (a right click and the context-menu key come as WM_CONTEXTMENU,
// which the controls handle themselves). A short press is an ordinary press.
#pragma once
#include <windows.h>

struct SHRGINFO {
    DWORD cbSize;
    HWND hwndClient;  // the window that got the press
    POINT ptDown;     // where, in its client coordinates
    DWORD dwFlags;    // SHRG_RETURNCMD
};

constexpr DWORD SHRG_RETURNCMD = 0x00000001;
// What SHRecognizeGesture answers for a press held long enough: the context-menu gesture.
constexpr DWORD GN_CONTEXTMENU = 1000;
// How long a press must be held, and how far it may move, to count as the gesture.
constexpr DWORD kGestureHoldMs = 500;

// Call on WM_LBUTTONDOWN, before the press is handled. Waits while the left button stays down
// (holding the mouse capture) and answers GN_CONTEXTMENU when it was held kGestureHoldMs
// without moving further than the system's drag distance, else 0. The button-up and moves
// that end the wait stay in the queue for the window to handle as usual.
DWORD SHRecognizeGesture(SHRGINFO* info);
