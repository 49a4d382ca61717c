/*
 * Gives each test a folder of its own under the user's temp directory, reads files back as raw
 * bytes, and points the program at that folder while a test runs. The folder exists from the
 * fixture's construction, so SetUp can pass on its path. It is deleted with the fixture, after
 * TearDown has withdrawn the path and the prompt.
 */
#include "test_folder.h"

#include <windows.h>

#include "common/util/module_path.h"
#include "common/util/wide_text.h"

#include <fstream>
#include <iterator>

TestFolder::TestFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static int counter = 0;
    // The process id keeps test programs running at once apart and the counter keeps folders
    // within one apart: the second folder of process 812 is dmtest812_2.
    path_ = std::wstring(base) + L"dmtest" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(++counter) + L"\\";
    CreateDirectoryW(path_.c_str(), nullptr);
}

namespace {

void RemoveTree(const std::wstring& folder) {  // with a trailing backslash
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(folder + name + L"\\");
            } else {
                // DeleteFileW refuses a read-only file, and one file left behind would make
                // RemoveDirectoryW fail.
                SetFileAttributesW((folder + name).c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW((folder + name).c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

TestFolder::~TestFolder() { RemoveTree(path_); }

std::string ReadFileBytes(const std::wstring& path) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // A missing file and an empty one both read as an empty string.
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

void ProgramFolderTest::SetUp() {
    dm::SetModuleFolderForTests(dm::Utf16String(folder.Path()));
    dm::SetPrompt(&okPrompt);
}

void ProgramFolderTest::TearDown() {
    dm::SetPrompt(nullptr);
    dm::SetModuleFolderForTests(u"");
}
