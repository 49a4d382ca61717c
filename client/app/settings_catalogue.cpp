#include "client/app/settings_catalogue.h"

#include <algorithm>

namespace {

// A row of the catalogue: the setting's key and default, filled in (or not) in a new file.
template <typename Setting>
SettingInfo Row(const Setting& setting, bool hasDefault = true) {
    return SettingInfo{setting.key, DefaultValue(setting), hasDefault};
}

std::vector<SettingInfo> BuildCatalogue() {
    return {
        Row(kVersion),
        Row(kSlppHost),
        Row(kSentLogName),
        Row(kGhostList),
        Row(kDefScriptScript),
        Row(kDefScriptCursor),
        Row(kWndMainProperty),
        Row(kWndMainBorder),
        Row(kCmdBandMenuWidth),
        Row(kPnlSendCmbFontSize),
        Row(kPnlSendCmbItemHeight),
        Row(kPnlSendEditFontSize),
        Row(kPnlSendEditFontFace),
        Row(kPnlSendBtnHeight),
        Row(kPnlSendBtnFontSize),
        Row(kPnlLogBorder),
        Row(kPnlLogCmbFontSize),
        Row(kPnlLogCmbItemHeight),
        Row(kPnlLogTabFontSize),
        Row(kPnlLogLViewFontSize),
        Row(kPnlLogLViewColumnWidth),
        Row(kPnlLogEditFontSize),
        Row(kPnlLogEditFontFace),
        Row(kDialogBtnFontSize),
        Row(kDialogEditFontSize),
        Row(kDialogLViewFontSize),
        Row(kKeepProperty),
        Row(kKeepHost),
        Row(kKeepPort),
        Row(kKeepInterval),
        Row(kGlimmoraLibraryName),
        // Read only when set (the designed file stays as it is): the bottles kept across starts.
        Row(kHistoryKeep, false),
        // Read only when set: the balloon of a bottle that arrives while the window is away.
        Row(kNoticeBalloon, false),
        // Written when the main window closes: its place on the desktop, its size and whether
        // it was maximised.
        Row(kWndMainLeft, false),
        Row(kWndMainTop, false),
        Row(kWndMainWidth, false),
        Row(kWndMainHeight, false),
        Row(kWndMainMaximized, false),
        // Written once "表示" ▸ "最小化中も再生" changes it.
        Row(kWndMainPlayMinimized, false),
        // Written when the user confirms the channel dialog: the channels kept.
        Row(kSlppChannels, false),
        // Absent until the server assigns a user id.
        Row(kSlppLuid, false),
    };
}

}  // namespace

// The static table is never changed after it is built, so references to it and pointers from
// FindSetting stay valid until the program exits.
const std::vector<SettingInfo>& SettingsCatalogue() {
    static const std::vector<SettingInfo> table = BuildCatalogue();
    return table;
}

// A linear search for the exact key, case included.
const SettingInfo* FindSetting(std::string_view key) {
    const auto& table = SettingsCatalogue();
    auto found = std::find_if(table.begin(), table.end(), [&](const SettingInfo& s) { return s.key == key; });
    return found == table.end() ? nullptr : &*found;
}

void FillInDefaults(CCONFIGFILE& config) {
    for (const SettingInfo& setting : SettingsCatalogue()) {
        if (!setting.hasDefault) continue;
        if (!config.GetValue(setting.key, setting.value.kind & 0xFF)) config.SetValue(setting.key, setting.value);
    }
    const CONFIGVALUE* version = config.GetValue(kVersion.key, CFGV_STRING);
    if (!version || version->text != kProgramVersion) WriteSetting(config, kVersion, std::string(kProgramVersion));
    config.Save();
}
