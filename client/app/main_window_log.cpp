// The log view's panel and the commands that act on the log: play, the URL popup, the XML
// logs and the log download.
#include "client/app/main_window.h"

void CMAINWINDOW::ShowLogPanel(bool) {}
void CMAINWINDOW::MoveLogPanel(int, int) {}
void CMAINWINDOW::RelayoutLogPanel() {}
HWND CMAINWINDOW::LogListWindow() { return nullptr; }
HWND CMAINWINDOW::LogDetailWindow() { return nullptr; }
CCOMBOBOX* CMAINWINDOW::LogTabBox() { return nullptr; }
CLOGENTRY* CMAINWINDOW::SelectedLogEntry() { return nullptr; }
bool CMAINWINDOW::OnLogCommand(int) { return false; }
