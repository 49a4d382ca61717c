// The file dialogs and the soft input panel. When the optional file-dialog library
// gsgetfile.dll is installed, its dialogs are used instead of the platform's: it is loaded and
// unloaded around every dialog and takes the caller's OPENFILENAMEW unchanged.
#pragma once
#include <windows.h>
#include <commdlg.h>

// Non-zero when the user chose a file (the path is in the structure); 0 when cancelled.
BOOL OpenFileDialog(OPENFILENAMEW* dialog);
BOOL SaveFileDialog(OPENFILENAMEW* dialog);
// Shows (true) or hides the soft input panel.
void ShowInputPanel(bool on);
