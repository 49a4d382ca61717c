// The four exports of Glimmora.dll, looked up by name by the host program.
//   GLM_Initialize(host instance)          -> viewer handle, null for a 0 argument
//   GLM_Terminate(handle)                  -> 0 done, 1 null handle
//   GLM_RequestSSTP(handle, request text)  -> 0 showing, 1 malformed, 2 busy
//                                             (the text is changed in place: CRs become NULs)
//   GLM_Command(handle, code, argument)    -> depends on the code, pointer-sized
// All are called on the thread that called GLM_Initialize, which must run a message loop.
#pragma once
#include <cstdint>

using GLM_InitializeFn = void* (*)(void* hostInstance);
using GLM_TerminateFn = int (*)(void* viewer);
using GLM_RequestSSTPFn = int (*)(void* viewer, wchar_t* request);
using GLM_CommandFn = std::intptr_t (*)(void* viewer, int code, int argument);

constexpr int GLM_CMD_SETTOP = 2;
constexpr int GLM_CMD_GETNAME = 5;
constexpr int GLM_CMD_GETVERSION = 6;
constexpr int GLM_CMD_GETHEIGHT = 7;
// Our own codes, for a host on a desktop (a host that never sends them sees the viewer of the
// handheld: docked at the screen's edge, topmost, its top in screen pixels).
//   GLM_CMD_FOLLOWWINDOW: argument the host's top-level window (its handle as a 32-bit value,
//     as HandleToLong gives it), or 0 to stop. The viewer then belongs to that window: it is
//     hidden while idle and shows each script beside the window (on the right, else on the
//     left, else under or over it, inside the work area), above that window and under the
//     menus, boxes and dialogs opened after it, or where the user dragged it relative to the
//     window. Result 1 when following, 0 otherwise (no such window, or the viewer has none).
//   GLM_CMD_FOLLOWTOP: argument a top edge as GLM_CMD_SETTOP takes it (the handheld's screen
//     pixels, or -1 for WndMain.Top), read against the followed window's client area, which
//     on the handheld starts 26 pixels down the screen. Without a followed window it is
//     GLM_CMD_SETTOP. The host sends it when its view or activation changes and when its
//     window moves. Result 0.
constexpr int GLM_CMD_FOLLOWWINDOW = 0x100;
constexpr int GLM_CMD_FOLLOWTOP = 0x101;

// GLM_RequestSSTP results as the client reads them.
constexpr int GLM_REQUEST_TAKEN = 0;
constexpr int GLM_REQUEST_MALFORMED = 1;
constexpr int GLM_REQUEST_BUSY = 2;
constexpr int GLM_REQUEST_TAKEN_ALSO = 4;
