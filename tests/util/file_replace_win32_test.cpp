// Under Wine: a rewrite whose replacement step fails (the old file held open by another
// program without sharing, or marked read-only) leaves the old file whole.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/util/file_io.h"
#include "common/util/wide_text.h"
#include "tests/util/scratch_folder.h"

namespace {

TEST(FileReplaceWin32, AFileInUseOrReadOnlyKeepsItsOldContent) {
    CSCRATCHFOLDER folder;
    const std::u16string path = folder.File(u"Drifmar_cfg.txt");
    PutFileBytes(path, "old\r\n");
    HANDLE held = CreateFileW(dm::Wide(path), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(dm::WriteWholeFile(path, "new\r\n"), dm::kFileWriteError);
    CloseHandle(held);
    EXPECT_EQ(FileBytes(path), "old\r\n");
    EXPECT_EQ(GetFileAttributesW(dm::Wide(dm::CREPLACEMENTFILE::TemporaryPath(path))), INVALID_FILE_ATTRIBUTES);

    ASSERT_TRUE(SetFileAttributesW(dm::Wide(path), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(dm::WriteWholeFile(path, "new\r\n"), dm::kFileCannotOpen);
    EXPECT_EQ(FileBytes(path), "old\r\n");
    ASSERT_TRUE(SetFileAttributesW(dm::Wide(path), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(dm::WriteWholeFile(path, "new\r\n"), dm::kFileOk);
    EXPECT_EQ(FileBytes(path), "new\r\n");
}

}  // namespace
