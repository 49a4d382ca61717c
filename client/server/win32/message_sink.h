// The Win32 message sink: posts the client's notifications to the main window.
#pragma once
#include <windows.h>

#include "client/server/client_seams.h"

class CWIN32CLIENTMESSAGES : public dm::IClientMessageSink {
public:
    explicit CWIN32CLIENTMESSAGES(HWND window) : window_(window) {}
    void PostClientState() override { PostMessageW(window_, WM_CLIENTSTATE, 0, 0); }
    void PostCommand(unsigned command) override { PostMessageW(window_, WM_COMMAND, command, 0); }

private:
    HWND window_;
};
static_assert(WM_USER + 1 == WM_CLIENTSTATE, "WM_CLIENTSTATE is WM_USER + 1");
