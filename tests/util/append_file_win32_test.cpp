// Windows only: a file that another program holds open. (Read-only files cannot be checked
// here: the build machine runs as root, which Wine lets write anyway.)
#include <windows.h>

#include <gtest/gtest.h>

#include "common/util/append_file.h"
#include "common/util/file_io.h"
#include "common/util/module_path.h"
#include "common/util/wide_text.h"
#include "tests/util/scratch_folder.h"

namespace {

TEST(AppendFileWin32, ALockedLogIsLeftAloneWithoutAMessage) {
    CSCRATCHFOLDER folder;
    std::u16string log = folder.File(u"Drifmar_log.txt");
    PutFileBytes(log, "before\r\n");
    HANDLE holder = CreateFileW(dm::Wide(log), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    dm::SetModuleFolderForTests(folder.Path());
    WriteErrorLog(u"CBIC_SLPPCLIENT.Connect", 1);
    dm::SetModuleFolderForTests(u"");
    std::string bytes;
    EXPECT_EQ(dm::ReadWholeFile(log, bytes, 1000), dm::kFileCannotOpen) << "files are opened without sharing";
    CloseHandle(holder);
    EXPECT_EQ(FileBytes(log), "before\r\n");
}

}  // namespace
