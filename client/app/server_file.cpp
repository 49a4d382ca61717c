#include "client/app/server_file.h"

#include <string_view>
#include <utility>

namespace {

constexpr std::size_t kMaxHostBytes = 253;
constexpr std::int32_t kStandardHttpPort = 80;
constexpr std::int32_t kStandardStreamPort = 9871;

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
    // The file's server listens on the file's ports, the standard ones where it names none:
    // a port the settings had without a host would point elsewhere.
    const std::pair<const char*, std::int32_t> ports[] = {{"SLPP.HttpPort", kStandardHttpPort},
                                                          {"SLPP.StreamPort", kStandardStreamPort}};
    for (const auto& [key, standard] : ports) {
        const std::int32_t port = file.Has(key) ? file.GetInt(key, 0) : 0;
        if (port >= 1 && port <= 65535) config.SetValue(key, CONFIGVALUE::Int(port));
        else if (config.Has(key)) config.SetValue(key, CONFIGVALUE::Int(standard));
    }
    return true;
}
