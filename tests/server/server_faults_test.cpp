// The faults that the client's tests order from the server, through the admin port.
#include <gtest/gtest.h>

#include "tests/server/server_harness.h"

using namespace bsvtest;

namespace {

// The whole head of a good reply from either script. Tests compare it byte for byte, so a header
// added to those replies has to be added here too.
const std::string kHead = "HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\n";

// Returns the raw reply with its head, since many faults show only in the status line or in where
// the bytes stop. Use Value on it to read a single field.
std::string GetNewId(int port, bool* closed = nullptr) {
  std::string block = "Command: getNewId\r\nAgent: x\r\n";
  return Exchange(port, Request("bottle2.cgi", FormEncode(block)), closed);
}

TEST(BottleServerFaults, HttpFaultsApplyToTheNextRequestsOnly) {
  // The order of calls matters from here on: a fault is used up by the requests that follow it, so
  // an extra request between an order and its check would take the fault away.
  TestServer s;
  int port = s.ports().http;
  // The number after the colon is how many requests the fault lasts for: two get a 500 and the
  // third is normal. Without it, as in the orders below, the fault is for one request.
  ASSERT_EQ(s.Admin("fault http-status:2=500"), "OK");
  EXPECT_EQ(GetNewId(port),
            "HTTP/1.0 500 Internal Server Error\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\n"
            "500 Internal Server Error\n");
  EXPECT_EQ(GetNewId(port).substr(0, 25), "HTTP/1.0 500 Internal Ser");
  EXPECT_EQ(Value(GetNewId(port), "Result"), "OK");

  ASSERT_EQ(s.Admin("fault http-status=404"), "OK");
  EXPECT_EQ(GetNewId(port).substr(0, 24), "HTTP/1.0 404 Not Found\r\n");

  ASSERT_EQ(s.Admin("fault http-ng=混雑しています"), "OK");
  // The order is given in UTF-8, but the message goes out in Shift_JIS like other replies of the
  // script.
  EXPECT_EQ(GetNewId(port), kHead + "Command: getNewId\nResult: NG\nExtraMessage: " + Sj("混雑しています") + "\n");
  ASSERT_EQ(s.Admin("fault http-ng-bare"), "OK");
  EXPECT_EQ(GetNewId(port), kHead + "Command: getNewId\nResult: NG\n");
  ASSERT_EQ(s.Admin("fault http-ng-bare"), "OK");
  // The two scripts differ in form: fetchlog.cgi names no command and ends its lines with CR LF,
  // while bottle2.cgi repeats the command and uses a bare line feed.
  EXPECT_EQ(FetchLog(port, "sort=time&recent=5"), kHead + "Result: NG\r\n");

  ASSERT_EQ(s.Admin("fault http-malformed"), "OK");
  EXPECT_EQ(GetNewId(port), "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nCommand: broken");

  ASSERT_EQ(s.Admin("fault http-close-after=20"), "OK");
  bool closed = false;
  // The count includes the head: 20 bytes are the 17 of the status line with its line end, then
  // "Con".
  EXPECT_EQ(GetNewId(port, &closed), kHead.substr(0, 20));
  EXPECT_TRUE(closed);
}

// A fault stands in front of every route: a status answers for any request, an NG only for
// the two scripts' form posts, in each one's own form; the rest are answered as without it.
TEST(BottleServerFaults, HttpFaultsAnswerByTheRouteOfTheRequest) {
  TestServer s;
  int port = s.ports().http;
  // The reply to a form that cannot be decoded. "%zz" is no valid escape, so no command is known
  // and its field stays empty. This ordinary error wins over the ordered NG, whose own text would
  // be different.
  const std::string form_ng =
      kHead + "Command: \nResult: NG\nExtraMessage: " + Sj("リクエストの形式が正しくありません。") + "\n";
  struct Case {
    const char* fault;
    std::string request;
    std::string reply;  // its start
  } cases[] = {
      {"http-status=500", "GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 500 Internal Server Error\r\n"},
      {"http-status=404", Request("fetchlog.cgi", "sort=time&recent=5"), "HTTP/1.0 404 Not Found\r\n"},
      {"http-ng", "GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"},
      {"http-ng", "GET /bottle2.cgi HTTP/1.0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed\r\n"},
      {"http-ng", "GET /fetchlog.cgi HTTP/1.0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed\r\n"},
      {"http-ng", Request("nothing.cgi", "x"), "HTTP/1.0 404 Not Found\r\n"},
      {"http-ng", Request("bottle2.cgi", "Command%zz"), form_ng},
      {"http-ng", Request("fetchlog.cgi", "sort=time&recent=5"),
       kHead + "Result: NG\r\nExtraMessage: " + Sj("テスト用のエラーです。") + "\r\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(s.Admin(std::string("fault ") + c.fault), "OK");
    std::string reply = Exchange(port, c.request);
    // Only as much of the reply as the case gives is compared, so a case can stop after the status
    // line or the content type.
    EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply) << c.fault << " " << c.request.substr(0, 40);
    // A normal request after each case shows that the fault is used up even by a request it did
    // not change, such as the GET of the home page.
    EXPECT_EQ(Value(GetNewId(port), "Result"), "OK") << "the fault was for one connection: " << c.fault;
  }
}

TEST(BottleServerFaults, HttpDelayStopReadingAndEndless) {
  TestServer s;  // faults hold a connection 1.5 s in tests
  int port = s.ports().http;
  ASSERT_EQ(s.Admin("fault http-delay=400"), "OK");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Value(GetNewId(port), "Result"), "OK");
  // The clock starts before the connection, so only a lower limit can be checked; a slow machine
  // does not break it.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));

