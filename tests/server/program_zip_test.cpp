// The program's zip with this server in it: the CRC-32, the plan of the zip with one more
// entry against zips made by Info-ZIP's zip (checked by unzip), the zips it refuses, and the
// server's /drifmar/ page and /drifmar/Drifmar.zip with --public-host.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "server/program_zip.h"
#include "tests/server/server_harness.h"

using namespace bsvtest;

namespace {

// Builds small zips with the installed zip program, has the server's code plan the same zip with a
// settings file added, and lets unzip judge the outcome. MadeZip supplies the input bytes, Reader
// presents them as a random-access source to PlanZipWithServerFile, and Planned joins the kept
// prefix with the new tail into a whole zip. Shell runs the outside programs and hands back what
// they printed, so contents are compared as strings. The PublicHost tests take the same path
// through a running server, fetching page and zip with Get, and end with hosts and zips that must
// keep a server from starting.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the bytes are on disk
// before a later command or server reads them. An existing file is truncated and rewritten under
// the same path.
void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Runs a shell command; its standard output, and its exit code in code.
std::string Shell(const std::string& command, int& code) {
  std::string out = TempFolder() + "/run.out";
  // Standard error goes into the same file, so a failed command's complaint can be shown, and an
  // exact comparison of the output also fails on a warning. In a chain joined by && the
  // redirection covers just the last command.
  int status = std::system((command + " >" + out + " 2>&1").c_str());
  // A command that did not exit normally gives -1, which no expected exit code equals.
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ReadAll(out);
}

// The returned function refers to bytes without copying them, so the string must outlive it.
bsv::ReadAt Reader(const std::string& bytes) {
  return [&bytes](std::uint64_t offset, std::size_t n, std::string& out) {
    // Testing the offset first keeps the unsigned subtraction from wrapping. With 10 bytes, offset
    // 8 and n 3, 10 - 8 = 2 is less than 3 and the read is refused; out is left as it was.
    if (offset > bytes.size() || bytes.size() - offset < n) return false;
    out = bytes.substr(offset, n);
    return true;
  };
}

// A zip made by zip(1) from files (path in the zip, content), run in a folder of its own;
// flags go to zip (-0 stored, -fz Zip64, ...).
std::string MadeZip(const std::vector<std::pair<std::string, std::string>>& files, const std::string& flags = "") {
  // Names are put between single quotes for the shell, so they must not contain one themselves.
  std::string folder = TempFolder();
  std::string names;
  for (const auto& [name, content] : files) {
    std::string path = folder + "/" + name;
    std::string cmd = "mkdir -p \"$(dirname '" + path + "')\"";
    int code = 0;
    Shell(cmd, code);
    WriteAll(path, content);
    // Each file is named to zip explicitly instead of its folder, so the zip gets no entries for
    // directories and the entry counts in the tests equal the number of files.
    names += " '" + name + "'";
  }
  int code = 0;
  // The cd makes the stored names relative to the folder, as in "Drifmar/Drifmar.exe".
  std::string said = Shell("cd '" + folder + "' && zip -q -X " + flags + " made.zip" + names, code);
  EXPECT_EQ(code, 0) << said;
  return ReadAll(folder + "/made.zip");
}

// The first plan.prefix bytes of the old zip stay untouched; the tail stands in for everything
// after them.
std::string Planned(const std::string& zip, const bsv::ZipPlan& plan) { return zip.substr(0, plan.prefix) + plan.tail; }

// The second argument of Crc32 carries the result of the bytes before, so a long input can be
// summed piece by piece.
TEST(ProgramZip, Crc32OfKnownTexts) {
  struct Case {
    std::string bytes;
    std::uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(1, '\0'), 0xD202EF8Du},
      {std::string("\xff\xff\xff\xff", 4), 0xFFFFFFFFu},
  };
  for (const Case& c : cases) EXPECT_EQ(bsv::Crc32(c.bytes), c.crc) << c.bytes;
  // In two pieces as in one.
  EXPECT_EQ(bsv::Crc32("56789", bsv::Crc32("1234")), 0xCBF43926u);
}

