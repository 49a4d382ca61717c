/*
 * Fills the gaps in the viewer's settings and gathers the player's share of them into one struct,
 * converting the ghost's name from Shift-JIS to UTF-16.
 */
#include "viewer/viewer_config.h"

#include "common/util/sjis.h"

void SupplyViewerDefaults(CCONFIGFILE& config) {
    // Generic because text and integer settings are different types. A key already present keeps
    // its value.
    auto supply = [&](const auto& setting) {
        if (!config.Has(setting.key)) config.SetValue(setting.key, DefaultValue(setting));
    };
    supply(kViewerVersionSetting);
    supply(kViewerProperty);
    supply(kViewerTop);
    supply(kViewerDefaultGhost);
    supply(kViewerWaitTime);
    if (ReadSetting(config, kViewerVersionSetting) != kViewerVersionSjis) {
        WriteSetting(config, kViewerVersionSetting, kViewerVersionSjis);
    }
}

PLAYERSETTINGS ReadPlayerSettings(CCONFIGFILE& config) {
    PLAYERSETTINGS s;
    s.property = ReadSetting(config, kViewerProperty);
    s.defaultGhost = dm::SjisToUtf16(ReadSetting(config, kViewerDefaultGhost));
    s.waitTime = ReadSetting(config, kViewerWaitTime);
    return s;
}
