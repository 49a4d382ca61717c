// The viewer's own settings in Glimmora_cfg.txt beside the host program.
#pragma once
#include <string>

#include "common/config/config_file.h"
#include "common/config/setting.h"
#include "viewer/script_player.h"

inline constexpr const char16_t* kViewerConfigName = u"Glimmora_cfg.txt";
inline constexpr const char16_t* kViewerName = u"Glimmora";
inline constexpr const char16_t* kViewerVersion = u"0.77 / PPC";
inline constexpr const char* kViewerVersionSjis = "0.77 / PPC";

// The keys of Glimmora_cfg.txt with their defaults (the host's file has keys of the same names
// with other meanings).
constexpr TextSetting kViewerVersionSetting{"Version", kViewerVersionSjis, true};
// Bit kPropertyDockRight: the viewer docks at the right edge of the screen.
constexpr IntSetting kViewerProperty{"WndMain.Property", 0};
// The top edge at the design's places.
constexpr IntSetting kViewerTop{"WndMain.Top", 26};
// The ghost of a request that names none, and the wait after a script's end (milliseconds).
constexpr TextSetting kViewerDefaultGhost{"PlaySSTP.DefaultGhost", "\x82\xb3\x82\xad\x82\xe7", true};  // さくら
constexpr IntSetting kViewerWaitTime{"PlaySSTP.WaitTime", 1000};
// Where the user dragged the viewer beside its host, relative to the host's client area.
constexpr IntSetting kViewerFollowLeft{"WndMain.FollowLeft", 0};
constexpr IntSetting kViewerFollowTop{"WndMain.FollowTop", 0};

// Supplies every missing key with its default (Version, WndMain.Property, WndMain.Top,
// PlaySSTP.DefaultGhost, PlaySSTP.WaitTime, in that order) and rewrites a Version that
// differs from ours. Does not write the file.
void SupplyViewerDefaults(CCONFIGFILE& config);
PLAYERSETTINGS ReadPlayerSettings(CCONFIGFILE& config);
