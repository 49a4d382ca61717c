// The file dialogs with and without the optional file-dialog library, and the input panel.
// The platform's dialogs are ended by the test through the structure's own hook.
#include <windows.h>
#include <commdlg.h>

#include <gtest/gtest.h>

#include <string>

#include "common/controls/file_dialogs.h"
#include "common/pocketpc/input_panel.h"
#include "tests/support/gui_support.h"
#include "tests/ui/control_host.h"

namespace {

int g_platformDialogs = 0;

// Ends the platform's dialog as soon as it is shown, as Cancel would.
UINT_PTR CALLBACK CancelAtOnce(HWND child, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        ++g_platformDialogs;
        PostMessageW(GetParent(child), WM_COMMAND, IDCANCEL, 0);
    }
    return 0;
}

struct FileDialog {
    wchar_t path[MAX_PATH] = L"proposed.xml";
    OPENFILENAMEW ofn{};
    explicit FileDialog(HWND owner) {
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = owner;
        ofn.lpstrFilter = L"XML ﾌｧｲﾙ(*.xml)\0*.xml\0";
        ofn.lpstrFile = path;
        ofn.nMaxFile = MAX_PATH;
        ofn.lpstrDefExt = L"xml";
        ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_HIDEREADONLY;
        ofn.lpfnHook = &CancelAtOnce;
    }
};

// The folder that holds the test's gsgetfile.dll (beside the test program, in a folder of its
// own so that no other program finds it).
std::wstring LibraryFolder() {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder(exe);
    return folder.substr(0, folder.rfind(L'\\') + 1) + L"gsgetfile_open_only";
}

TEST(FileDialogs, WithoutTheLibraryThePlatformsDialogsAppear) {
    CCONTROLHOST host;
    g_platformDialogs = 0;
    FileDialog open(host.Handle()), save(host.Handle());
    EXPECT_FALSE(OpenFileDialog(&open.ofn)) << "cancelled";
    EXPECT_FALSE(SaveFileDialog(&save.ofn));
    EXPECT_EQ(g_platformDialogs, 2);
    EXPECT_EQ(CommDlgExtendedError(), 0u) << "a cancel, not an error";
}

TEST(FileDialogs, ALibraryWithOnlyTheOpenDialogServesOpeningAndSavingFallsBack) {
    CCONTROLHOST host;
    ASSERT_TRUE(SetDllDirectoryW(LibraryFolder().c_str()));
    g_platformDialogs = 0;
    FileDialog open(host.Handle());
    EXPECT_TRUE(OpenFileDialog(&open.ofn));
    EXPECT_STREQ(open.path, L"C:\\chosen-by-gsgetfile.xml");
    EXPECT_EQ(GetModuleHandleW(L"gsgetfile.dll"), nullptr) << "unloaded after the dialog";
    EXPECT_EQ(g_platformDialogs, 0);

    FileDialog save(host.Handle());
    EXPECT_FALSE(SaveFileDialog(&save.ofn));
    EXPECT_EQ(g_platformDialogs, 1) << "saving used the platform's dialog";
    EXPECT_STREQ(save.path, L"proposed.xml");
    EXPECT_EQ(GetModuleHandleW(L"gsgetfile.dll"), nullptr);
    SetDllDirectoryW(nullptr);
}

TEST(InputPanel, TheStateIsRecorded) {
    SIPINFO info{};
    info.cbSize = sizeof info;
    ShowInputPanel(true);
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &info, 0));
    EXPECT_EQ(info.fdwFlags, SIPF_ON);
    ShowInputPanel(false);
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &info, 0));
    EXPECT_EQ(info.fdwFlags, 0u);
    SIPINFO wrongSize{};
    wrongSize.cbSize = 12;
    EXPECT_FALSE(SHSipInfo(SPI_SETSIPINFO, 0, &wrongSize, 0));
    EXPECT_FALSE(SHSipInfo(SPI_SETSIPINFO, 0, nullptr, 0));
}

// What the Save dialog shows, read while it is open.
struct SaveDialogSeen {
    std::wstring cancel, fileName;
    bool read = false;
};
SaveDialogSeen g_saveSeen;

UINT_PTR CALLBACK ReadThenCancel(HWND child, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        HWND dialog = GetParent(child);
        AfterDelay(300, [dialog] {
            wchar_t text[MAX_PATH] = {};
            GetDlgItemTextW(dialog, IDCANCEL, text, MAX_PATH);
            g_saveSeen.cancel = text;
            GetDlgItemTextW(dialog, 0x047C, text, MAX_PATH);  // the file name box (cmb13)
            g_saveSeen.fileName = text;
            g_saveSeen.read = true;
            RECT area{};
            GetWindowRect(dialog, &area);
            SaveScreenPng(ScreenshotFolder() + L"save_dialog.png", area);
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        });
    }
    return 0;
}

// Under the Japanese locale that the programs run in, the platform's own dialog speaks
// Japanese beside the program's texts, and shows a proposed name with its underscore.
TEST(FileDialogs, TheSaveDialogSpeaksJapanese) {
    CCONTROLHOST host;
    g_saveSeen = SaveDialogSeen{};
    // A folder of the test's own with saved logs in it, shown by the dialog.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"drifmar_logs";
    CreateDirectoryW(folder.c_str(), nullptr);
    for (const wchar_t* name : {L"\\newuser_zatsudan.xml", L"\\雑談_2027-01-04.xml"}) {
        CloseHandle(CreateFileW((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    FileDialog save(host.Handle());
    wcscpy(save.path, L"newuser_zatsudan.xml");
    save.ofn.lpstrInitialDir = folder.c_str();
    save.ofn.lpfnHook = &ReadThenCancel;
    EXPECT_FALSE(SaveFileDialog(&save.ofn));
    ASSERT_TRUE(g_saveSeen.read) << "the Save dialog never showed";
    EXPECT_EQ(g_saveSeen.cancel, L"キャンセル") << "Wine runs under ja_JP.UTF-8 (scripts/with-wine)";
    EXPECT_EQ(g_saveSeen.fileName, L"newuser_zatsudan.xml");
}

}  // namespace
