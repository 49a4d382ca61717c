#include "common/controls/dialog.h"

#include "common/pocketpc/full_screen_dialog.h"
#include "common/ui/chain_window.h"
#include "common/ui/font_faces.h"
#include "common/ui/message_guard.h"

namespace {

// The chain keys its entries by window and procedure. The dialog procedure is this key; the
// chain never calls it (the dialog manager does), and no other procedure hooks a dialog
// through the chain, so the dialog's window procedure is never replaced.
WNDPROC ChainKey(DLGPROC procedure) { return reinterpret_cast<WNDPROC>(reinterpret_cast<void*>(procedure)); }

}  // namespace

INT_PTR CDIALOG::RunTemplate(CWINDOW* parent, int templateId) {
    parent_ = parent;
    HINSTANCE instance = ProgramInstance();
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(templateId), reinterpret_cast<LPCWSTR>(RT_DIALOG));
    HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    auto* dialogTemplate = loaded ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : nullptr;
    if (!dialogTemplate) return -1;
    return DialogBoxIndirectParamW(instance, dialogTemplate, parent ? parent->Handle() : nullptr, &CDIALOG::DialogProc,
                                   reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CDIALOG::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return ChainGuarded(u"CDIALOG.DialogProc", dialog, message,
                        [&] { return DialogMessage(dialog, message, wParam, lParam); });
}

INT_PTR CDIALOG::DialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC key = ChainKey(&CDIALOG::DialogProc);
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CDIALOG*>(lParam);
        if (!self) return 0;
        self->window_ = dialog;
        ChainAttach(dialog, key, self);
        // The template's face may be missing here: its controls get the face chosen for it.
        if (HFONT font = InChosenFace(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)))) {
            SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            }
        }
        self->OnInitDialog();
        SHINITDLGINFO shell{SHIDIM_FLAGS, dialog, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN};
        SHInitDialog(&shell);
        return 0;
    }
    auto* self = static_cast<CDIALOG*>(ChainOwner(dialog, key));
    switch (message) {
    case WM_SIZE:
        return self ? self->OnSize(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))) : 0;
    case WM_NOTIFY:
        if (self) self->OnNotify(static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam));
        return 0;
    case WM_COMMAND:
        if (!self || !self->OnCommand(wParam, lParam)) {
            if (LOWORD(wParam) == IDOK) EndDialog(dialog, 0);
            else if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, -1);
        }
        return 0;
    case WM_DESTROY:
        if (self) {
            self->OnDestroy();
            ChainDetach(dialog, key, self);
            self->window_ = nullptr;
        }
        return 0;
    default:
        return 0;
    }
}
