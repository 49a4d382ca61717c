// Name lookup of the bottle server and the keep-alive host. The connection objects try the
// host text as a dotted IPv4 address first and ask the resolver only for real names; tests
// install a resolver of their own to count or fail lookups.
#pragma once
#include <cstdint>
#include <string>

namespace dm {

constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;  // "not resolved", in network order too

class IHostResolver {
public:
    virtual ~IHostResolver() = default;
    // The first IPv4 address of `host` in network byte order, or kNoAddress when the name
    // cannot be resolved. Blocks the calling thread while the platform's resolver works.
    virtual std::uint32_t Lookup(const std::string& host) = 0;
};

// The platform's resolver.
IHostResolver& SystemResolver();

// Dotted address first (inet_addr), then `resolver`. An empty host is never resolved.
std::uint32_t ResolveHost(const std::string& host, IHostResolver& resolver);

}  // namespace dm
