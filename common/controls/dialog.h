// CDIALOG: the base of the client's modal dialogs. It runs a dialog template of the program's
// resources, routes the dialog's messages to the virtual handlers below through the window
// chain, sets the dialog up full screen with a Done button and the input panel down, and ends
// it with 0 for OK (or Done) and -1 for Cancel unless OnCommand handles the command itself.
#pragma once
#include <windows.h>

#include "common/ui/window.h"

class CDIALOG : public CWINDOW {
public:
    ~CDIALOG() override = default;
    // Runs template `templateId` modally with the parent's window as owner; returns the value
    // the dialog ended with (-1 also when the template is missing).
    virtual INT_PTR RunTemplate(CWINDOW* parent, int templateId);
    virtual void OnInitDialog() {}  // before the shell's set-up, so the controls can be attached
    virtual void OnDestroy() {}
    virtual LRESULT OnSize(int width, int height) { return 0; }  // the client size
    // Non-zero: the command was handled and the default ending (OK 0, Cancel -1) is skipped.
    virtual int OnCommand(WPARAM wParam, LPARAM lParam) { return 0; }
    virtual void OnNotify(int controlId, NMHDR* header) {}

    CWINDOW* Parent() const { return parent_; }

protected:
    CWINDOW* parent_ = nullptr;

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR DialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
};
