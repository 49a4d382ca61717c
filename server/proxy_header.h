// The PROXY protocol, version 2, as a TCP proxy in front of the nodes sends it at the start
// of every connection: the client's address, so that the per-address limits count users and
// not the proxy. Only the binary version 2 is taken; anything else ends the connection.
#pragma once
#include <asio.hpp>
#include <cstddef>
#include <optional>
#include <string_view>

namespace bsv {

constexpr std::size_t kProxyHeaderStart = 16;     // signature, command, family, length
constexpr std::size_t kMaxProxyHeaderRest = 512;  // addresses and TLVs we take at most

enum class ProxyParse { kNeedMore, kDone, kBad };

struct ProxySource {
  bool local = true;  // LOCAL (the proxy's own check), or a family we do not know: the socket's peer
  asio::ip::tcp::endpoint client;
};

// The length of the header's rest from its first 16 bytes, or nullopt when they are no
// PROXY v2 header (or it is longer than we take).
std::optional<std::size_t> ProxyRestLength(std::string_view start);
// The whole header (start and rest): kDone with out filled, or kBad.
ProxyParse ParseProxyHeader(std::string_view header, ProxySource& out);

}  // namespace bsv
