// The bottle server the client connects to, as the settings hold it: the host and the two
// ports of SLPP.Host, SLPP.HttpPort and SLPP.StreamPort, the keep-alive's KEEP.Host and
// KEEP.Port, and the user id of each server (SLPP.LUID for the current one, SLPP.ServerIds
// for the others, each item "host id"). Portable: the server dialog reads and writes through
// here, and the other readers of SLPP.Host may too.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/config/drifmar_settings.h"

class CCONFIGFILE;

// The settings of one server, Shift-JIS texts.
struct SERVERSETTINGS {
    std::string host;
    std::uint16_t httpPort = kSlppHttpPort.fallback;
    std::uint16_t streamPort = kSlppStreamPort.fallback;
    std::string keepHost;  // empty: no keep-alive datagrams
    std::uint16_t keepPort = kKeepPort.fallback;
};

// The other servers' ids kept at most; the one used longest ago goes first.
constexpr std::size_t kMaxServerIds = 64;

// The host of SLPP.Host as stored (Shift-JIS), empty when the setting is missing.
std::string ServerSettings_Host(CCONFIGFILE& config);
// The settings as the connection reads them: a missing or out-of-range port is its default.
SERVERSETTINGS ServerSettings_Read(CCONFIGFILE& config);
// A port typed by the user: decimal digits (spaces around them allowed), 1 to 65535.
std::optional<std::uint16_t> ServerSettings_ParsePort(std::u16string_view text);
// Host names compare without regard to ASCII case and spaces around them.
bool ServerSettings_SameHost(std::string_view a, std::string_view b);
// The id kept for `host` in SLPP.ServerIds, or none.
std::optional<std::string> ServerSettings_KeptId(CCONFIGFILE& config, std::string_view host);
// Stores the settings (the file is not written). When the host changes, the current server's
// SLPP.LUID goes into SLPP.ServerIds under the old host, and the new host's kept id, if any,
// becomes SLPP.LUID (otherwise SLPP.LUID is removed, so that the next connect asks the new
// server for an id). A port key that is missing stays missing while it holds its default.
void ServerSettings_Write(CCONFIGFILE& config, const SERVERSETTINGS& settings);
