// The file dialogs of the XML log commands: "ログを開く..." reads a file chosen in the open
// dialog, "ログを保存..." writes the current tab to a file chosen in the save dialog, which
// proposes the tab's name. Both start in the program's folder.
#pragma once
#include <windows.h>
#include <commdlg.h>

#include <functional>
#include <string>

#include "client/log/xml_log.h"

class CXMLLOGFILEDIALOGS : public IXmlLogFileChooser {
public:
    // The dialogs' owner (the main window).
    explicit CXMLLOGFILEDIALOGS(HWND owner) : owner_(owner) {}

    bool ChooseSavePath(const std::u16string& proposedName, std::u16string& path) override;
    bool ChooseOpenPath(std::u16string& path) override;

    // Tests: runs with the filled structure just before each dialog (to add a hook that
    // answers the dialog, and to see what it was given).
    void SetPrepareForTests(std::function<void(OPENFILENAMEW&)> prepare) { prepare_ = std::move(prepare); }

private:
    bool Run(bool save, std::wstring& file, std::u16string& path);

    HWND owner_;
    std::function<void(OPENFILENAMEW&)> prepare_;
};

// The dialogs' lengths: the whole path, and the file name without its folder.
constexpr DWORD kXmlLogPathChars = 260;
constexpr DWORD kXmlLogFileTitleChars = 64;
