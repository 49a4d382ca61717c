/*
 * Reads and writes the server part of the configuration and keeps one ID per server host. The ID
 * of the current host is in kSlppLuid, those of earlier hosts in the list kSlppServerIds. When the
 * host changes, ServerSettings_Write moves the old ID to the list and brings back the new host's,
 * if there is one. Hosts are matched by ServerSettings_SameHost throughout.
 */
#include "client/app/server_settings.h"

#include <algorithm>
#include <vector>

#include "common/config/config_file.h"

namespace {

// The result points into the caller's text and is valid only as long as that text.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A port key: written when it exists or when it leaves its default.
void WritePort(CCONFIGFILE& config, const IntSetting& setting, std::uint16_t port) {
    // An existing key is rewritten even with the default: skipping it would leave an earlier 8080
    // in force after a return to 80.
    if (!config.Has(setting.key) && port == setting.fallback) return;
    WriteSetting(config, setting, port);
}

struct KeptId {
    std::string host, id;
};

std::vector<KeptId> ReadIds(CCONFIGFILE& config) {
    std::vector<KeptId> ids;
    for (const std::string& item : ReadSetting(config, kSlppServerIds)) {
        const std::string_view text = Trim(item);
        const std::size_t space = text.find(' ');
        // An entry without a space is passed over here, and so disappears at the next WriteIds.
        if (space == std::string_view::npos) continue;
        // Splits at the first space: "a.example 12 3" gives the host "a.example" and the ID "12
        // 3".
        const std::string_view host = Trim(text.substr(0, space)), id = Trim(text.substr(space + 1));
        if (!host.empty() && !id.empty()) ids.push_back({std::string(host), std::string(id)});
    }
    return ids;
}

void WriteIds(CCONFIGFILE& config, const std::vector<KeptId>& ids) {
    std::vector<std::string> items;
    // Keeps the last kMaxServerIds entries, since new ones are added at the end; two too many make
    // `first` 2. The test keeps the unsigned subtraction from wrapping.
    const std::size_t first = ids.size() > kMaxServerIds ? ids.size() - kMaxServerIds : 0;
    for (std::size_t i = first; i < ids.size(); ++i) items.push_back(ids[i].host + " " + ids[i].id);
    WriteSetting(config, kSlppServerIds, std::move(items));
}

}  // namespace

std::string ServerSettings_Host(CCONFIGFILE& config) {
    // An absent key gives an empty host, whatever the setting's fallback is.
    return config.Has(kSlppHost.key) ? ReadSetting(config, kSlppHost) : "";
}

SERVERSETTINGS ServerSettings_Read(CCONFIGFILE& config) {
    SERVERSETTINGS s;
    s.host = ServerSettings_Host(config);
    s.httpPort = ReadPortSetting(config, kSlppHttpPort);
    s.streamPort = ReadPortSetting(config, kSlppStreamPort);
    s.keepHost = ReadSetting(config, kKeepHost);
    s.keepPort = ReadPortSetting(config, kKeepPort);
    return s;
}

std::optional<std::uint16_t> ServerSettings_ParsePort(std::u16string_view text) {
    while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    // Five digits at most also keep `value` from overflowing; "00080" still gives 80.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - u'0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Ignores outer blanks and the case of ASCII letters, so " Example.COM" equals "example.com". Two
// blank hosts are equal too.
bool ServerSettings_SameHost(std::string_view a, std::string_view b) {
    a = Trim(a);
    b = Trim(b);
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string> ServerSettings_KeptId(CCONFIGFILE& config, std::string_view host) {
    for (const KeptId& kept : ReadIds(config)) {
        if (ServerSettings_SameHost(kept.host, host)) return kept.id;
    }
    return std::nullopt;
}

void ServerSettings_Write(CCONFIGFILE& config, const SERVERSETTINGS& settings) {
    // Read before the new host is written below, which would overwrite it.
    const std::string oldHost = ServerSettings_Host(config);
    const std::string newHost(Trim(settings.host));
    if (!ServerSettings_SameHost(oldHost, newHost)) {
        std::vector<KeptId> ids = ReadIds(config);
        auto drop = [&](std::string_view host) {
            ids.erase(std::remove_if(ids.begin(), ids.end(),
                                     [&](const KeptId& k) { return ServerSettings_SameHost(k.host, host); }),
                      ids.end());
        };
        std::optional<std::string> newId;
        for (const KeptId& kept : ids) {
            if (ServerSettings_SameHost(kept.host, newHost)) newId = kept.id;
        }
        // This ID becomes the current one, so its entry leaves the list. From host a with ID 1 and
        // the list "b 2", a change to b gives ID 2 and the list "a 1".
        drop(newHost);
        const std::string oldId = config.Has(kSlppLuid.key) ? ReadSetting(config, kSlppLuid) : "";
        // Dropping before adding avoids a second entry for the host and makes it the newest, the
        // last to be cut.
        if (!Trim(oldHost).empty() && !oldId.empty()) {
            drop(oldHost);
            ids.push_back({std::string(Trim(oldHost)), oldId});
        }
        // An empty list is written only to clear an existing key.
        if (!ids.empty() || config.Has(kSlppServerIds.key)) WriteIds(config, ids);
        if (newId) {
            WriteSetting(config, kSlppLuid, *newId);
        } else {
            // Otherwise the old host's ID would pass for the new host's.
            config.Remove(kSlppLuid.key);
        }
    }
    WriteSetting(config, kSlppHost, newHost);
    WritePort(config, kSlppHttpPort, settings.httpPort);
    WritePort(config, kSlppStreamPort, settings.streamPort);
    WriteSetting(config, kKeepHost, std::string(Trim(settings.keepHost)));
    // Written even at its default, unlike the two ports above.
    WriteSetting(config, kKeepPort, settings.keepPort);
}
