/*
 * Runs the whole-file read, write, append, replace and list functions on real files, each test in
 * a CSCRATCHFOLDER of its own. PutFileBytes sets up the old content and FileBytes shows what is on
 * the disk afterwards, with "<missing>" for a file that cannot be read. Both helpers go through
 * the same read and write functions that are tested here. A CREPLACEMENTFILE takes writes and then
 * one Commit; until that succeeds the old file must stay as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "common/util/file_io.h"
#include "tests/util/scratch_folder.h"

namespace {

TEST(FileIo, WriteReadAppend) {
    CSCRATCHFOLDER folder;
    std::u16string path = folder.File(u"設定.txt");
    // The length is given because the bytes hold a NUL, where a plain literal would end. The CR LF
    // and the 0xff would show up a conversion of line ends or characters.
    std::string bytes("a\r\n\0\xff", 5);
    ASSERT_EQ(dm::WriteWholeFile(path, bytes), dm::kFileOk);
    std::string read;
    ASSERT_EQ(dm::ReadWholeFile(path, read, 100), dm::kFileOk);
    EXPECT_EQ(read, bytes);
    ASSERT_EQ(dm::AppendToFile(path, "tail"), dm::kFileOk);
    EXPECT_EQ(FileBytes(path), bytes + "tail");
    ASSERT_EQ(dm::WriteWholeFile(path, "short"), dm::kFileOk);
    EXPECT_EQ(FileBytes(path), "short") << "a rewrite cuts the old, longer content";
}

TEST(FileIo, Failures) {
    CSCRATCHFOLDER folder;
    // Old content in the output shows that a failed read empties it.
    std::string read = "stale";
    EXPECT_EQ(dm::ReadWholeFile(folder.File(u"missing.txt"), read, 100), dm::kFileCannotOpen);
    EXPECT_EQ(read, "");
    std::u16string path = folder.File(u"big.txt");
    PutFileBytes(path, std::string(101, 'x'));
    EXPECT_EQ(dm::ReadWholeFile(path, read, 100), dm::kFileTooLarge);
    EXPECT_EQ(read, "");
    // The limit is inclusive: 101 bytes are refused at 100 and read at 101.
    EXPECT_EQ(dm::ReadWholeFile(path, read, 101), dm::kFileOk);
    // A folder stands where the file should be. Only failure is asked for, not a certain code.
    std::u16string sub = folder.MakeFolder(u"sub");
    EXPECT_NE(dm::ReadWholeFile(sub, read, 100), dm::kFileOk);
    EXPECT_NE(dm::WriteWholeFile(sub, "x"), dm::kFileOk);
    EXPECT_NE(dm::AppendToFile(sub, "x"), dm::kFileOk);
    EXPECT_NE(dm::WriteWholeFile(folder.File(u"no-such-folder/x.txt"), "x"), dm::kFileOk);
    // The refused write to the folder must not leave its temporary file behind.
    EXPECT_EQ(FileBytes(dm::CREPLACEMENTFILE::TemporaryPath(sub)), "<missing>");
}

// A rewrite goes to a temporary file beside the old one, which stays whole until the new one
// is complete and takes its place.
TEST(FileIo, ARewriteReplacesTheOldFileOnlyWhenComplete) {
    CSCRATCHFOLDER folder;
    const std::u16string path = folder.File(u"設定.txt");
    const std::u16string temporary = dm::CREPLACEMENTFILE::TemporaryPath(path);
    EXPECT_EQ(temporary, path + u".tmp");
    PutFileBytes(path, "old settings\r\n");
    {
        dm::CREPLACEMENTFILE file(path);
        ASSERT_EQ(file.Write("new "), dm::kFileOk);
        EXPECT_EQ(FileBytes(path), "old settings\r\n");  // the new bytes are beside it, unshared
    }                                                    // a writer that stops part-way: never committed
    EXPECT_EQ(FileBytes(path), "old settings\r\n");
    // Destroying the object without a Commit takes the temporary file away.
    EXPECT_EQ(FileBytes(temporary), "<missing>");
    {
        dm::CREPLACEMENTFILE file(path);
        ASSERT_EQ(file.Write("new "), dm::kFileOk);
        ASSERT_EQ(file.Write("settings\r\n"), dm::kFileOk);
        ASSERT_EQ(file.Commit(), dm::kFileOk);
        // After Commit the object is used up: a late write fails and does not reach the finished
        // file.
        EXPECT_EQ(file.Write("late"), dm::kFileWriteError);
    }
    EXPECT_EQ(FileBytes(path), "new settings\r\n");
    EXPECT_EQ(FileBytes(temporary), "<missing>");
    // A new file, and an empty one.
    ASSERT_EQ(dm::WriteWholeFile(folder.File(u"new.txt"), ""), dm::kFileOk);
    EXPECT_EQ(FileBytes(folder.File(u"new.txt")), "");
}

TEST(FileIo, AFailedRewriteLeavesTheOldFileWhole) {
    CSCRATCHFOLDER folder;
    const std::u16string path = folder.File(u"Drifmar_cfg.txt");
    PutFileBytes(path, "SLPP.LUID = \"0123abc\"\r\n");
    // The temporary file cannot be made (a folder has its name).
    folder.MakeFolder(u"Drifmar_cfg.txt.tmp");
    EXPECT_EQ(dm::WriteWholeFile(path, "x"), dm::kFileCannotOpen);
    dm::CREPLACEMENTFILE file(path);
    // The first failure sticks: the second Write and the Commit report the same code, so a caller
    // may check the Commit alone.
    EXPECT_EQ(file.Write("x"), dm::kFileCannotOpen);
    EXPECT_EQ(file.Write("y"), dm::kFileCannotOpen);
    EXPECT_EQ(file.Commit(), dm::kFileCannotOpen);
    EXPECT_EQ(FileBytes(path), "SLPP.LUID = \"0123abc\"\r\n");
}

TEST(FileIo, BackslashesWorkAsSeparators) {
    CSCRATCHFOLDER folder;
    folder.MakeFolder(u"ghosts");
    ASSERT_EQ(dm::WriteWholeFile(folder.File(u"ghosts\\a.txt"), "x"), dm::kFileOk);
    // The names come back without their folder, and the folder may end in a backslash on either
    // platform.
    auto names = dm::ListFiles(folder.File(u"ghosts\\"), u".txt");
    EXPECT_EQ(names, std::vector<std::u16string>{u"a.txt"});
}

TEST(FileIo, ListFilesBySuffix) {
    CSCRATCHFOLDER folder;
    for (const char16_t* name : {u"one.txt", u"TWO.TXT", u"定型文.txt", u"three.txt1", u"four.text", u"txt"})
        PutFileBytes(folder.File(name), "x");
    folder.MakeFolder(u"folder.txt");
    auto names = dm::ListFiles(folder.Path(), u".txt");
    // Both lists are sorted, so the test does not depend on the order in which the files are
    // listed.
    std::sort(names.begin(), names.end());
    std::vector<std::u16string> expected{u"TWO.TXT", u"one.txt", u"定型文.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(dm::ListFiles(folder.File(u"missing\\"), u".txt").empty());
}

}  // namespace
