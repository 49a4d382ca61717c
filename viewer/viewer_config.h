// The viewer's own settings in Glimmora_cfg.txt beside the host program.
#pragma once
#include <string>

#include "common/config/config_file.h"
#include "viewer/script_player.h"

inline constexpr const char16_t* kViewerConfigName = u"Glimmora_cfg.txt";
inline constexpr const char16_t* kViewerName = u"Glimmora";
inline constexpr const char16_t* kViewerVersion = u"0.77 / PPC";
inline constexpr const char* kViewerVersionSjis = "0.77 / PPC";
constexpr int kDefaultTop = 26;
constexpr int kDefaultWaitTime = 1000;

// Supplies every missing key with its default (Version, WndMain.Property, WndMain.Top,
// PlaySSTP.DefaultGhost, PlaySSTP.WaitTime, in that order) and rewrites a Version that
// differs from ours. Does not write the file.
void SupplyViewerDefaults(CCONFIGFILE& config);
PLAYERSETTINGS ReadPlayerSettings(CCONFIGFILE& config);
