// The parsers of what clients send, and the small helpers under them.
#include <gtest/gtest.h>

#include "server/channel_config.h"
#include "server/fault_plan.h"
#include "server/limits.h"
#include "server/request_parsers.h"
#include "server/secret_id.h"
#include "server/sjis_text.h"

using namespace bsv;

namespace {

// Output is compared only for rows that expect kNone, so the test promises nothing about what a
// failed decode leaves in `out`. The row with `%00` builds its expectation with an explicit length
// of 3, because a plain string literal would end at the NUL and hide a decoder that stops there.
TEST(FormDecode, UndoesTheClientsEncoding) {
  struct Case {
    std::string in;
    ParseError error;
    std::string out;
  } cases[] = {
      {"Command%3a+getNewId%0d%0a", ParseError::kNone, "Command: getNewId\r\n"},
      {"%83h%83%8a%83t%83%7d", ParseError::kNone, Sj("ドリフマ")},
      {"%2E%2e", ParseError::kNone, ".."},
      {"a%00b", ParseError::kNone, std::string("a\0b", 3)},
      {"", ParseError::kNone, ""},
      {"%", ParseError::kBadEscape, ""},
      {"ab%4", ParseError::kBadEscape, ""},
      {"%g0", ParseError::kBadEscape, ""},
      {"%0g", ParseError::kBadEscape, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(FormDecode(c.in, out), c.error) << c.in;
    if (c.error == ParseError::kNone) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
  // Plain letters need no unescaping, so one byte over kMaxRequestBody can be refused for its
  // length alone.
  std::string out;
  EXPECT_EQ(FormDecode(std::string(kMaxRequestBody + 1, 'a'), out), ParseError::kTooLarge);
}

TEST(ParseFieldLines, SplitsNameValueLines) {
  Fields f;
  // Five lines give four fields, because the empty line is skipped. "Talk: a: b" splits at its
  // first colon only, "Ghost:" is a field with an empty value, and the last line counts although
  // no line end follows it.
  ASSERT_EQ(ParseFieldLines("Command: sendBroadcast\r\nTalk: a: b\r\n\r\nGhost:\r\nLast: x", f), ParseError::kNone);
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].name, "Command");
  EXPECT_EQ(f[0].value, "sendBroadcast");
  EXPECT_EQ(f[1].value, "a: b");
  EXPECT_EQ(f[2].value, "");
  EXPECT_EQ(f[3].value, "x");
  // FindField gives a pointer to the value, or null when no field has that name, so callers must
  // test it before they dereference it.
  EXPECT_EQ(*FindField(f, "Talk"), "a: b");
  EXPECT_EQ(FindField(f, "talk"), nullptr);  // names are compared exactly
  // A lone LF stays inside the value; the script check refuses it later.
  ASSERT_EQ(ParseFieldLines("Talk: a\nb\r\n", f), ParseError::kNone);
  // `f` still held the four fields of the first call. Finding the new Talk at index 0 shows that
  // the parser replaces the caller's fields instead of appending to them.
  EXPECT_EQ(f[0].value, "a\nb");
  EXPECT_EQ(ParseFieldLines("no colon\r\n", f), ParseError::kBadLine);
  // An empty name is refused like a missing colon, whereas an empty value is accepted, as with
  // Ghost above.
  EXPECT_EQ(ParseFieldLines(": value\r\n", f), ParseError::kBadLine);
  std::string many;
  // The `<=` makes kMaxFormLines + 1 lines, one more than is allowed. Each line is valid by
  // itself, so only their number can fail.
  for (std::size_t i = 0; i <= kMaxFormLines; ++i) many += "A: b\r\n";
  EXPECT_EQ(ParseFieldLines(many, f), ParseError::kTooManyLines);
}

TEST(ParseLogQuery, ReadsTheClientsQueries) {
  // The same `q` goes through each parse, so a value left over from an earlier query would show up
  // in the later checks.
  LogQuery q;
  ASSERT_EQ(ParseLogQuery("sort=time&recent=50", q), ParseError::kNone);
  EXPECT_EQ(q.recent_minutes, 50);
  EXPECT_FALSE(q.from || q.to || q.channel);
  std::string ch = Sj("雑談");
  // The three `_lo` parts together make up `from`, and the three `_hi` parts further down make up
  // `to`. Each end of the range may be given alone.
  ASSERT_EQ(ParseLogQuery("sort=time&year_lo=2026&month_lo=1&day_lo=5&channel=" + ch, q), ParseError::kNone);
  ASSERT_TRUE(q.from && q.channel);
  EXPECT_EQ(q.from->year, 2026);
  EXPECT_EQ(q.from->month, 1);
  EXPECT_EQ(q.from->day, 5);
  EXPECT_EQ(*q.channel, ch);  // bytes as sent, not unescaped
  // 29 February exists in 2024, so the day is checked against the real calendar. The unknown part
  // `extra=1` is ignored and is not an error.
  ASSERT_EQ(ParseLogQuery("sort=time&year_hi=2024&month_hi=2&day_hi=29&extra=1", q), ParseError::kNone);
  // `from` was set by the query before, so its absence here shows that every parse starts from an
  // empty LogQuery.
  EXPECT_TRUE(q.to && !q.from);
  // Each row breaks one rule: a number that is no number, is empty or does not fit 32 bits, a year
  // without month and day, 30 February, a year before 1970, an empty channel, and a part without
  // an equals sign.
  for (const char* bad : {"sort=time&recent=x", "sort=time&recent=", "sort=time&recent=9999999999",
                          "sort=time&year_lo=2026", "sort=time&year_lo=2023&month_lo=2&day_lo=30",
                          "sort=time&year_lo=1969&month_lo=1&day_lo=1", "sort=time&channel=", "sort=time&bare"})
    EXPECT_EQ(ParseLogQuery(bad, q), ParseError::kBadLine) << bad;
  std::string many = "sort=time";
  // "sort=time" is already one part, so adding kMaxQueryParts more goes over the limit by exactly
  // one.
  for (std::size_t i = 0; i < kMaxQueryParts; ++i) many += "&a=1";
  EXPECT_EQ(ParseLogQuery(many, q), ParseError::kTooManyLines);
}

TEST(HttpRequestParser, ReadsARequestInAnyPieces) {
  const std::string req =
      "POST /bottle2.cgi HTTP/1.0\r\nHost:x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 5\r\n\r\nhello";
  // Both ends of the range matter: cut 0 feeds an empty piece first, and the last cut gives the
  // whole request in one call.
  for (std::size_t cut = 0; cut <= req.size(); ++cut) {
    HttpRequestParser p;
    ParseError first = p.Feed(req.substr(0, cut));
    // At the last cut the first call has already finished the request, so its result is used and
    // the parser is not fed again.
    ParseError e = cut == req.size() ? first : p.Feed(req.substr(cut));
    ASSERT_EQ(e, ParseError::kNone) << cut;
    EXPECT_EQ(p.request().method, "POST");
    EXPECT_EQ(p.request().path, "/bottle2.cgi");
    EXPECT_EQ(p.request().body, "hello");
  }
  HttpRequestParser p;
  // The header name is in lower case here, so names must match without regard to case. A length of
  // 2 takes "ab" and leaves "EXTRA" out of the body.
  EXPECT_EQ(p.Feed("POST /a HTTP/1.0\r\ncontent-length: 2\r\n\r\nabEXTRA"), ParseError::kNone);
  EXPECT_EQ(p.request().body, "ab");  // bytes after the body are not part of it
}

TEST(HttpRequestParser, TakesBareLineFeedsAsLineEnds) {
  struct Case {
    std::string in;
    std::string path, host, body;
  } cases[] = {
      {"GET /drifmar/ HTTP/1.0\n\n", "/drifmar/", "", ""},
      {"GET / HTTP/1.1\nHost: example.org\n\n", "/", "example.org", ""},
      {"POST /bottle2.cgi HTTP/1.0\nContent-Length: 3\n\nabc", "/bottle2.cgi", "", "abc"},
      {"POST /a HTTP/1.0\r\nHost: h\nContent-Length: 2\r\n\nxy", "/a", "h", "xy"},  // mixed
      {"POST /a HTTP/1.0\nContent-Length: 2\n\r\nxy", "/a", "", "xy"},
      {"GET /x HTTP/1.0\r\nHost: h\r\n\r\n", "/x", "h", ""},
  };
  // Each row is tried at every cut, so a line end or the empty line may itself be split between
  // two calls.
  for (const Case& c : cases) {
    for (std::size_t cut = 0; cut <= c.in.size(); ++cut) {
      HttpRequestParser p;
      ParseError e = p.Feed(c.in.substr(0, cut));
      // The rest is fed only when the parser asked for more. An error on the first piece is kept
      // that way and fails the assert below, instead of being overwritten by the second result.
      if (e == ParseError::kNeedMore) e = p.Feed(c.in.substr(cut));
      ASSERT_EQ(e, ParseError::kNone) << c.in << " cut at " << cut;
      EXPECT_EQ(p.request().path, c.path) << c.in;
      EXPECT_EQ(p.request().host, c.host) << c.in;
      EXPECT_EQ(p.request().body, c.body) << c.in;
    }
  }
  HttpRequestParser p;  // a lone LF inside a line is still no end of the head
  EXPECT_EQ(p.Feed("GET / HTTP/1.0\nHost: a\n"), ParseError::kNeedMore);
}

TEST(HttpRequestParser, RefusesMalformedAndOversizedRequests) {
  // A version of the right shape but not served, such as 9.9, 2.0 or 0.9, gives kBadVersion, while
  // a shape that is wrong, such as 1.10 or x.0, spoils the whole request line. Blanks inside or
  // after a header name are refused, yet blanks around the value are trimmed. The row of `h` bytes
  // has no end of head and passes kMaxRequestHead because the request line comes on top.
  struct Case {
    std::string in;
    ParseError error;
  } cases[] = {
      {"POST / HTTP/1.0\r\n\r\n", ParseError::kNoContentLength},
      {"GET / HTTP/1.0\r\n\r\n", ParseError::kNone},
      {"POST / HTTP/1.0\r\nContent-Length: x\r\n\r\n", ParseError::kBadContentLength},
      {"POST / HTTP/1.0\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", ParseError::kBadContentLength},
      {"POST / HTTP/1.0\r\nContent-Length: " + std::to_string(kMaxRequestBody + 1) + "\r\n\r\n", ParseError::kTooLarge},
      {"POST /\r\n\r\n", ParseError::kBadRequestLine},
      {"POST  / HTTP/1.0\r\n\r\n", ParseError::kBadRequestLine},
      {"POST / SSTP/1.0\r\n\r\n", ParseError::kBadRequestLine},
      {"POST / HTTP/1.0\r\nbad\r\n\r\n", ParseError::kBadHeader},
      {"POST / HTTP/1.0\r\nContent-Length : 3\r\n\r\nabc", ParseError::kBadHeader},
      {"POST / HTTP/1.0\r\nContent-Length\t: 3\r\n\r\nabc", ParseError::kBadHeader},
      {"GET / HTTP/1.0\r\nX Y: 1\r\n\r\n", ParseError::kBadHeader},
      {"GET / HTTP/1.0\r\nContent-Length:  0 \r\n\r\n", ParseError::kNone},  // space after the colon is fine
      {"GET / HTTP/9.9\r\n\r\n", ParseError::kBadVersion},
      {"GET / HTTP/2.0\r\n\r\n", ParseError::kBadVersion},
      {"GET / HTTP/0.9\r\n\r\n", ParseError::kBadVersion},
      {"GET / HTTP/1.1\r\n\r\n", ParseError::kNone},
      {"GET / HTTP/1.10\r\n\r\n", ParseError::kBadRequestLine},
      {"GET / HTTP/x.0\r\n\r\n", ParseError::kBadRequestLine},
      {"GET / HTTP/1.0 \r\n\r\n", ParseError::kBadRequestLine},
      {"GET / HTTP/1.0\r\rHost: a\r\r", ParseError::kBareCarriageReturn},
      {"GET / HTTP/1.0\rHost: a\r\n\r\n", ParseError::kBareCarriageReturn},
      {"GET / HTTP/1.0\r\nHost: a\rb\r\n\r\n", ParseError::kBareCarriageReturn},
      {"POST / HTTP/1.0\r\n" + std::string(kMaxRequestHead, 'h'), ParseError::kTooLarge},
  };
  for (const Case& c : cases) {
    HttpRequestParser p;
    // Messages are cut to 60 bytes because one row is longer than a whole request head.
    EXPECT_EQ(p.Feed(c.in), c.error) << c.in.substr(0, 60);
  }
  {
    HttpRequestParser p;  // a CR at the end of one piece waits for the next
    EXPECT_EQ(p.Feed("GET / HTTP/1.0\r"), ParseError::kNeedMore);
    EXPECT_EQ(p.Feed("\nHost: a\r"), ParseError::kNeedMore);
    // This piece ends the Host line and begins the empty line. The head is complete only with the
    // LF of the next call, so the parser has to remember a pending CR across calls.
    EXPECT_EQ(p.Feed("\n\r"), ParseError::kNeedMore);
    EXPECT_EQ(p.Feed("\n"), ParseError::kNone);
    HttpRequestParser q;  // ... and is refused when the next byte is no LF
    EXPECT_EQ(q.Feed("GET / HTTP/1.0\r"), ParseError::kNeedMore);
    EXPECT_EQ(q.Feed("Host: a"), ParseError::kBareCarriageReturn);
    HttpRequestParser r;  // a CR in the body is the body's business
    EXPECT_EQ(r.Feed("POST / HTTP/1.0\r\nContent-Length: 3\r\n\r\na\rb"), ParseError::kNone);
    EXPECT_EQ(r.request().body, "a\rb");
  }
  HttpRequestParser p;  // an endless head fed in small pieces stops at the limit
  ParseError e = ParseError::kNeedMore;
  // At 8 bytes a call the loop sends at most 80,000 bytes. It must reach the head limit before
  // that, otherwise `e` stays kNeedMore and the check fails.
  for (int i = 0; i < 10000 && e == ParseError::kNeedMore; ++i) e = p.Feed("aaaaaaaa");
  EXPECT_EQ(e, ParseError::kTooLarge);
}

TEST(GreetingParser, TakesTheLuidAfterTheEmptyLine) {
  // The greeting has 18 bytes, so cuts 18 and 19 both feed all of it at once. substr(19) would
  // throw, but it is reached only on kNeedMore, which a complete greeting does not give.
  for (std::size_t cut = 0; cut < 20; ++cut) {
    std::string g = "POST /\r\n\r\nabc123\r\n";
    GreetingParser p;
    ParseError e = p.Feed(g.substr(0, cut));
    if (e == ParseError::kNeedMore) e = p.Feed(g.substr(cut));
    ASSERT_EQ(e, ParseError::kNone) << cut;
    EXPECT_EQ(p.luid(), "abc123");
  }
  // "GET /" and "P0" have no line end, so a wrong start is refused at once without waiting for
  // more. An overlong LUID also fails before its line ends, which keeps a client from making the
  // parser collect it without bound. Header lines before the empty line are skipped.
  struct Case {
    std::string in;
    ParseError error;
  } cases[] = {
      {"GET /", ParseError::kBadGreeting},
      {"P0", ParseError::kBadGreeting},
      {"POST /\r\n\r\n\r\n", ParseError::kBadGreeting},
      {"POST /\r\n\r\n" + std::string(kMaxLuidBytes + 1, 'a'), ParseError::kBadGreeting},
      {"POST /" + std::string(kMaxGreeting, 'a'), ParseError::kTooLarge},
      {"POST /\r\nX-Header: 1\r\n\r\nid\r\n", ParseError::kNone},
  };
  for (const Case& c : cases) {
    GreetingParser p;
    EXPECT_EQ(p.Feed(c.in), c.error) << c.in.substr(0, 40);
  }
  GreetingParser p;  // a refused LUID line is not kept
  // Here the overlong line is complete, unlike the row in the table, so the parser has a finished
  // line in hand and must still drop it.
  EXPECT_EQ(p.Feed("POST /\r\n\r\n" + std::string(kMaxLuidBytes + 1, 'a') + "\r\n"), ParseError::kBadGreeting);
  EXPECT_EQ(p.luid(), "");
}

TEST(SecretId, IdsAreRandomAndOnlyTheirHashIsShown) {
  std::string a = NewLuid(), b = NewLuid();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(LooksLikeLuid(a));
  EXPECT_EQ(NewMid().size(), 16u);
  EXPECT_FALSE(LooksLikeLuid(""));
  EXPECT_FALSE(LooksLikeLuid("a b"));
  EXPECT_FALSE(LooksLikeLuid(std::string(kMaxLuidBytes + 1, 'a')));
  // FIPS 180-2 test vectors, one block and two blocks.
  EXPECT_EQ(LuidHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes leave no room in a 64-byte block for the padding bit and the 8-byte length, so
  // the hash needs a second block.
  EXPECT_EQ(LuidHash("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(LuidHash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The tag is "user#" and the first 8 hex digits of the hash checked above.
  EXPECT_EQ(LuidTag("abc"), "user#ba7816bf");
}

TEST(ChannelConfig, ReadsTheDefaultSetAndRefusesBadNames) {
  std::vector<Channel> ch;
  std::string error;
  ASSERT_TRUE(ParseChannelConfig(DefaultChannelConfig(), ch, error)) << error;
  ASSERT_EQ(ch.size(), 4u);
  EXPECT_EQ(ch[0].name, Sj("雑談"));
  EXPECT_FALSE(ch[0].nopost);
  EXPECT_TRUE(ch[3].nopost);
  EXPECT_EQ(ch[3].info, Sj("サーバーからのお知らせ（受信専用）"));
  // Refused are a name with `&` or `=`, a name used twice, a mode that is neither post nor nopost,
  // a set without a single channel, and a control byte in the info text. ParseLogQuery takes
  // channel names unescaped, so an `&` in a name would end the query part early.
  for (const char* bad :
       {"a&b post x\n", "a post x\na nopost y\n", "a maybe x\n", "# nothing\n", "a=b post\n", "a post x\x01y\n"})
    EXPECT_FALSE(ParseChannelConfig(bad, ch, error)) << bad;
}

// The installed set is PREFIX/etc/bottle-server/channels.conf, /etc/bottle-server/ for PREFIX=/usr.
TEST(ChannelConfig, IsLookedForBesideTheProgramThenInItsInstallsEtcFolder) {
  struct Case {
    const char* folder;
    std::vector<std::string> places;
  } cases[] = {
      {"/usr/local/bin", {"/usr/local/bin/channels.conf", "/usr/local/etc/bottle-server/channels.conf"}},
      {"/usr/bin", {"/usr/bin/channels.conf", "/etc/bottle-server/channels.conf"}},
      {"/opt/bottles/bin", {"/opt/bottles/bin/channels.conf", "/opt/bottles/etc/bottle-server/channels.conf"}},
  };
  // Whole vectors are compared, so the order is tested too: the file beside the program comes
  // first.
  for (const Case& c : cases) EXPECT_EQ(ChannelConfigPlaces(c.folder), c.places) << c.folder;
}

TEST(FaultSpec, ParsesEveryKind) {
  std::string error;
  // A spec reads side, kind, then an optional count after the colon and an optional value after
  // the equals sign. This one answers three requests with status 404.
  auto f = ParseFault("http-status:3=404", error);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->side, FaultSide::kHttp);
  EXPECT_EQ(f->kind, FaultKind::kStatus);
  EXPECT_EQ(f->number, 404);
  EXPECT_EQ(f->count, 3);
  f = ParseFault("stream-status", error);
  ASSERT_TRUE(f);
  // Without a value, stream-status falls back to this line.
  EXPECT_EQ(f->text, "HTTP/1.1 200 OK");
  f = ParseFault("http-ng=満員です", error);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->text, Sj("満員です"));
  for (const char* ok : {"http-close-after=0", "stream-close-after=10", "http-malformed", "stream-malformed",
                         "http-ng-bare", "http-delay=10", "stream-delay=10", "http-stop-reading", "stream-stop-reading",
                         "http-endless", "stream-endless"})
    EXPECT_TRUE(ParseFault(ok, error)) << ok;
  // Some kinds need a value (close-after), some exist for one side only (there is no stream-ng),
  // and numbers have a range: 600 is no accepted status and a delay cannot be negative.
  for (const char* bad : {"", "http", "tcp-status=1", "http-status=abc", "http-status=600", "stream-ng",
                          "http-close-after", "http-delay=-1"})
    EXPECT_FALSE(ParseFault(bad, error)) << bad;
  FaultPlan plan;
  plan.Add(*ParseFault("http-malformed:2", error));
  plan.Add(*ParseFault("stream-endless", error));
  // The stream fault was added second but is taken first, so each side looks only at its own
  // faults.
  EXPECT_EQ(plan.Take(FaultSide::kStream)->kind, FaultKind::kEndless);
  EXPECT_FALSE(plan.Take(FaultSide::kStream));
  // A count of 2 lasts for two takes and the third finds nothing. A fault without a count, like
  // stream-endless above, is used up by one take.
  EXPECT_TRUE(plan.Take(FaultSide::kHttp));
  EXPECT_TRUE(plan.Take(FaultSide::kHttp));
  EXPECT_FALSE(plan.Take(FaultSide::kHttp));
}

}  // namespace

namespace {

TEST(ForLog, GivesPrintableUtf8) {
  EXPECT_EQ(bsv::ForLog(bsv::Sj("雑談")), "雑談");
  // ESC, CR and LF each become one question mark, and the printable rest of the escape sequence
  // stays readable.
  EXPECT_EQ(bsv::ForLog("\x1b[31mred\r\n"), "?[31mred??");  // no terminal control from outside text
  EXPECT_EQ(bsv::ForLog("a\x82"), "a?");                    // a lead byte without its trail byte
}

}  // namespace