// With ports 80 and 9871 the host line alone is expected; with 8080 and 19871 both port lines
// follow it. Each line ends in CR LF.
TEST(ProgramZip, ServerFileTextGivesTheLinesOfTheSettings) {
  EXPECT_EQ(bsv::ServerFileText("bottle.example.org", 80, 9871), "SLPP.Host = \"bottle.example.org\"\r\n");
  EXPECT_EQ(bsv::ServerFileText("192.0.2.1", 8080, 19871),
            "SLPP.Host = \"192.0.2.1\"\r\nSLPP.HttpPort = 8080\r\nSLPP.StreamPort = 19871\r\n");
  for (const char* good : {"a", "bottle.example.org", "192.0.2.1", "a-b.c"})
    EXPECT_TRUE(bsv::AcceptablePublicHost(good));
  // The host is written between double quotes in the settings line, so a quote inside it would end
  // the value early. Colons are refused too, which rules out IPv6 addresses and a port appended to
  // the host.
  for (const char* bad : {"", "::1", "[::1]", "a b", "a\"b", "-a", ".a", "host:80", "ホスト"})
    EXPECT_FALSE(bsv::AcceptablePublicHost(bad)) << bad;
  // 253 characters is the longest a DNS name can be in text form; this is one more.
  EXPECT_FALSE(bsv::AcceptablePublicHost(std::string(254, 'a')));
}

// Each case is checked from outside by unzip: the archive as a whole, the new entry, the old
// entries, then the list of names.
TEST(ProgramZip, AddsTheServerFileBesideTheProgramAndUnzipTakesTheZip) {
  const std::string server = bsv::ServerFileText("127.0.0.1", 8080, 9871);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string flags;
    const char* entry;  // the new entry's name
  } cases[] = {
      {"the program folder, deflated",
       {{"Drifmar/Drifmar.exe", std::string(5000, 'x')}, {"Drifmar/ghosts/a.txt", "SVG3"}, {"Drifmar/README.txt", "r"}},
       "",
       "Drifmar/Drifmar_server.txt"},
      {"stored", {{"Drifmar/Drifmar.exe", "MZ"}, {"Drifmar/Glimmora.dll", "MZ"}}, "-0", "Drifmar/Drifmar_server.txt"},
      {"the program at the top", {{"Drifmar.exe", "MZ"}, {"Consts/a.txt", "p"}}, "", "Drifmar_server.txt"},
      {"a Drifmar.exe deeper down too",
       {{"Drifmar/Drifmar.exe", "MZ"}, {"Drifmar/old/Drifmar.exe", "MZ"}},
       "",
       "Drifmar/Drifmar_server.txt"},
      {"an earlier server file replaced",
       {{"Drifmar/Drifmar.exe", "MZ"}, {"Drifmar/Drifmar_server.txt", "SLPP.Host = \"old.example\"\r\n"}},
       "",
       "Drifmar/Drifmar_server.txt"},
  };
  for (const Case& c : cases) {
    std::string zip = MadeZip(c.files, c.flags);
    bsv::ZipPlan plan;
    std::string error;
    // An assertion, since without a plan the remaining checks of the case would have nothing to
    // work on.
    ASSERT_TRUE(bsv::PlanZipWithServerFile(zip.size(), Reader(zip), server, plan, error)) << c.what << ": " << error;
    // Where Drifmar.exe appears twice, the entry belongs beside Drifmar/Drifmar.exe and not in
    // Drifmar/old.
    EXPECT_EQ(plan.entry_name, c.entry) << c.what;
    std::string path = TempFolder() + "/planned.zip";
    WriteAll(path, Planned(zip, plan));
    int code = 0;
    // The -t option unpacks each entry in memory and compares its CRC-32, so a wrong checksum or
    // offset in the tail shows here.
    std::string said = Shell("unzip -tq '" + path + "'", code);
    EXPECT_EQ(code, 0) << c.what << ": unzip -t says\n" << said;
    EXPECT_EQ(Shell("unzip -p '" + path + "' '" + c.entry + "'", code), server) << c.what;
    for (const auto& [name, content] : c.files) {
      // The old content of a replaced server file is meant to be gone; the new one was compared
      // above.
      if (name == c.entry) continue;
      EXPECT_EQ(Shell("unzip -p '" + path + "' '" + name + "'", code), content) << c.what << ": " << name;
    }
    // Every old entry once, the server file once.
    std::string names = Shell("unzip -Z1 '" + path + "'", code);
    std::size_t lines = 0, servers = 0;
    std::istringstream in(names);
    for (std::string line; std::getline(in, line);) {
      ++lines;
      if (line == c.entry) ++servers;
    }
    bool had = false;
    for (const auto& f : c.files) had = had || f.first == c.entry;
    // A replaced entry adds nothing to the count: two files with a server file among them stay 2
    // names, while the three files of the first case become 4.
    EXPECT_EQ(lines, c.files.size() + (had ? 0 : 1)) << c.what << ":\n" << names;
    EXPECT_EQ(servers, 1u) << c.what << ":\n" << names;
  }
}

