#include "client/app/settings_catalogue.h"

#include <algorithm>

namespace {

SettingInfo Text(const char* key, std::string value, bool quoted) {
    return SettingInfo{key, CONFIGVALUE::Text(std::move(value), quoted), true};
}
SettingInfo Int(const char* key, std::int32_t value) { return SettingInfo{key, CONFIGVALUE::Int(value), true}; }
SettingInfo Real(const char* key, double value) { return SettingInfo{key, CONFIGVALUE::Real(value), true}; }

// Texts of the shipped defaults, in Shift-JIS.
constexpr const char* kGhostNames[] = {
    "\x82\xb3\x82\xad\x82\xe7",  // さくら
    "\x82\xb9\x82\xe8\x82\xb1",  // せりこ
    "\x82\xcb\x82\xb1\x82\xb1",  // ねここ
    "\x82\xdc\x82\xe4\x82\xe7",  // まゆら
    "\x91\x6f\x97\x74",          // 双葉
    "\x82\xc8\x82\xe9",          // なる
};
constexpr const char* kGothicFace = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
constexpr std::int32_t kDefaultProperty = 0x1457;

std::vector<SettingInfo> BuildCatalogue() {
    std::vector<SettingInfo> table;
    table.push_back(Text("Version", std::string(kProgramVersion), true));
    table.push_back(Text("SLPP.Host", "localhost", true));
    table.push_back(Text("SentLogName", "Sent_log.txt", true));
    table.push_back(SettingInfo{
        "GhostList", CONFIGVALUE::List(std::vector<std::string>(std::begin(kGhostNames), std::end(kGhostNames)), true),
        true});
    table.push_back(Text("DefScript.Script", "\\t\\u\\s[10]\\h\\s[0]\\e", true));
    table.push_back(Int("DefScript.Cursor", 17));
    table.push_back(Int("WndMain.Property", kDefaultProperty));
    table.push_back(Int("WndMain.Border", -1));
    table.push_back(Int("CmdBand.Menu.Width", 300));
    table.push_back(Real("PnlSend.Cmb.FontSize", 9));
    table.push_back(Int("PnlSend.Cmb.ItemHeight", 16));
    table.push_back(Real("PnlSend.Edit.FontSize", 9));
    table.push_back(Text("PnlSend.Edit.FontFace", kGothicFace, true));
    table.push_back(Int("PnlSend.Btn.Height", 20));
    table.push_back(Real("PnlSend.Btn.FontSize", 8.5));
    table.push_back(Int("PnlLog.Border", 122));
    table.push_back(Real("PnlLog.Cmb.FontSize", 9));
    table.push_back(Int("PnlLog.Cmb.ItemHeight", 16));
    table.push_back(Real("PnlLog.Tab.FontSize", 9));
    table.push_back(Real("PnlLog.LView.FontSize", 8.5));
    table.push_back(Text("PnlLog.LView.ColumnWidth", "0, 0, 0, 0, 0", false));
    table.push_back(Real("PnlLog.Edit.FontSize", 9));
    table.push_back(Text("PnlLog.Edit.FontFace", kGothicFace, true));
    table.push_back(Real("Dialog.Btn.FontSize", 8.5));
    table.push_back(Real("Dialog.Edit.FontSize", 9));
    table.push_back(Real("Dialog.LView.FontSize", 9));
    table.push_back(Int("KEEP.Property", 0));
    table.push_back(Text("KEEP.Host", "", true));
    table.push_back(Int("KEEP.Port", 8390));
    table.push_back(Int("KEEP.Interval", 5000));
    table.push_back(Text("Glimmora.LibraryName", "Glimmora.dll", true));
    // Read only when set (the designed file stays as it is): the bottles kept across starts; 0: none.
    table.push_back(SettingInfo{"History.Keep", CONFIGVALUE::Int(20000), false});
    // Read only when set: 1 shows a balloon with the channel and the first line of a bottle that
    // arrives while the window is away.
    table.push_back(SettingInfo{"Notice.Balloon", CONFIGVALUE::Int(0), false});
    // Written when the main window closes: its place on the desktop.
    table.push_back(SettingInfo{"WndMain.Left", CONFIGVALUE::Int(0), false});
    table.push_back(SettingInfo{"WndMain.Top", CONFIGVALUE::Int(0), false});
    // Written with the place: the window's size and whether it was maximised.
    table.push_back(SettingInfo{"WndMain.Width", CONFIGVALUE::Int(0), false});
    table.push_back(SettingInfo{"WndMain.Height", CONFIGVALUE::Int(0), false});
    table.push_back(SettingInfo{"WndMain.Maximized", CONFIGVALUE::Int(0), false});
    // "表示" ▸ "最小化中も再生": the viewer plays while the window is minimised (1) or not (0).
    table.push_back(SettingInfo{"WndMain.PlayMinimized", CONFIGVALUE::Int(1), false});
    // Written when the user confirms the channel dialog: the channels kept.
    table.push_back(SettingInfo{"SLPP.Channels", CONFIGVALUE::List({}, true), false});
    // Absent until the server assigns a user id.
    table.push_back(SettingInfo{"SLPP.LUID", CONFIGVALUE::Text("", true), false});
    return table;
}

}  // namespace

const std::vector<SettingInfo>& SettingsCatalogue() {
    static const std::vector<SettingInfo> table = BuildCatalogue();
    return table;
}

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
    const CONFIGVALUE* version = config.GetValue("Version", CFGV_STRING);
    if (!version || version->text != kProgramVersion)
        config.SetValue("Version", CONFIGVALUE::Text(std::string(kProgramVersion), true));
    config.Save();
}
