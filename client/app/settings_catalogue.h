// Every setting of Drifmar_cfg.txt: its key, its kind and its default, in the order in which
// start-up creates them in a new file. The keys and defaults themselves are the constants of
// common/config/drifmar_settings.h; a row here says where a new file gets one, and whether.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/config/config_file.h"
#include "common/config/drifmar_settings.h"

// The program's own version text, written to `Version` at every start (the build and the
// packaging scripts read the version from this line).
inline constexpr std::string_view kProgramVersion = "0.77 / PPC";
constexpr TextSetting kVersion{"Version", kProgramVersion.data(), true};

struct SettingInfo {
    std::string key;
    // The default, with the kind (and CFGV_QUOTED) it is written with. Settings without a
    // default (the user id) are never created by FillInDefaults.
    CONFIGVALUE value;
    bool hasDefault = true;
};

// The whole catalogue, in file order.
const std::vector<SettingInfo>& SettingsCatalogue();
// The entry for `key`, or null for a key the catalogue does not know.
const SettingInfo* FindSetting(std::string_view key);

// Creates every missing setting with its default, sets `Version` to the program's version
// and saves the file. Settings that exist keep their values and places.
void FillInDefaults(CCONFIGFILE& config);
