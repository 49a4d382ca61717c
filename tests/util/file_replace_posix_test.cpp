// Natively: a rewrite that fails part-way, or whose writer is killed part-way, leaves the old
// file whole; and only files are ever replaced.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <string>

#include "common/util/file_io.h"
#include "common/util/posix_path.h"
#include "tests/util/file_size_limit.h"
#include "tests/util/scratch_folder.h"

namespace {

const std::string kOld = "Version = \"0.77 / PPC\"\r\nSLPP.LUID = \"0123abc\"\r\n";

TEST(FileReplace, AWriteThatFailsPartWayLeavesTheOldFile) {
    CSCRATCHFOLDER folder;
    const std::u16string path = folder.File(u"Drifmar_cfg.txt");
    PutFileBytes(path, kOld);
    // The results are kept and checked only after the block, because the size limit also covers
    // what the test itself prints to a file.
    int write = 0, commit = 0;
    {
        CFILESIZELIMIT full(1000);  // the disk fills up after 1000 bytes of a file
        dm::CREPLACEMENTFILE file(path);
        // 5000 bytes against a limit of 1000, so the write must fail after part of it may have
        // reached the temporary file.
        write = file.Write(std::string(5000, 'x'));
        commit = file.Commit();
    }
    EXPECT_EQ(write, dm::kFileWriteError);
    // Commit repeats the write's failure and must not put the cut file in place of the old one.
    EXPECT_EQ(commit, dm::kFileWriteError);
    EXPECT_EQ(FileBytes(path), kOld);
    EXPECT_EQ(FileBytes(dm::CREPLACEMENTFILE::TemporaryPath(path)), "<missing>");
}

TEST(FileReplace, AWriterKilledPartWayLeavesTheOldFile) {
    CSCRATCHFOLDER folder;
    const std::u16string path = folder.File(u"Drifmar_cfg.txt");
    PutFileBytes(path, kOld);
    // The statement runs in a child process, so the kill does not end the test program. SIGKILL
    // lets no destructor run, which is why the temporary file is still there below.
    EXPECT_EXIT(
        {
            dm::CREPLACEMENTFILE file(path);
            file.Write("Version = \"0.77 / PPC\"\r\nSLPP.LU");
            std::raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(FileBytes(path), kOld);
    // The full text is there although the process died, so Write had already passed it to the
    // system instead of holding it in memory.
    EXPECT_EQ(FileBytes(dm::CREPLACEMENTFILE::TemporaryPath(path)), "Version = \"0.77 / PPC\"\r\nSLPP.LU");
    // The next save takes the place of what the killed one left.
    ASSERT_EQ(dm::WriteWholeFile(path, "new\r\n"), dm::kFileOk);
    EXPECT_EQ(FileBytes(path), "new\r\n");
    EXPECT_EQ(FileBytes(dm::CREPLACEMENTFILE::TemporaryPath(path)), "<missing>");
}

TEST(FileReplace, OnlyFilesAreReplacedAndTheirPermissionsKept) {
    CSCRATCHFOLDER folder;
    // Opening a pipe for writing can block until somebody reads it, and replacing it would turn it
    // into a plain file. It must be refused and still be a pipe afterwards.
    const std::u16string pipe = folder.File(u"pipe");
    ASSERT_EQ(mkfifo(dm::posix::ToNativePath(pipe).c_str(), 0600), 0);
    EXPECT_EQ(dm::WriteWholeFile(pipe, "x"), dm::kFileCannotOpen);
    struct stat info {};
    ASSERT_EQ(stat(dm::posix::ToNativePath(pipe).c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    const std::u16string path = folder.File(u"private.txt");
    PutFileBytes(path, "old");
    // The replacement is a new file, so the old one's mode has to be carried over to it, or a
    // private file could become readable to others.
    ASSERT_EQ(chmod(dm::posix::ToNativePath(path).c_str(), 0600), 0);
    ASSERT_EQ(dm::WriteWholeFile(path, "new"), dm::kFileOk);
    ASSERT_EQ(stat(dm::posix::ToNativePath(path).c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
