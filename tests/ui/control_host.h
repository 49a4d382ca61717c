// A top-level window for the control tests: its procedure is in the window chain (as the
// program's windows are, so wrappers can hook it), and it records the commands and
// notifications that reach it.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "common/ui/window.h"

struct SeenNotification {
    int controlId;
    UINT code;
    UINT newState;  // of an item change
    UINT oldState;
};

class CCONTROLHOST : public CWINDOW {
public:
    CCONTROLHOST();  // a visible 240 x 320 window at the top left, in front
    ~CCONTROLHOST() override;
    std::vector<int> commands;
    std::vector<SeenNotification> notifications;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};