TEST(ProgramZip, KeepsTheZipsComment) {
  std::string zip = MadeZip({{"Drifmar/Drifmar.exe", "MZ"}});
  // A comment of the end record, as zip -z writes it.
  zip[zip.size() - 2] = 5;
  // The end record finishes with a two-byte little-endian comment length, so its low byte had to
  // be set while the record was still the end of the string. The value 5 is the length of this
  // text.
  zip += "hello";
  bsv::ZipPlan plan;
  std::string error;
  ASSERT_TRUE(bsv::PlanZipWithServerFile(zip.size(), Reader(zip), "S", plan, error)) << error;
  std::string path = TempFolder() + "/commented.zip";
  WriteAll(path, Planned(zip, plan));
  int code = 0;
  std::string said = Shell("unzip -tq '" + path + "'", code);
  EXPECT_EQ(code, 0) << said;
  EXPECT_EQ(Planned(zip, plan).substr(Planned(zip, plan).size() - 5), "hello");
}

TEST(ProgramZip, RefusesWhatItCannotExtend) {
  std::string good = MadeZip({{"Drifmar/Drifmar.exe", "MZ"}});
  // Together with the 18 zeros this is the 22-byte end record of a zip without entries. The
  // explicit lengths matter for the zeros, which a C string would stop at.
  std::string empty("PK\x05\x06", 4);
  empty += std::string(18, '\0');
  // 5 MiB, or 5242880 bytes, above the 4 MiB bound named in the expected error.
  std::uint64_t claimed = 5u << 20;
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"not a zip", std::string(100, 'x'), "no end record"},
      {"too short", "PK", "too short"},
      {"cut short", good.substr(0, good.size() - 5), "no end record"},
      {"no program", MadeZip({{"Drifmar/README.txt", "r"}}), "no Drifmar.exe"},
      {"an empty zip", empty, "no Drifmar.exe"},
      {"bytes before the first entry", "MZstub" + good, "bytes before"},
      {"a Zip64 zip", MadeZip({{"Drifmar/Drifmar.exe", "MZ"}}, "-fz"), "Zip64"},
      {"a damaged directory",
       [&] {
         // Works on a copy, because other cases use the good zip too.
         std::string b = good;
         std::size_t at = b.find(std::string("PK\x01\x02", 4));
         // Changes the last byte of the first directory header's signature from 2 to 9, so the end
         // record still leads to that place but no header is found there.
         b[at + 3] = 9;
         return b;
       }(),
       "damaged"},
  };
  for (const Case& c : cases) {
    bsv::ZipPlan plan;
    std::string error;
    EXPECT_FALSE(bsv::PlanZipWithServerFile(c.bytes.size(), Reader(c.bytes), "S", plan, error)) << c.what;
    // The expected text is just a part of the message, so the wording around it may change.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
  // A directory past the bound is refused before it is read.
  std::uint64_t size = 64 + claimed + empty.size();
  std::string end = empty;
  // Writes a value in the zip format's little-endian order: 5242880 is 0x500000 and becomes the
  // bytes 00 00 50 00.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) end[at + i] = static_cast<char>(v >> (8 * i));
  };
  // Offset 12 of the end record holds the directory's size, and offset 16 its start.
  put32(12, static_cast<std::uint32_t>(claimed));
  put32(16, 64);
  std::size_t reads_of_more = 0;
  bsv::ReadAt sparse = [&](std::uint64_t offset, std::size_t n, std::string& out) {
    // An end record with the longest possible comment takes 22 + 65535 = 65557 bytes, so a search
    // for it stays under this limit, while reading the directory in one piece would exceed it.
    if (n > 70000) ++reads_of_more;
    out.assign(n, '\0');
    // A read that reaches the end of the pretended file gets the end record as its last 22 bytes
    // and so must ask for at least that many; other reads see zeros.
    if (offset + n == size) out.replace(n - end.size(), end.size(), end);
    return true;
  };
  bsv::ZipPlan plan;
  std::string error;
  EXPECT_FALSE(bsv::PlanZipWithServerFile(size, sparse, "S", plan, error));
  EXPECT_NE(error.find("larger than 4 MiB"), std::string::npos) << error;
  EXPECT_EQ(reads_of_more, 0u);
}

