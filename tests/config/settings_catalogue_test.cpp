/*
 * Checks the table of known settings and how it fills a configuration store. FillInDefaults goes
 * through a store and adds the defaults it lacks, leaving present keys alone except for a
 * differing version. The expected bytes are made from one fixture with lines taken out or moved,
 * so the order of the lines is tested along with the values.
 */
#include <gtest/gtest.h>

#include "client/app/settings_catalogue.h"
#include "tests/config/config_test_support.h"
#include "tests/util/fixture_bytes.h"

namespace {

// The whole file that start-up writes into an empty folder (Shift-JIS); the process test
// of Drifmar.exe compares with the same fixture.
const std::string kNewFile = FixtureBytes("Drifmar_cfg.default.txt");

// Removes the first "key = value" line together with its CR LF. The key must be in the text,
// because a failed search is not handled, and it should be the full name: a shorter one could
// match the end of another key.
std::string WithoutLine(std::string file, const std::string& key) {
    std::size_t at = file.find(key + " = ");
    std::size_t end = file.find("\r\n", at) + 2;
    return file.erase(at, end - at);
}

TEST(SettingsCatalogue, ANewFileGetsEveryDefaultInOrder) {
    CSTOREFIXTURE store;
    FillInDefaults(store.Config());
    EXPECT_EQ(store.Bytes(), kNewFile);
    EXPECT_EQ(store.Config().GetInt("WndMain.Property"), 5207);
    EXPECT_EQ(store.Config().GetReal("PnlSend.Btn.FontSize"), 8.5);
    EXPECT_FALSE(store.Config().Has("SLPP.LUID"));
}

// Lines already there stay first and unchanged, even an unknown key and a cursor that is not a
// number. The missing defaults follow in their usual order.
TEST(SettingsCatalogue, ExistingKeysKeepValueAndPlace) {
    const std::string mine =
        "WndMain.Property = 1\r\n"
        "Custom = keep me\r\n"
        "PnlSend.Edit.FontSize = 12.5\r\n"
        "DefScript.Cursor = not a number\r\n"
        "SLPP.LUID = \"abc123\"\r\n";
    CSTOREFIXTURE store(mine);
    FillInDefaults(store.Config());
    std::string rest = kNewFile;
    // These three keys are in both texts, so they must not be expected twice. Custom and SLPP.LUID
    // have no default line to take out.
    for (const char* key : {"WndMain.Property", "PnlSend.Edit.FontSize", "DefScript.Cursor"})
        rest = WithoutLine(rest, key);
    EXPECT_EQ(store.Bytes(), mine + rest);
}

TEST(SettingsCatalogue, AnotherVersionIsReplacedAndNothingElse) {
    std::string old = kNewFile;
    // 10 is the length of "0.77 / PPC", so just the version text is replaced and the rest of its
    // line stays.
    old.replace(old.find("0.77 / PPC"), 10, "0.76 / PPC");
    // Moving the border line to the end with another value shows that neither its place nor its
    // value is reset when the version changes.
    old = WithoutLine(old, "WndMain.Border") + "WndMain.Border = 5\r\n";
    CSTOREFIXTURE store(old);
    FillInDefaults(store.Config());
    std::string expected = WithoutLine(kNewFile, "WndMain.Border") + "WndMain.Border = 5\r\n";
    EXPECT_EQ(store.Bytes(), expected);
}

TEST(SettingsCatalogue, TheRightVersionIsLeftAsWritten) {
    CSTOREFIXTURE store("Version = 0.77 / PPC\r\n");
    FillInDefaults(store.Config());
    // 22 bytes are the whole line: 10 for "Version = ", 10 for the version and 2 for CR LF. The
    // missing defaults come after it.
    EXPECT_EQ(store.Bytes().substr(0, 22), "Version = 0.77 / PPC\r\n");
}

// A pair of quotes is an item with an empty text, so the list has one entry; it must not read as
// an empty list or be replaced by the default.
TEST(SettingsCatalogue, AGhostListOfTwoQuotesIsOneEmptyName) {
    CSTOREFIXTURE store("GhostList = \"\"\r\n");
    FillInDefaults(store.Config());
    const CONFIGVALUE* ghosts = store.Config().GetValue("GhostList", CFGV_LIST);
    ASSERT_NE(ghosts, nullptr);
    EXPECT_EQ(ghosts->list, std::vector<std::string>{""});
}

TEST(SettingsCatalogue, TableKindsAndTheUserId) {
    const auto& table = SettingsCatalogue();
    ASSERT_EQ(table.size(), 41u);  // with the window's size, its maximised state and playing minimised
    EXPECT_EQ(table.front().key, "Version");
    EXPECT_EQ(table.back().key, "SLPP.LUID");
    // The user id is a known setting without a default, so that a new file does not get a made-up
    // or empty id.
    EXPECT_FALSE(table.back().hasDefault);
    EXPECT_EQ(table.back().value.kind, CFGV_STRING | CFGV_QUOTED);
    ASSERT_NE(FindSetting("GhostList"), nullptr);
    EXPECT_EQ(FindSetting("GhostList")->value.kind, CFGV_LIST | CFGV_QUOTED);
    EXPECT_EQ(FindSetting("PnlLog.LView.ColumnWidth")->value.kind, CFGV_STRING);
    EXPECT_EQ(FindSetting("PnlLog.Border")->value.kind, CFGV_INT);
    EXPECT_EQ(FindSetting("Dialog.Btn.FontSize")->value.kind, CFGV_REAL);
    EXPECT_EQ(FindSetting("nope"), nullptr);
    // Written by the program as it runs, never filled in as defaults.
    for (const char* key : {"WndMain.Left", "WndMain.Top", "SLPP.Channels"}) {
        ASSERT_NE(FindSetting(key), nullptr) << key;
        EXPECT_FALSE(FindSetting(key)->hasDefault) << key;
    }
    EXPECT_EQ(FindSetting("SLPP.Channels")->value.kind, CFGV_LIST | CFGV_QUOTED);
    // Read only when set, so that the designed file stays as it is.
    for (const char* key : {"History.Keep", "Notice.Balloon"}) {
        ASSERT_NE(FindSetting(key), nullptr) << key;
        EXPECT_FALSE(FindSetting(key)->hasDefault) << key;
        EXPECT_EQ(FindSetting(key)->value.kind, CFGV_INT) << key;
    }
    // The value can be read although hasDefault is false: it is what applies while the key is
    // absent.
    EXPECT_EQ(FindSetting("Notice.Balloon")->value.integer, 0) << "the balloon is off unless asked for";
}

}  // namespace
