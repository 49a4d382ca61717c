/*
 * Serves list and port settings from the configuration file, with the setting's default standing
 * in for a missing key.
 */
#include "common/config/setting.h"

namespace {

std::vector<std::string> DefaultItems(const ListSetting& s) {
    return s.items ? std::vector<std::string>(s.items, s.items + s.count) : std::vector<std::string>{};
}

}  // namespace

std::vector<std::string> ReadSetting(CCONFIGFILE& config, const ListSetting& s) {
    const CONFIGVALUE* value = config.GetValue(s.key, CFGV_LIST);
    // The list is copied out because the holder lasts only until the next GetValue.
    return value ? value->list : DefaultItems(s);
}

std::uint16_t ReadPortSetting(CCONFIGFILE& config, const IntSetting& s) {
    if (!config.Has(s.key)) return static_cast<std::uint16_t>(s.fallback);
    const std::int32_t port = ReadSetting(config, s);
    // Without the upper bound, 70000 would wrap to port 4464.
    return static_cast<std::uint16_t>(port > 0 && port <= 0xFFFF ? port : s.fallback);
}

CONFIGVALUE DefaultValue(const ListSetting& s) { return CONFIGVALUE::List(DefaultItems(s), s.quoted); }