// The address in the Host header differs from the public host on purpose, so that a page built
// from the header can be told apart.
std::string Get(int port, const std::string& target) {
  return Exchange(port, "GET " + target + " HTTP/1.0\r\nHost: 10.9.8.7:" + std::to_string(port) + "\r\n\r\n");
}

TEST(PublicHost, ThePageNamesItAndTheZipCarriesIt) {
  std::string folder = TempFolder();
  std::string zip = MadeZip({{"Drifmar/Drifmar.exe", std::string(3000, 'e')}, {"Drifmar/README.txt", "r"}});
  WriteAll(folder + "/Drifmar-x64.zip", zip);
  struct Case {
    const char* what;
    int public_http, public_stream;  // 0: the bound one
  } cases[] = {{"the bound ports", 0, 0}, {"ports of a proxy", 80, 443}};
  for (const Case& c : cases) {
    bsv::ServerOptions o = TestServer::Defaults();
    o.dist_zip = folder + "/Drifmar-x64.zip";
    o.public_host = "bottle.example.org";
    o.public_http_port = c.public_http;
    o.public_stream_port = c.public_stream;
    TestServer s(TempFolder(), o);
    // The bound ports are known only once the server has started, so the expected lines are made
    // after it. Requests go to the bound port in both cases; the public ports appear just in the
    // text.
    int http = c.public_http ? c.public_http : s.ports().http;
    int stream = c.public_stream ? c.public_stream : s.ports().stream;
    std::string lines = bsv::ServerFileText("bottle.example.org", http, stream);
    std::string page = Body(Get(s.ports().http, "/drifmar/"));
    std::string shown = lines;
    // The page shows the settings with bare line feeds and escaped quotes, so SLPP.Host =
    // "bottle.example.org" is looked for with &quot; on both sides of the host. The second loop
    // ends because the replacement contains no quote character.
    for (std::size_t at; (at = shown.find('\r')) != std::string::npos;) shown.erase(at, 1);
    for (std::size_t at; (at = shown.find('"')) != std::string::npos;) shown.replace(at, 1, "&quot;");
    EXPECT_NE(page.find("<pre>" + shown + "</pre>"), std::string::npos) << c.what << ":\n" << page;
    EXPECT_EQ(page.find("10.9.8.7"), std::string::npos) << c.what << ": the Host header instead of the public host";
    EXPECT_NE(page.find("Drifmar_server.txt"), std::string::npos) << c.what;
    std::string reply = Get(s.ports().http, "/drifmar/Drifmar.zip");
    ASSERT_EQ(reply.substr(0, 15), "HTTP/1.0 200 OK") << c.what;
    std::string body = Body(reply);
    // The size is rounded up to units of 1000 bytes: 1000 bytes are 1 KB, 1001 bytes are 2 KB.
    EXPECT_NE(page.find("Drifmar.zip</a>（" + std::to_string((body.size() + 999) / 1000) + " KB"), std::string::npos)
        << c.what << ": the page gives the size of the zip it serves";
    std::string got = TempFolder() + "/got.zip";
    WriteAll(got, body);
    int code = 0;
    std::string said = Shell("unzip -tq '" + got + "'", code);
    EXPECT_EQ(code, 0) << c.what << ": " << said;
    EXPECT_EQ(Shell("unzip -p '" + got + "' Drifmar/Drifmar_server.txt", code), lines) << c.what;
    EXPECT_EQ(Shell("unzip -p '" + got + "' Drifmar/Drifmar.exe", code), std::string(3000, 'e')) << c.what;
    // Planned once: the same bytes again.
    EXPECT_TRUE(Body(Get(s.ports().http, "/drifmar/Drifmar.zip")) == body) << c.what;
  }
  // Without --public-host the zip is served as it is.
  bsv::ServerOptions o = TestServer::Defaults();
  o.dist_zip = folder + "/Drifmar-x64.zip";
  TestServer plain(TempFolder(), o);
  // Comparing inside EXPECT_TRUE keeps the binary bytes out of the message on failure.
  EXPECT_TRUE(Body(Get(plain.ports().http, "/drifmar/Drifmar.zip")) == zip);
}

