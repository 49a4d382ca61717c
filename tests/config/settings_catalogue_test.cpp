#include <gtest/gtest.h>

#include "client/app/settings_catalogue.h"
#include "tests/config/config_test_support.h"

namespace {

// The whole file that start-up writes into an empty folder (Shift-JIS).
const std::string kNewFile =
    "Version = \"0.77 / PPC\"\r\n"
    "SLPP.Host = \"localhost\"\r\n"
    "SentLogName = \"Sent_log.txt\"\r\n"
    "GhostList = \"\x82\xb3\x82\xad\x82\xe7\", \"\x82\xb9\x82\xe8\x82\xb1\", \"\x82\xcb\x82\xb1\x82\xb1\", "
    "\"\x82\xdc\x82\xe4\x82\xe7\", \"\x91\x6f\x97\x74\", \"\x82\xc8\x82\xe9\"\r\n"
    "DefScript.Script = \"\\t\\u\\s[10]\\h\\s[0]\\e\"\r\n"
    "DefScript.Cursor = 17\r\n"
    "WndMain.Property = 5207\r\n"
    "WndMain.Border = -1\r\n"
    "CmdBand.Menu.Width = 300\r\n"
    "PnlSend.Cmb.FontSize = 9.\r\n"
    "PnlSend.Cmb.ItemHeight = 16\r\n"
    "PnlSend.Edit.FontSize = 9.\r\n"
    "PnlSend.Edit.FontFace = \"\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e\"\r\n"
    "PnlSend.Btn.Height = 20\r\n"
    "PnlSend.Btn.FontSize = 8.5\r\n"
    "PnlLog.Border = 122\r\n"
    "PnlLog.Cmb.FontSize = 9.\r\n"
    "PnlLog.Cmb.ItemHeight = 16\r\n"
    "PnlLog.Tab.FontSize = 9.\r\n"
    "PnlLog.LView.FontSize = 8.5\r\n"
    "PnlLog.LView.ColumnWidth = 0, 0, 0, 0, 0\r\n"
    "PnlLog.Edit.FontSize = 9.\r\n"
    "PnlLog.Edit.FontFace = \"\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e\"\r\n"
    "Dialog.Btn.FontSize = 8.5\r\n"
    "Dialog.Edit.FontSize = 9.\r\n"
    "Dialog.LView.FontSize = 9.\r\n"
    "KEEP.Property = 0\r\n"
    "KEEP.Host = \"\"\r\n"
    "KEEP.Port = 8390\r\n"
    "KEEP.Interval = 5000\r\n"
    "Glimmora.LibraryName = \"Glimmora.dll\"\r\n";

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
    for (const char* key : {"WndMain.Property", "PnlSend.Edit.FontSize", "DefScript.Cursor"}) rest = WithoutLine(rest, key);
    EXPECT_EQ(store.Bytes(), mine + rest);
}

TEST(SettingsCatalogue, AnotherVersionIsReplacedAndNothingElse) {
    std::string old = kNewFile;
    old.replace(old.find("0.77 / PPC"), 10, "0.76 / PPC");
    old = WithoutLine(old, "WndMain.Border") + "WndMain.Border = 5\r\n";
    CSTOREFIXTURE store(old);
    FillInDefaults(store.Config());
    std::string expected = WithoutLine(kNewFile, "WndMain.Border") + "WndMain.Border = 5\r\n";
    EXPECT_EQ(store.Bytes(), expected);
}

TEST(SettingsCatalogue, TheRightVersionIsLeftAsWritten) {
    CSTOREFIXTURE store("Version = 0.77 / PPC\r\n");
    FillInDefaults(store.Config());
    EXPECT_EQ(store.Bytes().substr(0, 22), "Version = 0.77 / PPC\r\n");
}

TEST(SettingsCatalogue, AGhostListOfTwoQuotesIsOneEmptyName) {
    CSTOREFIXTURE store("GhostList = \"\"\r\n");
    FillInDefaults(store.Config());
    const CONFIGVALUE* ghosts = store.Config().GetValue("GhostList", CFGV_LIST);
    ASSERT_NE(ghosts, nullptr);
    EXPECT_EQ(ghosts->list, std::vector<std::string>{""});
}

TEST(SettingsCatalogue, TableKindsAndTheUserId) {
    const auto& table = SettingsCatalogue();
    ASSERT_EQ(table.size(), 32u);
    EXPECT_EQ(table.front().key, "Version");
    EXPECT_EQ(table.back().key, "SLPP.LUID");
    EXPECT_FALSE(table.back().hasDefault);
    EXPECT_EQ(table.back().value.kind, CFGV_STRING | CFGV_QUOTED);
    ASSERT_NE(FindSetting("GhostList"), nullptr);
    EXPECT_EQ(FindSetting("GhostList")->value.kind, CFGV_LIST | CFGV_QUOTED);
    EXPECT_EQ(FindSetting("PnlLog.LView.ColumnWidth")->value.kind, CFGV_STRING);
    EXPECT_EQ(FindSetting("PnlLog.Border")->value.kind, CFGV_INT);
    EXPECT_EQ(FindSetting("Dialog.Btn.FontSize")->value.kind, CFGV_REAL);
    EXPECT_EQ(FindSetting("nope"), nullptr);
}

}  // namespace
