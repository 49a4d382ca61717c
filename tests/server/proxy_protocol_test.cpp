// The PROXY protocol v2 in front of the HTTP and stream ports: the header's client address is
// the one the per-address limits count, the proxy's own checks (LOCAL) are served, and a
// connection without a valid header is closed unanswered; address bans take the header's address.
#include <gtest/gtest.h>

#include "server/proxy_header.h"
#include "tests/server/server_harness.h"

using namespace bsvtest;

namespace {

const std::string kSignature("\r\n\r\n\0\r\nQUIT\n", 12);

std::string Header(unsigned char command, unsigned char family, const std::string& addresses) {
  std::string h = kSignature;
  h.push_back(static_cast<char>(command));
  h.push_back(static_cast<char>(family));
  h.push_back(static_cast<char>(addresses.size() >> 8));
  h.push_back(static_cast<char>(addresses.size() & 0xFF));
  return h + addresses;
}

// Source and destination addresses with their ports, as the header carries them.
std::string Tcp4(const char* from, unsigned short port) {
  in_addr a{}, b{};
  inet_pton(AF_INET, from, &a);
  inet_pton(AF_INET, "127.0.0.1", &b);
  std::string s(reinterpret_cast<const char*>(&a), 4);
  s.append(reinterpret_cast<const char*>(&b), 4);
  s += {static_cast<char>(port >> 8), static_cast<char>(port & 0xFF), '\x23', '\x83'};
  return s;
}

std::string Tcp6(const char* from, unsigned short port) {
  in6_addr a{}, b{};
  inet_pton(AF_INET6, from, &a);
  inet_pton(AF_INET6, "::1", &b);
  std::string s(reinterpret_cast<const char*>(&a), 16);
  s.append(reinterpret_cast<const char*>(&b), 16);
  s += {static_cast<char>(port >> 8), static_cast<char>(port & 0xFF), '\x23', '\x83'};
  return s;
}

TEST(ProxyHeader, CasesOfTheBinaryHeader) {
  struct Case {
    const char* name;
    std::string bytes;
    bsv::ProxyParse result;
    bool local;
    std::string client;  // address:port when not local
  };
  std::string too_long = Header(0x21, 0x11, std::string(bsv::kMaxProxyHeaderRest + 1, 'x'));
  std::string version1 = "PROXY TCP4 203.0.113.7 127.0.0.1 5555 9871\r\n";
  std::string wrong_version = Header(0x11, 0x11, Tcp4("203.0.113.7", 5555));
  std::string with_tlv = Header(0x21, 0x11, Tcp4("198.51.100.2", 40000) + std::string("\x04\x00\x01z", 4));
  const Case cases[] = {
      {"tcp4", Header(0x21, 0x11, Tcp4("203.0.113.7", 5555)), bsv::ProxyParse::kDone, false, "203.0.113.7:5555"},
      {"tcp6", Header(0x21, 0x21, Tcp6("2001:db8::7", 443)), bsv::ProxyParse::kDone, false, "2001:db8::7:443"},
      {"tcp4 with a TLV after the addresses", with_tlv, bsv::ProxyParse::kDone, false, "198.51.100.2:40000"},
      {"local (a health check)", Header(0x20, 0x00, ""), bsv::ProxyParse::kDone, true, ""},
      {"proxy of a family we do not know", Header(0x21, 0x31, std::string(216, '\0')), bsv::ProxyParse::kDone, true,
       ""},
      {"tcp4 too short for its addresses", Header(0x21, 0x11, std::string(11, '\0')), bsv::ProxyParse::kBad, true, ""},
      {"tcp6 too short for its addresses", Header(0x21, 0x21, std::string(35, '\0')), bsv::ProxyParse::kBad, true, ""},
      {"longer than we take", too_long, bsv::ProxyParse::kBad, true, ""},
      {"the text version 1", version1, bsv::ProxyParse::kBad, true, ""},
      {"version 1 in the binary form", wrong_version, bsv::ProxyParse::kBad, true, ""},
      {"an HTTP request", "POST /bottle2.cgi HTTP/1.0\r\n\r\n", bsv::ProxyParse::kBad, true, ""},
  };
  for (const Case& c : cases) {
    bsv::ProxySource source;
    EXPECT_EQ(bsv::ParseProxyHeader(c.bytes, source), c.result) << c.name;
    if (c.result != bsv::ProxyParse::kDone) continue;
    EXPECT_EQ(source.local, c.local) << c.name;
    if (!c.local) {
      EXPECT_EQ(source.client.address().to_string() + ":" + std::to_string(source.client.port()), c.client) << c.name;
    }
  }
}

bsv::ServerOptions Proxied() {
  bsv::ServerOptions o = TestServer::Defaults();
  o.proxy_protocol = true;
  o.service.new_id_burst = 1;  // one getNewId per address, so that the counted address shows
  o.service.new_id_refill_seconds = 3600;
  return o;
}

std::string GetNewIdVia(int port, const std::string& header) {
  return Exchange(port, header + Request("bottle2.cgi", FormEncode("Command: getNewId\r\nAgent: x\r\n")));
}

TEST(ProxyProtocol, TheHeadersAddressIsTheOneCounted) {
  TestServer s(TempFolder(), Proxied());
  std::string a = Header(0x21, 0x11, Tcp4("203.0.113.7", 5555)), b = Header(0x21, 0x11, Tcp4("203.0.113.8", 5556));
  EXPECT_EQ(Value(GetNewIdVia(s.ports().http, a), "Result"), "OK");
  EXPECT_EQ(Value(GetNewIdVia(s.ports().http, a), "Result"), "NG") << "the second id of one client address was given";
  EXPECT_EQ(Value(GetNewIdVia(s.ports().http, b), "Result"), "OK")
      << "another client behind the same proxy was refused";
  // The proxy's own check (LOCAL) is served as the proxy's connection.
  std::string page = Exchange(s.ports().http, Header(0x20, 0x00, "") + "GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(page.substr(0, 15), "HTTP/1.0 200 OK");
  // A stream behind the proxy: greeted and accepted like any other.
  std::string luid = Value(GetNewIdVia(s.ports().http, Header(0x21, 0x21, Tcp6("2001:db8::9", 7))), "NewID");
  int fd = Connect(s.ports().stream);
  SendAll(fd, Header(0x21, 0x11, Tcp4("203.0.113.9", 6000)) + "POST /\r\n\r\n" + luid + "\r\n");
  SetReceiveTimeout(fd, 5000);
  char buf[64] = {};
  ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
  close(fd);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0),
            "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n");
  // The stream's loop greets it and the main loop writes the line: the line may come a moment
  // after the greeting.
  bool logged = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5); !logged;) {
    for (const std::string& line : s.LogLines()) logged |= line.find("203.0.113.9") != std::string::npos;
    if (logged || std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(logged) << "the stream was not logged under the client's address within 5 s";
}

TEST(ProxyProtocol, ConnectionsWithoutAValidHeaderAreClosedUnanswered) {
  TestServer s(TempFolder(), Proxied());
  const std::string cases[] = {
      Request("bottle2.cgi", FormEncode("Command: getNewId\r\nAgent: x\r\n")),  // no header at all
      "PROXY TCP4 203.0.113.7 127.0.0.1 5555 80\r\n" + Request("bottle2.cgi", "x"),
      Header(0x21, 0x11, std::string(11, '\0')) + Request("bottle2.cgi", "x"),
  };
  for (const std::string& c : cases) {
    bool closed = false;
    EXPECT_EQ(Exchange(s.ports().http, c, &closed), "");
    EXPECT_TRUE(closed);
  }
  // Half a header, then nothing: closed within the timeout (1 s in these tests).
  int fd = Connect(s.ports().http);
  SendAll(fd, kSignature);
  SetReceiveTimeout(fd, 5000);
  auto start = std::chrono::steady_clock::now();
  char c;
  EXPECT_LE(recv(fd, &c, 1, 0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  close(fd);
  EXPECT_EQ(Value(GetNewIdVia(s.ports().http, Header(0x21, 0x11, Tcp4("203.0.113.7", 1))), "Result"), "OK");
}

}  // namespace

namespace {

// An address ban behind the proxy takes the header's client address, whole: two IPv6 clients
// of one /64 (one source for the limits) are told apart by a ban of one of them.
TEST(ProxyProtocol, AnAddressBanTakesTheHeadersWholeClientAddress) {
  setenv("TZ", "UTC", 1);  // the end of a ban is written in local time
  tzset();
  bsv::ServerOptions o = TestServer::Defaults();
  o.proxy_protocol = true;
  TestServer s(TempFolder(), o);
  ASSERT_EQ(s.Admin("ban address 2001:db8:1:2::7 60 x"),
            "OK address 2001:db8:1:2::7/128 banned until "
            "2026/01/01 00:01 UTC");
  ASSERT_EQ(s.Admin("ban address 203.0.113.0/24 60 y"), "OK address 203.0.113.0/24 banned until 2026/01/01 00:01 UTC");
  struct Case {
    std::string header;
    bool banned;
  } cases[] = {
      {Header(0x21, 0x21, Tcp6("2001:db8:1:2::7", 5000)), true},
      {Header(0x21, 0x21, Tcp6("2001:db8:1:2::8", 5000)), false},  // the same /64
      {Header(0x21, 0x21, Tcp6("::ffff:203.0.113.200", 5000)), true},
      {Header(0x21, 0x11, Tcp4("203.0.113.1", 5000)), true},
      {Header(0x21, 0x11, Tcp4("203.0.114.1", 5000)), false},
      {Header(0x20, 0x00, ""), false},  // the proxy's own connection (127.0.0.1)
  };
  for (const Case& c : cases)
    EXPECT_EQ(Value(GetNewIdVia(s.ports().http, c.header), "Result"), c.banned ? "NG" : "OK") << &c - cases;
}

}  // namespace
