/*
 * Checks the exact bytes that saving puts on disk and what remains of the old file when a save
 * cannot finish. Most tests load given bytes through a fixture, change or keep the entries, save,
 * and compare the whole file. The failure cases force an error while the replacement text is being
 * written and another when its temporary file cannot be created, then require the old contents to
 * be unchanged. Closing is checked as a save followed by emptying the store.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/util/file_io.h"
#include "tests/config/config_test_support.h"
#include "tests/util/file_size_limit.h"

namespace {

TEST(ConfigSave, WritesEveryEntryInOrderWithCrLf) {
    CSTOREFIXTURE store("b = 2\r\n  a=1  \r\njunk line\r\ndup = x\r\ndup = y");
    CCONFIGFILE& config = store.Config();
    // Setting a key that occurs twice changes its first entry and leaves the second alone, while
    // the new key c goes to the end. The spacing around "a=1" is normalised and the junk line is
    // not written back.
    config.SetValue("dup", CONFIGVALUE::Text("z", true));
    config.SetValue("c", CONFIGVALUE::Real(8.5));
    config.Save();
    EXPECT_EQ(store.Bytes(), "b = 2\r\na = 1\r\ndup = \"z\"\r\ndup = y\r\nc = 8.5\r\n");
}

TEST(ConfigSave, AnEmptyStoreWritesOnlyWhatWasSet) {
    CSTOREFIXTURE store;
    store.Config().Save();
    EXPECT_EQ(store.Bytes(), "");
    store.Config().SetValue("Version", CONFIGVALUE::Text("0.77 / PPC", true));
    store.Config().Save();
    EXPECT_EQ(store.Bytes(), "Version = \"0.77 / PPC\"\r\n");
}

TEST(ConfigSave, ReplacesALongerFileWhole) {
    // The long line has no equals sign and never becomes an entry. Any old bytes left behind the
    // shorter new text would show up in the comparison.
    CSTOREFIXTURE store("a = 1\r\n" + std::string(1000, 'x') + "\r\n");
    store.Config().Save();
    EXPECT_EQ(store.Bytes(), "a = 1\r\n");
}

TEST(ConfigSave, SavedFileLoadsToTheSameEntries) {
    // The raw values are compared, so the doubled quotes and the list must come through the save
    // without being parsed and rebuilt differently.
    CSTOREFIXTURE store("k = v  \r\n\"q\" = \"a\"\"b\"\r\nx = 1, 2\r\nlast = end");
    EntryList before = EntriesOf(store.Config());
    store.Config().Save();
    CCONFIGFILE again(store.Path());
    EXPECT_EQ(EntriesOf(again), before);
}

TEST(ConfigSave, TrailingSpacesOfTheLastLineLastOnlyUntilTheSave) {
    // Once written with its CR LF, the line is trimmed like every other line.
    CSTOREFIXTURE store("last = end  ");
    EXPECT_EQ(store.Config().GetText("last"), "end  ");
    store.Config().Save();
    EXPECT_EQ(store.Bytes(), "last = end  \r\n");
    EXPECT_EQ(CCONFIGFILE(store.Path()).GetText("last"), "end");
}

TEST(ConfigSave, AFileThatCannotBeCreatedIsLeftAlone) {
    CSCRATCHFOLDER folder;
    // Two ways for the save to fail: here the parent folder does not exist, and further down the
    // path itself names a folder. Save returns nothing, so only the disk can be checked.
    CCONFIGFILE config(folder.File(u"missing-folder\\Drifmar_cfg.txt"));
    config.SetValue("a", CONFIGVALUE::Int(1));
    config.Save();  // nothing to see and nothing to crash
    std::u16string asFolder = folder.MakeFolder(u"cfg");
    CCONFIGFILE onFolder(asFolder);
    onFolder.SetValue("a", CONFIGVALUE::Int(1));
    onFolder.Save();
    EXPECT_EQ(FileBytes(folder.File(u"missing-folder\\Drifmar_cfg.txt")), "<missing>");
}

// A save that cannot finish leaves the old file whole: every setting and the user id stay.
TEST(ConfigSave, ASaveThatFailsLeavesTheOldFileWhole) {
    const std::string old = "Version = \"0.77 / PPC\"\r\nSLPP.LUID = \"0123abc\"\r\n";
    CSTOREFIXTURE store(old);
    store.Config().SetValue("WndMain.Property", CONFIGVALUE::Int(5207));
#ifndef _WIN32
    {
        // Twenty bytes end inside the first line, which takes 24 with its CR LF. The inner scope
        // lifts the limit before the checks and the later saves.
        CFILESIZELIMIT full(20);  // the disk fills up part-way through the file
        store.Config().Save();
    }
    EXPECT_EQ(store.Bytes(), old);
    // A failed save also has to clean up its partly written temporary file.
    EXPECT_EQ(FileBytes(dm::CREPLACEMENTFILE::TemporaryPath(store.Path())), "<missing>");
#endif
    // The file beside it, into which the new text goes first, cannot be made.
    const std::u16string blocker = dm::CREPLACEMENTFILE::TemporaryPath(store.Path());
    // A folder that already has the temporary name keeps the file from being created, so the save
    // fails before it can touch the old one.
    ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::path(blocker)));
    store.Config().Save();
    EXPECT_EQ(store.Bytes(), old);
    std::filesystem::remove(std::filesystem::path(blocker));
    // The change was still in memory after the failed saves, so the same store writes it once the
    // way is clear.
    store.Config().Save();
    EXPECT_EQ(store.Bytes(), old + "WndMain.Property = 5207\r\n");
}

TEST(ConfigSave, CloseSavesAndEmptiesTheStore) {
    CSTOREFIXTURE store("a = 1\r\n");
    CCONFIGFILE& config = store.Config();
    config.SetValue("b", CONFIGVALUE::List({"x", "y"}, true));
    // Reads the value as a list between setting and closing; the text written afterwards must
    // still be the quoted items.
    ASSERT_NE(config.GetValue("b", CFGV_LIST), nullptr);
    config.Close();
    EXPECT_EQ(store.Bytes(), "a = 1\r\nb = \"x\", \"y\"\r\n");
    EXPECT_TRUE(config.Entries().empty());
    EXPECT_EQ(config.GetValue("a", CFGV_INT), nullptr);
    // The store is already empty here, so a Clear that wrote to disk would wipe the file and fail
    // the comparison.
    config.Clear();
    EXPECT_EQ(store.Bytes(), "a = 1\r\nb = \"x\", \"y\"\r\n") << "Clear leaves the file alone";
}

}  // namespace
