// Edges of the bottle server that an attack found: requests with bare LF line ends, heads
// with whitespace before a colon, an unknown HTTP version or CR-only line ends, the
// security headers of the files it serves besides its pages, HTTP requests sent to the admin
// port, IPv6 sources and the client's page reached over IPv6, and the program's zip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "server/admin_connection.h"
#include "tests/server/server_harness.h"

using namespace bsvtest;

namespace {

std::string Header(const std::string& reply, const std::string& name) {
  std::string head = reply.substr(0, reply.find("\r\n\r\n"));
  std::size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "<none>";
  // Skips the line end, the name and the ": " after it: for Content-Type that is 12 + 4 = 16
  // characters. When the header is the last one, no line end follows it in the cut head, find
  // gives npos, and substr then takes the rest.
  at += name.size() + 4;
  return head.substr(at, head.find("\r\n", at) - at);
}

// A connection to [::1]:port.
int ConnectV6(int port) {
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  // A server that never answers makes a read fail after 5 seconds instead of hanging the test run.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(static_cast<unsigned short>(port));
  a.sin6_addr = in6addr_loopback;
  // The socket is closed here on failure, so a caller that gets -1 has nothing to close; otherwise
  // the caller owns the descriptor.
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string ExchangeV6(int port, const std::string& request) {
  int fd = ConnectV6(port);
  // A failed connection comes back as text that no test here expects as a reply, so the test fails
  // on its own check.
  if (fd < 0) return "connect failed";
  SendAll(fd, request);
  std::string reply = ReadAll(fd);
  close(fd);
  return reply;
}

TEST(BottleServerEdges, RequestsWithBareLineFeedsAreAnsweredAtOnce) {
  TestServer s;  // the request deadline is 1 s in tests
  // The POST body is exactly the 28 bytes its Content-Length names, so a late answer cannot come
  // from a body still awaited. The last case mixes both kinds of line end in one head.
  struct Case {
    std::string request, must_hold;
  } cases[] = {
      {"GET / HTTP/1.0\n\n", "<h2>チャンネル</h2>"},
      {"GET /drifmar/ HTTP/1.1\nHost: 127.0.0.1\n\n", "SLPP.Host = &quot;127.0.0.1&quot;"},
      {"POST /bottle2.cgi HTTP/1.0\nContent-Length: 28\n\nCommand%3a+getChannels%0d%0a",
       "Command: getChannels\nResult: OK\n"},
      {"GET /xbtl.xsl HTTP/1.0\r\nHost: x\n\r\n", "<xsl:stylesheet"},
  };
  for (const Case& c : cases) {
    // Timing matters as much as the reply: a server that did not see the end of a head in bare
    // line feeds could still answer once its deadline of 1 s ran out. The 900 ms limit tells the
    // two apart.
    auto start = std::chrono::steady_clock::now();
    std::string reply = Exchange(s.ports().http, c.request);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(reply.substr(0, 15), "HTTP/1.0 200 OK") << c.request;
    EXPECT_NE(reply.find(c.must_hold), std::string::npos) << c.request << "\n" << reply.substr(0, 400);
    EXPECT_LT(took, std::chrono::milliseconds(900)) << c.request << ": answered only at the deadline";
  }
  // The server's own log gives the same proof from the other side: none of these requests may have
  // ended by the deadline.
  for (const std::string& line : s.LogLines()) EXPECT_EQ(line.find("timed out"), std::string::npos) << line;
}

TEST(BottleServerEdges, MalformedHeadsAreAnsweredAtOnceWithTheirStatus) {
  TestServer s;  // the request deadline is 1 s in tests: a request left waiting gets no answer
  // The heads that end in CR alone hold no line feed at all, so a reader that waits for one would
  // sit there until the deadline. The version cases must be refused by their request line, even
  // when a well-formed form post follows it.
  struct Case {
    std::string request, status;
  } cases[] = {
      {"POST /bottle2.cgi HTTP/1.0\r\nContent-Length : 28\r\n\r\nCommand%3a+getChannels%0d%0a",
       "HTTP/1.0 400 Bad Request"},
      {"GET / HTTP/9.9\r\n\r\n", "HTTP/1.0 505 HTTP Version Not Supported"},
      {"POST /bottle2.cgi HTTP/2.0\r\nContent-Length: 28\r\n\r\nCommand%3a+getChannels%0d%0a",
       "HTTP/1.0 505 HTTP Version Not Supported"},
      {"POST /bottle2.cgi HTTP/1.0\rContent-Length: 28\r\rCommand%3a+getChannels%0d%0a", "HTTP/1.0 400 Bad Request"},
      {"GET / HTTP/1.0\r\r", "HTTP/1.0 400 Bad Request"},
  };
  for (const Case& c : cases) {
    std::string reply = Exchange(s.ports().http, c.request);
    // Only the status line is compared; the rest of the reply is free to change.
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), c.status) << c.request;
  }
  for (const std::string& line : s.LogLines()) EXPECT_EQ(line.find("timed out"), std::string::npos) << line;
}

