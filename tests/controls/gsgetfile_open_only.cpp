// A stand-in for the optional file-dialog library that exports only its open dialog: it
// "chooses" a file without showing anything, so the test can tell it was used.
#include <windows.h>
#include <commdlg.h>

#include <cwchar>

extern "C" __declspec(dllexport) BOOL WINAPI gsGetOpenFileName(OPENFILENAMEW* dialog) {
    if (!dialog || !dialog->lpstrFile || dialog->nMaxFile < 32) return FALSE;
    std::wcscpy(dialog->lpstrFile, L"C:\\chosen-by-gsgetfile.xml");
    return TRUE;
}
