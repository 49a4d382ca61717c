#include "client/app/server_file.h"

#include <string_view>

#include "common/config/drifmar_settings.h"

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
    if (!file.Has(kSlppHost.key)) return false;
    const std::string host = ReadSetting(file, kSlppHost);
    if (!AcceptableHost(host)) return false;
    WriteSetting(config, kSlppHost, host);
    // The file's server listens on the file's ports, the standard ones where it names none:
    // a port the settings had without a host would point elsewhere.
    for (const IntSetting* port : {&kSlppHttpPort, &kSlppStreamPort}) {
        const std::int32_t value = file.Has(port->key) ? ReadSetting(file, *port) : 0;
        if (value >= 1 && value <= 65535) WriteSetting(config, *port, value);
        else if (config.Has(port->key)) WriteSetting(config, *port, port->fallback);
    }
    return true;
}