TEST(BottleServerEdges, FilesBesidesThePagesAllowNoScript) {
  std::string folder = TempFolder();
  std::string logs = folder + "/logs";
  ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
  // A log without any bottle is enough, since the test reads the headers and not the page made
  // from it.
  std::ofstream(logs + "/a.xml", std::ios::binary)
      << "<bottlelog saved=\"x\" generator=\"y\" version=\"1.0\"></bottlelog>";
  bsv::ServerOptions o = TestServer::Defaults();
  o.logs_dir = logs;
  TestServer s(folder, o);
  std::string host = "127.0.0.1:" + std::to_string(s.ports().http);
  // The Host of the request decides what the log's policy names, because the stylesheet is allowed
  // by its full address. The Host with a semicolon would add a directive of its own if it were
  // copied into the policy as it came, so for that one no source may appear.
  struct Case {
    std::string target, host, script_src;  // script_src: what the policy lets run, "" for nothing
  } cases[] = {
      {"/xbtl.xsl", host, ""},
      {"/logs/a.xml", host, "http://" + host + "/xbtl.xsl"},  // the stylesheet, applied to the log, nothing else
      {"/logs/a.xml", "[::1]:" + std::to_string(s.ports().http), ""},  // no policy source for that: nothing
      {"/logs/a.xml", "evil.example; script-src *", ""},
      {"/logs/a.html", host, ""},
      {"/", host, ""},
  };
  for (const Case& c : cases) {
    std::string r = Exchange(s.ports().http, "GET " + c.target + " HTTP/1.0\r\nHost: " + c.host + "\r\n\r\n");
    EXPECT_EQ(r.substr(0, 15), "HTTP/1.0 200 OK") << c.target;
    EXPECT_EQ(Header(r, "X-Content-Type-Options"), "nosniff") << c.target;
    std::string policy = Header(r, "Content-Security-Policy");
    // rfind from position 0 is a test for the start of the text: the policy must open by denying
    // everything, and later directives only add to that.
    EXPECT_EQ(policy.rfind("default-src 'none'; ", 0), 0u) << c.target << ": " << policy;
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos) << policy;
    EXPECT_EQ(policy.find('*'), std::string::npos) << policy;
    std::size_t at = policy.find("script-src ");
    // The 11 is the length of "script-src ". A policy without that directive counts as allowing
    // nothing, since scripts then fall back to default-src, which is 'none'. So "" stands for both
    // a missing and an empty list.
    std::string allowed = at == std::string::npos ? "" : policy.substr(at + 11, policy.find(';', at) - at - 11);
    EXPECT_EQ(allowed, c.script_src) << c.target << " with Host " << c.host << ": " << policy;
  }
}