TEST(PublicHost, AZipChangedInPlaceAfterTheStartIsNotServed) {
  std::string folder = TempFolder();
  std::string path = folder + "/Drifmar-x64.zip";
  WriteAll(path, MadeZip({{"Drifmar/Drifmar.exe", "MZ"}}));
  bsv::ServerOptions o = TestServer::Defaults();
  o.dist_zip = path;
  o.public_host = "127.0.0.1";
  TestServer s(TempFolder(), o);
  // The zip and its link must be there before the change, or the 404 and the missing link below
  // would prove nothing.
  ASSERT_EQ(Get(s.ports().http, "/drifmar/Drifmar.zip").substr(0, 15), "HTTP/1.0 200 OK");
  ASSERT_NE(Body(Get(s.ports().http, "/drifmar/")).find("Drifmar.zip</a>"), std::string::npos);
  // The program inside grows from 2 to 16 bytes. A prefix and tail planned for the old bytes would
  // no longer fit the file.
  WriteAll(path, MadeZip({{"Drifmar/Drifmar.exe", "MZ, a longer one"}}));  // rewritten in place
  EXPECT_EQ(Get(s.ports().http, "/drifmar/Drifmar.zip").substr(0, 12), "HTTP/1.0 404");
  EXPECT_EQ(Body(Get(s.ports().http, "/drifmar/")).find("Drifmar.zip</a>"), std::string::npos)
      << "the page still links the zip";
}

TEST(PublicHost, TheServerDoesNotStartWithAHostOrZipItCannotUse) {
  std::string folder = TempFolder();
  WriteAll(folder + "/good.zip", MadeZip({{"Drifmar/Drifmar.exe", "MZ"}}));
  WriteAll(folder + "/noexe.zip", MadeZip({{"Drifmar/README.txt", "r"}}));
  // Each case has one thing wrong: a bad host comes with the good zip, a bad zip with a good host.
  struct Case {
    const char* host;
    std::string zip;
    const char* error;
  } cases[] = {
      {"::1", folder + "/good.zip", "bad --public-host"},
      {"a b", folder + "/good.zip", "bad --public-host"},
      {"127.0.0.1", folder + "/noexe.zip", "no Drifmar.exe"},
      {"127.0.0.1", folder + "/missing.zip", "cannot offer"},
  };
  for (const Case& c : cases) {
    // The parts are put together by hand so that the result and error of Start can be examined.
    // Locals are destroyed in reverse order, so the server goes before the service, log and
    // storage it was given.
    bsv::SqliteStorage store;
    std::string error;
    ASSERT_TRUE(store.Open(TempFolder() + "/bottles.db", false, error));
    std::vector<bsv::Channel> channels;
    ASSERT_TRUE(bsv::ParseChannelConfig(bsv::DefaultChannelConfig(), channels, error));
    bsv::EventLog log;
    // Discards the log lines.
    log.SetSink([](const std::string&) {});
    bsv::StreamHub hub;
    bsv::BottleService service(store, channels, hub, log);
    asio::io_context io;
    bsv::ServerOptions o = TestServer::Defaults();
    o.dist_zip = c.zip;
    o.public_host = c.host;
    bsv::BottleServer server(io, service, log, o);
    // The refusal has to come from Start itself, as the loop is never run here.
    EXPECT_FALSE(server.Start(error)) << c.host << " " << c.zip;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
