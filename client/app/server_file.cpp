#include "client/app/server_file.h"

#include <string_view>

namespace {

constexpr std::size_t kMaxHostBytes = 253;

bool AcceptableHost(std::string_view host) {
    return !host.empty() && host.size() <= kMaxHostBytes && host.front() != '-' && host.front() != '.' &&
           host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
               std::string_view::npos;
}

}  // namespace

bool TakeServerFile(CCONFIGFILE& config, const std::u16string& path) {
    CCONFIGFILE file(path);  // read only: never saved
    if (!file.Has("SLPP.Host")) return false;
    const std::string host = file.GetText("SLPP.Host");
    if (!AcceptableHost(host)) return false;
    config.SetValue("SLPP.Host", CONFIGVALUE::Text(host, true));
    for (const char* key : {"SLPP.HttpPort", "SLPP.StreamPort"}) {
        if (!file.Has(key)) continue;
        const std::int32_t port = file.GetInt(key, 0);
        if (port >= 1 && port <= 65535) config.SetValue(key, CONFIGVALUE::Int(port));
    }
    return true;
}
