// Driving a modal dialog from a test: the script runs from a timer inside the dialog's own
// loop once the dialog is up, and may pump and wait; a dialog the script fails to end is
// ended after a few seconds so that the run never hangs.
#pragma once
#include <windows.h>

#include <functional>

#include "common/controls/dialog.h"
#include "tests/support/gui_support.h"

// Calls `run` (which runs `dialog` modally) with `script` scheduled to run once the dialog's
// window exists; returns what `run` returned.
inline INT_PTR RunDialogScript(CDIALOG& dialog, const std::function<INT_PTR()>& run,
                               const std::function<void(HWND)>& script) {
    std::function<void()> step;
    step = [&] {
        HWND window = dialog.Handle();
        if (!window || !IsWindowVisible(window)) {
            AfterDelay(50, step);
            return;
        }
        AfterDelay(6000, [window] {
            if (IsWindow(window)) EndDialog(window, 99);
        });
        PumpFor(100);
        script(window);
    };
    AfterDelay(100, step);
    return run();
}

inline void ClickControl(HWND dialog, int id) { ClickAt(CentreOf(GetDlgItem(dialog, id))); }
