/*
 * Turns the text of an address or range into a family flag, 16 bytes and a prefix length, and
 * tests whether one range lies in another. ParseAddress gives a whole address and
 * ParseAddressRange narrows it; both results keep the bits past the prefix at zero, which lets
 * Contains mask the other range and compare bytes directly.
 */
#include "server/address_range.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "server/request_parsers.h"

namespace bsv {
namespace {

void ClearPast(AddressRange& r) {
  for (int i = 0; i < 16; ++i) {
    // The number of high bits byte i keeps. For prefix 20, bytes 0 and 1 keep 8, byte 2 keeps 4
    // (0xFF00 >> 4 ends in 0xF0) and the rest keep none.
    int keep = std::max(0, std::min(8, r.prefix - 8 * i));
    r.bytes[static_cast<std::size_t>(i)] &= static_cast<std::uint8_t>(0xFF00 >> keep);
  }
}

std::optional<AddressRange> ParseAddress(std::string_view text) {
  if (text.empty() || text.size() > 45) return std::nullopt;
  char buf[64];
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  AddressRange r;
  if (inet_pton(AF_INET, buf, r.bytes.data()) == 1) {
    r.prefix = 32;
    return r;
  }
  if (inet_pton(AF_INET6, buf, r.bytes.data()) != 1) return std::nullopt;
  static const std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(r.bytes.data(), kMapped, 12) == 0) {
    std::memmove(r.bytes.data(), r.bytes.data() + 12, 4);
    std::memset(r.bytes.data() + 4, 0, 12);
    r.prefix = 32;
    return r;
  }
  r.v6 = true;
  r.prefix = 128;
  return r;
}

}  // namespace

std::string AddressRange::Text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
  return std::string(buf) + "/" + std::to_string(prefix);
}

bool AddressRange::Contains(const AddressRange& other) const {
  // A shorter prefix is the wider range, so a /16 can never lie in a /24.
  if (v6 != other.v6 || other.prefix < prefix) return false;
  AddressRange masked = other;
  masked.prefix = prefix;
  ClearPast(masked);
  return masked.bytes == bytes;
}

std::optional<AddressRange> ParseAddressRange(std::string_view text) {
  std::size_t slash = text.find('/');
  auto r = ParseAddress(text.substr(0, slash));
  if (!r) return std::nullopt;
  if (slash != std::string_view::npos) {
    auto prefix = ParseDecimal(text.substr(slash + 1));
    int most = r->v6 ? 128 : 32;
    // A mapped IPv4 address with an IPv6 prefix counts its bits past the 96 of the mapping.
    bool mapped = !r->v6 && text.find(':') != std::string_view::npos;
    if (!prefix) return std::nullopt;
    long long bits = *prefix - (mapped ? 96 : 0);
    if (bits < 0 || bits > most) return std::nullopt;
    r->prefix = static_cast<int>(bits);
  }
  ClearPast(*r);
  return r;
}

std::optional<AddressRange> PeerAddress(std::string_view peer) {
  std::size_t colon = peer.rfind(':');
  if (colon == std::string_view::npos || !ParseDecimal(peer.substr(colon + 1))) return std::nullopt;
  return ParseAddress(peer.substr(0, colon));
}

}  // namespace bsv
