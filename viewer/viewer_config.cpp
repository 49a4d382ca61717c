/*
 * Fills the gaps in the viewer's configuration and turns it into the settings the player takes
 * with each script.
 */
#include "viewer/viewer_config.h"

#include "common/util/sjis.h"

namespace {
// "さくら" in code page 932.
const std::string kDefaultGhostSjis = "\x82\xb3\x82\xad\x82\xe7";
}  // namespace

void SupplyViewerDefaults(CCONFIGFILE& config) {
    // Each Has test protects a value that is already there, so repeated calls do not undo the
    // user's choices.
    if (!config.Has("Version")) config.SetValue("Version", CONFIGVALUE::Text(kViewerVersionSjis, true));
    if (!config.Has("WndMain.Property")) config.SetValue("WndMain.Property", CONFIGVALUE::Int(0));
    if (!config.Has("WndMain.Top")) config.SetValue("WndMain.Top", CONFIGVALUE::Int(kDefaultTop));
    if (!config.Has("PlaySSTP.DefaultGhost")) {
        config.SetValue("PlaySSTP.DefaultGhost", CONFIGVALUE::Text(kDefaultGhostSjis, true));
    }
    if (!config.Has("PlaySSTP.WaitTime")) config.SetValue("PlaySSTP.WaitTime", CONFIGVALUE::Int(kDefaultWaitTime));
    // A differing Version passes the test above because the key exists, so it is compared
    // separately.
    if (config.GetText("Version") != kViewerVersionSjis) {
        config.SetValue("Version", CONFIGVALUE::Text(kViewerVersionSjis, true));
    }
}

PLAYERSETTINGS ReadPlayerSettings(CCONFIGFILE& config) {
    PLAYERSETTINGS s;
    s.property = config.GetInt("WndMain.Property", 0);
    // The configuration keeps the name in Shift-JIS, while PLAYERSETTINGS carries UTF-16.
    s.defaultGhost = dm::SjisToUtf16(config.GetText("PlaySSTP.DefaultGhost", kDefaultGhostSjis));
    s.waitTime = config.GetInt("PlaySSTP.WaitTime", kDefaultWaitTime);
    return s;
}
