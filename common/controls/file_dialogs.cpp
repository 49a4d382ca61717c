#include "common/controls/file_dialogs.h"

#include "common/pocketpc/input_panel.h"
#include "common/pocketpc/proc_address.h"

namespace {

using FileDialogFn = BOOL(WINAPI*)(OPENFILENAMEW*);

BOOL RunFileDialog(OPENFILENAMEW* dialog, const wchar_t* libraryExport, FileDialogFn platform) {
    if (HMODULE library = LoadLibraryW(L"gsgetfile.dll")) {
        if (auto replacement = GetProcAddressAs<FileDialogFn>(library, libraryExport)) {
            BOOL result = replacement(dialog);
            FreeLibrary(library);
            return result;
        }
        FreeLibrary(library);
    }
    return platform(dialog);
}

}  // namespace

BOOL OpenFileDialog(OPENFILENAMEW* dialog) { return RunFileDialog(dialog, L"gsGetOpenFileName", &GetOpenFileNameW); }

BOOL SaveFileDialog(OPENFILENAMEW* dialog) { return RunFileDialog(dialog, L"gsGetSaveFileName", &GetSaveFileNameW); }

void ShowInputPanel(bool on) {
    SIPINFO sip{};
    sip.cbSize = sizeof sip;
    sip.fdwFlags = on ? SIPF_ON : 0;
    SHSipInfo(SPI_SETSIPINFO, 0, &sip, 0);
}
