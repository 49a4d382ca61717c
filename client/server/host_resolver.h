// Name lookup of the bottle server and the keep-alive host. The connection objects take a
// numeric address (IPv4, or IPv6 with or without brackets) as it stands and ask the resolver
// only for real names; tests install a resolver of their own to count lookups, fail them or
// give a name several addresses in an order of their choosing.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dm {

enum class AddressFamily : std::uint8_t { kAny, kIPv4, kIPv6 };

// One address of a host: IPv4 (the first four bytes) or IPv6, in network byte order.
struct HostAddress {
    AddressFamily family = AddressFamily::kIPv4;
    std::array<std::uint8_t, 16> bytes{};
    std::uint32_t scope = 0;  // the interface of a link-local IPv6 address

    static HostAddress IPv4(std::uint32_t networkOrder);
    static HostAddress IPv6(const std::array<std::uint8_t, 16>& bytes, std::uint32_t scope = 0);
    bool operator==(const HostAddress& other) const {
        return family == other.family && bytes == other.bytes && scope == other.scope;
    }
};
using HostAddresses = std::vector<HostAddress>;

// A name gives at most this many addresses; the rest are not tried.
constexpr std::size_t kMaxHostAddresses = 16;

class IHostResolver {
public:
    virtual ~IHostResolver() = default;
    // Every address of `host`, IPv4 and IPv6, in the order they are to be tried (the
    // platform's order), without repeats; empty when the name cannot be resolved. Blocks the
    // calling thread while the platform's resolver works.
    virtual HostAddresses Lookup(const std::string& host) = 0;
};

// The platform's resolver (getaddrinfo).
IHostResolver& SystemResolver();

// A numeric address as it stands, else `resolver`'s answer, cut to kMaxHostAddresses. An
// empty host is never resolved. Non-empty means the name resolves.
HostAddresses ResolveHost(const std::string& host, IHostResolver& resolver);

// The first address of `family` among `addresses`, else the first of all; null when empty.
const HostAddress* PreferFamily(const HostAddresses& addresses, AddressFamily family);

}  // namespace dm
