/*
 * Decides from the first 16 bytes whether a connection opens with an accepted proxy header, then
 * reads the client's endpoint out of the complete one. ProxyRestLength tells a caller how many
 * more bytes to collect. ParseProxyHeader wants start and rest together in one view and repeats
 * the same checks.
 */
#include "server/proxy_header.h"

#include <cstring>
#include <optional>

namespace bsv {
namespace {

constexpr unsigned char kSignature[12] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};

// A plain char may be signed: 0xC8 would then widen to a negative number and spoil the shifts
// below.
unsigned Byte(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

}  // namespace

std::optional<std::size_t> ProxyRestLength(std::string_view start) {
  if (start.size() < kProxyHeaderStart || std::memcmp(start.data(), kSignature, sizeof kSignature) != 0)
    return std::nullopt;
  unsigned version = Byte(start, 12) >> 4, command = Byte(start, 12) & 0x0F;
  if (version != 2 || command > 1) return std::nullopt;
  // Big-endian: the bytes 0x01 0x04 give 1 << 8 | 4 = 260.
  std::size_t rest = Byte(start, 14) << 8 | Byte(start, 15);
  if (rest > kMaxProxyHeaderRest) return std::nullopt;
  return rest;
}

ProxyParse ParseProxyHeader(std::string_view header, ProxySource& out) {
  auto rest = ProxyRestLength(header);
  if (!rest || header.size() != kProxyHeaderStart + *rest) return ProxyParse::kBad;
  out = ProxySource{};
  bool proxied = (Byte(header, 12) & 0x0F) == 1;
  unsigned family = Byte(header, 13);
  std::string_view a = header.substr(kProxyHeaderStart);
  if (!proxied) return ProxyParse::kDone;  // LOCAL: the proxy speaking for itself
  if (family == 0x11) {                    // TCP over IPv4: source, destination, their ports
    // Two 4-byte addresses and two 2-byte ports make 12, with the source port at offset 8. A
    // longer rest is accepted and its tail ignored.
    if (a.size() < 12) return ProxyParse::kBad;
    asio::ip::address_v4::bytes_type b;
    for (std::size_t i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(a[i]);
    out.client =
        asio::ip::tcp::endpoint(asio::ip::address_v4(b), static_cast<unsigned short>(Byte(a, 8) << 8 | Byte(a, 9)));
    out.local = false;
  } else if (family == 0x21) {  // TCP over IPv6
    if (a.size() < 36) return ProxyParse::kBad;
    asio::ip::address_v6::bytes_type b;
    for (std::size_t i = 0; i < 16; ++i) b[i] = static_cast<unsigned char>(a[i]);
    out.client =
        asio::ip::tcp::endpoint(asio::ip::address_v6(b), static_cast<unsigned short>(Byte(a, 32) << 8 | Byte(a, 33)));
    out.local = false;
  }
  // Any other family (UDP, UNIX, unspecified) is taken as the proxy's own connection.
  return ProxyParse::kDone;
}

}  // namespace bsv