TEST(AdminPort, KnowsAnHttpRequestLine) {
  // Case separates the two languages: "post" in small letters is an admin command, "POST" followed
  // by a target is HTTP. The target has to look like one, as "/x", "*" or a full address do, so
  // "POST" alone and "POST x" do not count.
  struct Case {
    const char* line;
    bool http;
  } cases[] = {
      {"POST / HTTP/1.1", true},
      {"GET /status HTTP/1.0", true},
      {"PUT /x", true},
      {"OPTIONS * HTTP/1.1", true},
      {"CONNECT http://127.0.0.1:9/ HTTP/1.1", true},
      {"status", false},
      {"post 雑談\t/x", false},
      {"fault http-status=500", false},
      {"POST", false},
      {"POST x", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(bsv::LooksLikeHttpRequestLine(c.line), c.http) << c.line;
}

TEST(AdminPort, RunsNothingSentInsideAnHttpRequest) {
  TestServer s;
  // What a page in a local browser can make it send: a request whose body holds commands.
  std::string body = "post 雑談\t\\h\\s[0]from a web page\\e\nfault http-status=500\n";
  // The first request is complete, with the commands in its body after the blank line. The second
  // has them straight after the request line, where a server that merely skipped up to a blank
  // line would have to deal with them differently.
  std::vector<std::string> sends = {
      "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.ports().admin) +
          "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
      "GET /?post HTTP/1.1\n" + body,
  };
  for (const std::string& send : sends) {
    int fd = Connect(s.ports().admin);
    ASSERT_TRUE(SendAll(fd, send));
    // An empty answer alone could also come from a read that timed out, so the close by the server
    // is checked as well.
    bool closed = false;
    std::string answer = ReadAll(fd, &closed);
    close(fd);
    EXPECT_TRUE(closed) << send;
    EXPECT_EQ(answer, "") << send;
  }
  // A command line before the request line is still served; nothing after it is.
  int fd = Connect(s.ports().admin);
  ASSERT_TRUE(SendAll(fd, "status\nPOST / HTTP/1.1\n" + body));
  std::string answer = ReadAll(fd);
  close(fd);
  EXPECT_EQ(answer.rfind("OK streams=", 0), 0u) << answer;
  // The first line feed is also the last character, so exactly one line came back: the answer to
  // "status", and none for the post and fault lines behind the request.
  EXPECT_EQ(answer.find('\n'), answer.size() - 1) << answer;
  // A count of zero covers all three connections above, since a post that had run on any of them
  // would have left a bottle.
  EXPECT_NE(s.Admin("status").find(" bottles=0 "), std::string::npos) << s.Admin("status");
  EXPECT_EQ(Exchange(s.ports().http, Request("bottle2.cgi", FormEncode("Command: getChannels\r\n"))).substr(0, 15),
            "HTTP/1.0 200 OK");  // no fault was queued
}

TEST(SourceAddresses, IPv6SourcesAreCountedByTheirPrefix) {
  // An IPv4 address, even one mapped into IPv6, is counted whole and the prefix does not matter.
  // At 56 bits, 2001:db8:1:2ff::1 keeps three groups (48 bits) and the upper 8 bits of the fourth,
  // so 02ff becomes 0200. A prefix of 128 leaves the address as it is, with no suffix.
  struct Case {
    const char* address;
    int prefix;
    const char* counted;
  } cases[] = {
      {"127.0.0.2", 64, "127.0.0.2"},
      {"::ffff:192.0.2.7", 64, "192.0.2.7"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", 64, "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", 64, "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", 64, "2001:db8:1:3::/64"},
      {"2001:db8:1:2ff::1", 56, "2001:db8:1:200::/56"},
      {"2001:db8:1:2::1", 128, "2001:db8:1:2::1"},
      {"2001:db8:1:2::1", 48, "2001:db8:1::/48"},
      {"::1", 64, "::/64"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bsv::CountedAddress(asio::ip::make_address(c.address), c.prefix), c.counted)
        << c.address << "/" << c.prefix;
}

TEST(SourceAddresses, AnIPv6ClientIsLimitedByItsPrefix) {
  bsv::ServerOptions o = TestServer::Defaults();
  o.bind = "::";
  // Two ids may be taken at once and the refill is set to 60 s, far longer than the test should
  // take, so the third request finds nothing left.
  o.service.new_id_burst = 2;
  o.service.new_id_refill_seconds = 60;
  TestServer s(TempFolder(), o);
  std::string request = Request("bottle2.cgi", FormEncode("Command: getNewId\r\nAgent: x\r\n"));
  EXPECT_EQ(Value(ExchangeV6(s.ports().http, request), "Result"), "OK");
  EXPECT_EQ(Value(ExchangeV6(s.ports().http, request), "Result"), "OK");
  EXPECT_EQ(Value(ExchangeV6(s.ports().http, request), "Result"), "NG");
  // The client connects from ::1, so the log has to name ::/64, the prefix that was counted, and
  // not the single address.
  bool noted = false;
  for (const std::string& line : s.LogLines())
    noted = noted || line == "getNewId: too many new ids from ::/64, refused";
  EXPECT_TRUE(noted);
  EXPECT_EQ(Value(Exchange(s.ports().http, request), "Result"), "OK");  // IPv4 loopback is another source
}

TEST(ClientPage, ReachedOverIPv6GivesTheIPv6AddressWithoutBrackets) {
  // The page fills in the host from the request's Host line, less its port and brackets. A mapped
  // address is shown as plain IPv4, and a bracketed text that is no address gives way to
  // placeholder words.
  struct Case {
    const char* bind;
    std::string host_line;  // "" for none
    const char* slpp_host;
    const char* note;  // part of the note, "" for none
  } cases[] = {
      {"::", "[::1]", "::1", ""},
      {"::", "[2001:db8::5]:8080", "2001:db8::5", ""},
      {"::", "[::ffff:192.0.2.7]", "192.0.2.7", ""},
      {"::1", "[::1]", "::1", ""},
      {"::", "[not-an-address]", "サーバーのホスト名", ""},
      {"::", "bottles.example.org:8080", "bottles.example.org", ""},
  };
  for (const Case& c : cases) {
    // The bind address is an option given at the start, so each case runs a server of its own.
    bsv::ServerOptions o = TestServer::Defaults();
    o.bind = c.bind;
    TestServer s(TempFolder(), o);
    std::string page = Body(ExchangeV6(s.ports().http, "GET /drifmar/ HTTP/1.1\r\nHost: " + c.host_line + "\r\n\r\n"));
    // The page is HTML, so the quotes around the setting's value arrive as &quot; and have to be
    // searched for in that form.
    EXPECT_NE(page.find("SLPP.Host = &quot;" + std::string(c.slpp_host) + "&quot;"), std::string::npos)
        << c.host_line << "\n"
        << page;
    if (*c.note) EXPECT_NE(page.find(c.note), std::string::npos) << c.host_line;
    else EXPECT_EQ(page.find("<p class=\"note\">"), std::string::npos) << c.host_line;
    EXPECT_EQ(page.find("SLPP.Host = &quot;["), std::string::npos) << c.host_line;
  }
}

TEST(ClientPage, OffersTheProgramsZip) {
  std::string folder = TempFolder();
  std::string zip = folder + "/Drifmar-1.0-x64.zip";
  std::string bytes = "PK\x03\x04";
  // Multiplying by 7 runs through all 256 byte values, zero bytes and line ends among them, so a
  // transfer that treats the zip as text would show. With the 4 bytes before it the file has
  // 300004 bytes, which the page gives as 301 KB: thousands of bytes, with the remainder counted
  // as one more.
  for (int i = 0; i < 300000; ++i) bytes.push_back(static_cast<char>(i * 7));
  std::ofstream(zip, std::ios::binary) << bytes;
  bsv::ServerOptions o = TestServer::Defaults();
  o.dist_zip = zip;
  TestServer s(folder, o);
  std::string page = Body(Exchange(s.ports().http, "GET /drifmar/ HTTP/1.0\r\n\r\n"));
  EXPECT_NE(page.find("<a href=\"/drifmar/Drifmar.zip\">Drifmar.zip</a>（301 KB"), std::string::npos) << page;
  std::string r = Exchange(s.ports().http, "GET /drifmar/Drifmar.zip HTTP/1.0\r\n\r\n");
  EXPECT_EQ(r.substr(0, 15), "HTTP/1.0 200 OK");
  EXPECT_EQ(Header(r, "Content-Type"), "application/zip");
  // The download has a fixed name, whatever the file is called on disk: Drifmar-1.0-x64.zip is
  // offered as Drifmar.zip.
  EXPECT_EQ(Header(r, "Content-Disposition"), "attachment; filename=\"Drifmar.zip\"");
  EXPECT_EQ(Header(r, "Content-Length"), std::to_string(bytes.size()));
  // Comparing inside EXPECT_TRUE keeps a failure from printing both 300 KB strings.
  EXPECT_TRUE(Body(r) == bytes);

  // Without a zip the page says where to get one and the address is not there.
  TestServer plain;
  EXPECT_EQ(Body(Exchange(plain.ports().http, "GET /drifmar/ HTTP/1.0\r\n\r\n")).find("Drifmar.zip"),
            std::string::npos);
  EXPECT_EQ(Exchange(plain.ports().http, "GET /drifmar/Drifmar.zip HTTP/1.0\r\n\r\n").substr(0, 12), "HTTP/1.0 404");
}

TEST(ClientPage, RefusesToStartWithAZipItCannotOffer) {
  std::string folder = TempFolder();
  std::string huge = folder + "/huge.zip";
  { std::ofstream(huge, std::ios::binary) << "PK"; }
  // The block above has closed the stream by now, so the file exists with its two bytes. Growing
  // it to one byte over the limit tests the exact edge without writing the data.
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(bsv::kMaxDistZipBytes + 1)), 0);  // sparse
  // The three kinds of bad path are a file that is too large, one that is not there, and a folder
  // in place of a file.
  for (const std::string& zip : {huge, folder + "/missing.zip", folder}) {
    bsv::SqliteStorage store;
    std::string error;
    ASSERT_TRUE(store.Open(folder + "/bottles.db", false, error));
    std::vector<bsv::Channel> channels;
    ASSERT_TRUE(bsv::ParseChannelConfig(bsv::DefaultChannelConfig(), channels, error));
    bsv::EventLog log;
    // The log lines are dropped; the test looks at the error text alone.
    log.SetSink([](const std::string&) {});
    bsv::StreamHub hub;
    bsv::BottleService service(store, channels, hub, log);
    asio::io_context io;
    bsv::ServerOptions o = TestServer::Defaults();
    o.dist_zip = zip;
    bsv::BottleServer server(io, service, log, o);
    // Start is called directly, because its return value and its error text are what is tested.
    // The io_context is never run.
    EXPECT_FALSE(server.Start(error)) << zip;
    EXPECT_NE(error.find("cannot offer"), std::string::npos) << error;
  }
}

}  // namespace
