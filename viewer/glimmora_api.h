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

// GLM_RequestSSTP results as the client reads them.
constexpr int GLM_REQUEST_TAKEN = 0;
constexpr int GLM_REQUEST_MALFORMED = 1;
constexpr int GLM_REQUEST_BUSY = 2;
constexpr int GLM_REQUEST_TAKEN_ALSO = 4;
