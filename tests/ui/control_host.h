// A top-level window for the control tests: its procedure is in the window chain (as the
// program's windows are, so wrappers can hook it), and it records the commands and
// notifications that reach it.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <vector>

#include "common/ui/window.h"

struct SeenNotification {
    int controlId;
    UINT code;
    UINT newState;  // of an item change
    UINT oldState;
    int item;  // of a list's insertion, deletion or item change; -1 otherwise
};

class CCONTROLHOST : public CWINDOW {
public:
    CCONTROLHOST();  // a visible 240 x 320 window at the top left, in front
    ~CCONTROLHOST() override;
    std::vector<int> commands;
    std::vector<SeenNotification> notifications;
    std::function<void(int)> onCommand;  // runs for every WM_COMMAND, after it is recorded
    // The notifications with `code`: how many, and the items they name.
    int Count(UINT code) const;
    std::vector<int> Items(UINT code) const;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};
