// Addresses and address ranges for bans: "192.0.2.1", "192.0.2.0/24", "2001:db8::1",
// "2001:db8:1::/48". An IPv4 address mapped into IPv6 (::ffff:192.0.2.1) is the IPv4 address,
// as for the per-address limits.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bsv {

struct AddressRange {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four; the bits past the prefix are 0
  int prefix = 0;                        // bits: up to 32 for IPv4, 128 for IPv6

  // The canonical text: the address, '/' and the prefix ("192.0.2.0/24", "2001:db8::1/128").
  std::string Text() const;
  // Whether every address of `other` lies in this range.
  bool Contains(const AddressRange& other) const;
};

// "ADDR" or "ADDR/PREFIX" (no spaces, no brackets); a whole address without a prefix. The
// bits past the prefix are cleared. nullopt when it is no address or the prefix is out of range.
std::optional<AddressRange> ParseAddressRange(std::string_view text);

// A connection's peer as the server names it, "ADDR:PORT" (an IPv6 address without brackets,
// the port after its last colon), as a range of one address; nullopt when it is none.
std::optional<AddressRange> PeerAddress(std::string_view peer);

}  // namespace bsv
