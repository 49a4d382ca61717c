/*
 * Checks the settings file both ways: the exact bytes written when nothing was there before, and
 * what becomes of a file left by another version. SupplyViewerDefaults has to run before
 * ReadPlayerSettings, and Save before the bytes are compared.
 */
#include <gtest/gtest.h>

#include "tests/util/scratch_folder.h"
#include "viewer/viewer_config.h"

namespace {

TEST(ViewerConfig, DefaultsInOrderAndQuotedTexts) {
    CSCRATCHFOLDER scratch;
    CCONFIGFILE config(scratch.File(u"Glimmora_cfg.txt"));
    SupplyViewerDefaults(config);
    config.Save();
    EXPECT_EQ(FileBytes(scratch.File(u"Glimmora_cfg.txt")),
              "Version = \"0.77 / PPC\"\r\nWndMain.Property = 0\r\nWndMain.Top = 26\r\n"
              "PlaySSTP.DefaultGhost = \"\x82\xb3\x82\xad\x82\xe7\"\r\nPlaySSTP.WaitTime = 1000\r\n");
    PLAYERSETTINGS s = ReadPlayerSettings(config);
    EXPECT_EQ(s.property, 0);
    EXPECT_EQ(s.defaultGhost, u"さくら");
    EXPECT_EQ(s.waitTime, 1000);
}

TEST(ViewerConfig, OtherVersionIsRewrittenAndOtherKeysKept) {
    CSCRATCHFOLDER scratch;
    // PlaySSTP.WaitTime is missing here, so the 1000 read at the end must be a default. The other
    // values differ from the defaults (60 against 26), so overwriting them would show.
    PutFileBytes(
        scratch.File(u"Glimmora_cfg.txt"),
        "Version = \"0.70 / PPC\"\r\nWndMain.Top = 60\r\nPlaySSTP.DefaultGhost = \"\x82\xcb\x82\xb1\x82\xb1\"\r\n"
        "WndMain.Property = 24\r\n");
    CCONFIGFILE config(scratch.File(u"Glimmora_cfg.txt"));
    SupplyViewerDefaults(config);
    EXPECT_EQ(config.GetText("Version"), "0.77 / PPC");
    EXPECT_EQ(config.GetInt("WndMain.Top"), 60);
    PLAYERSETTINGS s = ReadPlayerSettings(config);
    EXPECT_EQ(s.property, 24);
    EXPECT_EQ(s.defaultGhost, u"ねここ");
    EXPECT_EQ(s.waitTime, 1000);
}

}  // namespace