  ASSERT_EQ(s.Admin("fault http-stop-reading"), "OK");
  int fd = Connect(port);
  SendAll(fd, Request("bottle2.cgi", FormEncode("Command: getNewId\r\n")));
  // The wait of 500 ms has to stay below the 1.5 s for which the server holds the connection. If
  // the server closed first, recv would give 0 and not the -1 expected below.
  SetReceiveTimeout(fd, 500);
  char c;
  EXPECT_EQ(recv(fd, &c, 1, 0), -1);  // nothing comes back while the fault holds it
  close(fd);

  ASSERT_EQ(s.Admin("fault http-endless"), "OK");
  fd = Connect(port);
  SendAll(fd, Request("bottle2.cgi", FormEncode("Command: getNewId\r\n")));
  // The reply has no end of its own, so the read stops at a limit of 64 KB. The body holds no line
  // feed up to there, so a client that reads by lines never gets a first one.
  std::string got = ReadAll(fd, nullptr, 64 * 1024);
  close(fd);
  EXPECT_GE(got.size(), 64u * 1024);
  EXPECT_EQ(Body(got).find('\n'), std::string::npos);
  EXPECT_EQ(Value(GetNewId(port), "Result"), "OK");  // the server carries on
}

TEST(BottleServerFaults, StreamFaults) {
  TestServer s;
  std::string luid = s.NewLuid();
  const std::string accepted = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

  // The text after the equals sign is sent as the status line as it stands, spaces included.
  ASSERT_EQ(s.Admin("fault stream-status=HTTP/1.1 200 OK"), "OK");
  {
    // Each client lives in a block of its own, so its connection is gone before the next fault is
    // ordered for the same user.
    StreamClient st(s.ports().stream, luid);
    EXPECT_EQ(st.NextBlock(), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
  }
  ASSERT_EQ(s.Admin("fault stream-close-after=10"), "OK");
  {
    StreamClient st(s.ports().stream, luid);
    // Ten bytes, "HTTP/1.0 2", never make a full block, so they are read straight from the socket
    // and not through NextBlock.
    EXPECT_EQ(ReadAll(st.fd()), accepted.substr(0, 10));
  }
  ASSERT_EQ(s.Admin("fault stream-malformed"), "OK");
  {
    StreamClient st(s.ports().stream, luid);
    EXPECT_EQ(st.NextBlock(), accepted);
    // The field names come without a colon or a value, yet the block is closed by a blank line, so
    // a client receives it whole and has to cope with its content.
    EXPECT_EQ(st.NextBlock(), "broadcastMessage\r\nChannel\r\nIfGhost\r\nScript\r\nMID\r\n\r\n");
  }
  ASSERT_EQ(s.Admin("fault stream-endless"), "OK");
  {
    StreamClient st(s.ports().stream, luid);
    EXPECT_EQ(st.NextBlock(), accepted);
    std::string rest = ReadAll(st.fd(), nullptr, 100 * 1024);
    EXPECT_GE(rest.size(), 100u * 1024);
    // A blank line is what ends a block, so without one a client gathers data for a block that
    // never completes.
    EXPECT_EQ(rest.find("\r\n\r\n"), std::string::npos);
  }
  ASSERT_EQ(s.Admin("fault stream-delay=400"), "OK");
  {
    auto start = std::chrono::steady_clock::now();
    StreamClient st(s.ports().stream, luid);
    EXPECT_EQ(st.NextBlock(), accepted);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  }
  ASSERT_EQ(s.Admin("fault stream-stop-reading"), "OK");
  {
    StreamClient st(s.ports().stream, luid);
    EXPECT_EQ(st.NextBlock(500), "");
    // An empty block could also mean that the server hung up, so the stream must still be open.
    EXPECT_FALSE(st.closed());
  }
  {  // and the next stream is normal again
    StreamClient st(s.ports().stream, luid);
    EXPECT_EQ(st.NextBlock(), accepted);
  }
}

TEST(BottleServerFaults, BadSpecsAreRefusedAndClearEmptiesThePlan) {
  TestServer s;
  // What is wrong, in order: an unknown name, a status that is too small, a length that is no
  // number, an NG for streams, a delay without its time, and a count that is no number.
  for (const char* spec : {"fault nothing", "fault http-status=99", "fault http-close-after=x", "fault stream-ng",
                           "fault http-delay", "fault http-status:x=500"})
    EXPECT_EQ(s.Admin(spec).substr(0, 3), "NG ") << spec;
  // A count of 0 sets no limit, so the fault stays after it has answered and only "fault clear"
  // ends it. Two requests are sent to tell it from a fault for one.
  ASSERT_EQ(s.Admin("fault http-status:0=500"), "OK");  // every request from now on
  EXPECT_EQ(GetNewId(s.ports().http).substr(0, 12), "HTTP/1.0 500");
  EXPECT_EQ(GetNewId(s.ports().http).substr(0, 12), "HTTP/1.0 500");
  ASSERT_EQ(s.Admin("fault clear"), "OK");
  EXPECT_EQ(Value(GetNewId(s.ports().http), "Result"), "OK");
}

}  // namespace
