// The server's web pages over loopback: what each page holds, that outside text is escaped,
// that a user's statistics never show the id, and that the folder of saved logs cannot be left.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "server/html_text.h"
#include "tests/server/server_harness.h"

using namespace bsvtest;

namespace {

// Sends the target as written, so a test can pass its own percent-encoding, right or wrong. The
// whole reply comes back, head and body, for the helpers below to take apart.
std::string Get(int port, const std::string& target) {
  return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
}

// A reply without a line end is returned whole, so a failed comparison prints what arrived.
std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// Looks in the head only, and with the line break before the name, so neither the body nor the
// tail of a longer header name matches. The name is case-sensitive. The 4 added to its length
// skips that line break and ": ". The head is cut before its last line break, so for the final
// header the search gives npos and substr runs to the end.
std::string Header(const std::string& reply, const std::string& name) {
  std::string head = reply.substr(0, reply.find("\r\n\r\n"));
  std::size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "<none>";
  at += name.size() + 4;
  return head.substr(at, head.find("\r\n", at) - at);
}

TEST(ScriptAsHtml, ShowsTheWordsOfAScript) {
  struct Case {
    const char* script;
    const char* html;
  } cases[] = {
      {"\\h\\s[0]こんにちは。\\w9\\u\\s[10]やあ。\\e", "こんにちは。<br>やあ。"},
      {"\\0\\s0一行目\\n二行目\\n[half]三行目\\e後ろは出ない", "一行目<br>二行目<br>三行目"},
      {"<b>&\"'</b>", "&lt;b&gt;&amp;&quot;&#39;&lt;/b&gt;"},
      {"円記号\\\\と\\_w[500]待ち\\![open,inputbox]", "円記号\\と待ち"},
      {"\\h\\u\\h", ""},
      {"終わりの\\", "終わりの\\"},
      {"見て\\URL[http://a.example/][<写真>][javascript:x()][押して]\\e",
       "見て &lt;写真&gt;（http://a.example/） 押して（javascript:x()）"},
      {"\\URL[http://b.example/]だけ", "http://b.example/だけ"},
      {"\\URL[閉じない", "閉じない"},
  };
  for (const Case& c : cases) EXPECT_EQ(bsv::ScriptAsHtml(c.script), c.html) << c.script;
}

// Posts a bottle whose script and ghost name both hold mark-up, then checks that the home page
// shows them as text.
TEST(BottleServerPages, HomeShowsChannelsAndTheLatestBottlesEscaped) {
  TestServer s;
  std::unique_ptr<StreamClient> member;
  // Comes before the page is fetched: the channel's row is expected to count this one user.
  s.JoinedUser(member, {Sj("雑談")});
  // The fields after the command are separated by tabs: channel, script, ghost name. The reply
  // must start with "OK ", or the checks below would look for a bottle that was not posted.
  ASSERT_EQ(s.Admin("post 雑談\t\\h\\s[0]<script>alert(1)</script> & 続き\\e\t<ミナト>").substr(0, 3), "OK ");
  std::string r = Get(s.ports().http, "/");
  EXPECT_EQ(StatusLine(r), "HTTP/1.0 200 OK");
  EXPECT_EQ(Header(r, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(Header(r, "Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  std::string body = Body(r);
  // size() counts bytes, which is what the header must state; the Japanese text takes several
  // bytes a character in UTF-8.
  EXPECT_EQ(Header(r, "Content-Length"), std::to_string(body.size()));
  EXPECT_NE(body.find("<td>雑談</td><td class=\"num\">1人</td><td>なんでも話せる広場です</td>"), std::string::npos);
  EXPECT_NE(body.find("お知らせ<span class=\"tag\">受信専用</span>"), std::string::npos);
  EXPECT_NE(body.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; 続き"), std::string::npos);
  EXPECT_NE(body.find("&lt;ミナト&gt;"), std::string::npos);
  // Left without its closing bracket so that a script tag with attributes is caught as well. It
  // also holds the page to having no script of its own.
  EXPECT_EQ(body.find("<script"), std::string::npos);
  EXPECT_NE(body.find("<span class=\"votes\">投票 0</span><span class=\"agrees\">同意 0</span>"), std::string::npos);
}

TEST(BottleServerPages, ClientPageSaysHowToConnectToThisServer) {
  TestServer s;
  std::string body = Body(Get(s.ports().http, "/drifmar/"));
  EXPECT_NE(body.find("Drifmar.exe"), std::string::npos);
  EXPECT_NE(body.find("zip"), std::string::npos);
  EXPECT_NE(body.find("apt-get install fonts-ipafont-gothic"), std::string::npos) << "the font to install under Wine";
  // The settings are shown as HTML text, hence the quotes as entities. The ports must be those of
  // the running server, and the host is the name from the request without the port that Get adds
  // to it.
  EXPECT_NE(body.find("SLPP.Host = &quot;127.0.0.1&quot;\nSLPP.HttpPort = " + std::to_string(s.ports().http) +
                      "\nSLPP.StreamPort = " + std::to_string(s.ports().stream)),
            std::string::npos)
      << body;
  // A Host header that is not a plain host name is not echoed.
  std::string odd = Exchange(s.ports().http, "GET /drifmar/ HTTP/1.0\r\nHost: <b>x</b>\r\n\r\n");
  // The escaped form is looked for too: such a name must be left out, not merely escaped.
  EXPECT_EQ(odd.find("<b>x"), std::string::npos);
  EXPECT_EQ(odd.find("&lt;b&gt;x"), std::string::npos);
}

// Builds known totals with two users, reads them from the page, then searches pages and log for
// the id.
TEST(BottleServerPages, StatisticsShowOneUserAndNeverTheId) {
  TestServer s;
  std::unique_ptr<StreamClient> st;
  std::string luid = s.JoinedUser(st, {Sj("雑談")});
  std::string voter = s.NewLuid();
  std::vector<std::string> mids;
  for (int i = 0; i < 2; ++i)
    mids.push_back(Value(Bottle2(s.ports().http, {"Command: sendBroadcast", "Agent: x", "LUID: " + luid,
                                                  "Channel: " + Sj("雑談"), "Talk: x"}),
                         "MID"));
  // The first bottle gets one vote, the second an agreement from the other user and one from its
  // own sender. That makes 2 bottles, 1 vote and 2 agreements for the sender, and shows that
  // agreeing with one's own bottle counts.
  Bottle2(s.ports().http, {"Command: voteMessage", "Agent: x", "LUID: " + voter, "MID: " + mids[0], "VoteType: Vote"});
  Bottle2(s.ports().http, {"Command: voteMessage", "Agent: x", "LUID: " + voter, "MID: " + mids[1], "VoteType: Agree"});
  Bottle2(s.ports().http, {"Command: voteMessage", "Agent: x", "LUID: " + luid, "MID: " + mids[1], "VoteType: Agree"});

  std::string r = Get(s.ports().http, "/luidstat.cgi?luid=" + luid);
  EXPECT_EQ(StatusLine(r), "HTTP/1.0 200 OK");
  // The id is part of this page's address, so the page must not be kept in a cache, nor its
  // address be passed on to a site the reader goes to from it.
  EXPECT_EQ(Header(r, "Cache-Control"), "no-store");
  EXPECT_EQ(Header(r, "Referrer-Policy"), "no-referrer");
  std::string body = Body(r);
  EXPECT_NE(body.find("<th>送ったボトル</th><td class=\"num\">2</td>"), std::string::npos) << body;
  EXPECT_NE(body.find("<th>受けた投票</th><td class=\"num\">1</td>"), std::string::npos);
  EXPECT_NE(body.find("<th>受けた同意</th><td class=\"num\">2</td>"), std::string::npos);
  // Voting must not count as sending: the voter has cast two but posted nothing.
  EXPECT_NE(
      Body(Get(s.ports().http, "/luidstat.cgi?luid=" + voter)).find("<th>送ったボトル</th><td class=\"num\">0</td>"),
      std::string::npos);

  // A missing, empty, unknown or badly encoded id gets the same status and message as the others.
  for (std::string target :
       {"/luidstat.cgi", "/luidstat.cgi?luid=", "/luidstat.cgi?luid=0123456789abcdef0123456789abcdef",
        "/luidstat.cgi?luid=%zz", "/luidstat.cgi?other=1"}) {
    std::string nf = Get(s.ports().http, target);
    EXPECT_EQ(StatusLine(nf), "HTTP/1.0 404 Not Found") << target;
    EXPECT_NE(Body(nf).find("見つかりません"), std::string::npos) << target;
  }
  // The id is in no page and in no line of the server's output.
  for (const std::string& target :
       {std::string("/"), std::string("/drifmar/"), "/luidstat.cgi?luid=" + luid, std::string("/xbtl.xsl")})
    EXPECT_EQ(Get(s.ports().http, target).find(luid), std::string::npos) << target;
  // Read after all the requests, so their lines are included. Searching for the first 12
  // characters also catches an id that was shortened for the log.
  for (const std::string& line : s.LogLines()) EXPECT_EQ(line.find(luid.substr(0, 12)), std::string::npos) << line;
}

TEST(BottleServerPages, StylesheetAndUnknownPaths) {
  TestServer s;
  std::string r = Get(s.ports().http, "/xbtl.xsl");
  EXPECT_EQ(StatusLine(r), "HTTP/1.0 200 OK");
  EXPECT_EQ(Header(r, "Content-Type"), "text/xsl; charset=utf-8");
  // rfind with position 0 can only match at the start, so this compares the beginning of the body
  // and lets the rest of the stylesheet change.
  EXPECT_EQ(Body(r).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xsl:stylesheet version=\"1.0\"", 0), 0u);
  EXPECT_EQ(StatusLine(Get(s.ports().http, "/nothing")), "HTTP/1.0 404 Not Found");
  EXPECT_EQ(StatusLine(Get(s.ports().http, "/logs/")), "HTTP/1.0 404 Not Found");  // no folder was given
  // This path exists but does not take GET, so the answer differs from that for an unknown path.
  EXPECT_EQ(StatusLine(Get(s.ports().http, "/bottle2.cgi")), "HTTP/1.0 405 Method Not Allowed");
}

// Fills a folder with good logs and with names that must stay hidden, then asks for the latter in
// many spellings.
TEST(BottleServerPages, SavedLogsComeFromTheirFolderOnly) {
  std::string folder = TempFolder();
  std::string logs = folder + "/logs";
  ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((logs + "/sub").c_str(), 0755), 0);
  // Binary mode keeps the line ends as given, which the byte comparison below needs. The stream is
  // a temporary that closes at the end of the statement, so the file is complete before the server
  // reads it.
  auto write = [](const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; };
  const std::string saved =
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<bottlelog saved=\"x\">" + Sj("雑談") + "</bottlelog>\r\n";
  write(logs + "/" + std::string("カレント") + ".xml", saved);
  write(logs + "/a.xml", "<bottlelog/>");
  write(logs + "/notes.txt", "not a log");
  write(logs + "/.hidden.xml", "<bottlelog/>");
  write(logs + "/sub/inner.xml", "<bottlelog/>");
  // Lies one level above the logs folder, where both the ".." targets and the symbolic link lead.
  write(folder + "/secret.xml", "secret");
  // The link's own name is that of an ordinary log, so a check of the name alone would let it
  // through.
  ASSERT_EQ(symlink((folder + "/secret.xml").c_str(), (logs + "/link.xml").c_str()), 0);
  bsv::ServerOptions o = TestServer::Defaults();
  o.logs_dir = logs;
  TestServer s(folder, o);

  // The percent-encoded UTF-8 bytes of the file's name on disk.
  std::string r = Get(s.ports().http, "/logs/%E3%82%AB%E3%83%AC%E3%83%B3%E3%83%88.xml");
  EXPECT_EQ(StatusLine(r), "HTTP/1.0 200 OK");
  EXPECT_EQ(Header(r, "Content-Type"), "application/xml");
  EXPECT_EQ(Body(r), saved);  // byte for byte, Shift-JIS as saved

  // Each log is listed twice: the .html address is a page made from the .xml file, and no such
  // file lies in the folder.
  std::string list = Body(Get(s.ports().http, "/logs/"));
  EXPECT_NE(list.find("<a href=\"/logs/a.xml\">a.xml</a>"), std::string::npos) << list;
  EXPECT_NE(list.find("<a href=\"/logs/a.html\">a</a>"), std::string::npos) << list;
  EXPECT_NE(list.find("<a href=\"/logs/%E3%82%AB%E3%83%AC%E3%83%B3%E3%83%88.html\">カレント</a>"), std::string::npos)
      << list;
  EXPECT_NE(list.find("<a href=\"/logs/%E3%82%AB%E3%83%AC%E3%83%B3%E3%83%88.xml\">カレント.xml</a>"),
            std::string::npos);
  // The names are searched for without their address, so they may not appear even as plain text.
  for (const char* hidden : {"notes.txt", ".hidden", "inner.xml", "link.xml", "secret"})
    EXPECT_EQ(list.find(hidden), std::string::npos) << hidden;

  // The spellings cover dots and slashes, encoded in either letter case, a backslash, an invalid
  // escape and a zero byte, which would end a C string at the existing a.xml. The .html targets
  // repeat this because those pages open an .xml file by another route; "/logs/.html" leaves an
  // empty name.
  for (const char* target : {"/logs/../secret.xml",
                             "/logs/%2e%2e/secret.xml",
                             "/logs/..%2fsecret.xml",
                             "/logs/%2E%2E%2Fsecret.xml",
                             "/logs/sub/inner.xml",
                             "/logs/sub%2finner.xml",
                             "/logs/link.xml",
                             "/logs/.hidden.xml",
                             "/logs/notes.txt",
                             "/logs/%2fetc%2fpasswd",
                             "/logs/missing.xml",
                             "/logs/a.xml%00.txt",
                             "/logs/%zz.xml",
                             "/logs/..%5csecret.xml",
                             "/logs/..%2fsecret.html",
                             "/logs/link.html",
                             "/logs/sub%2finner.html",
                             "/logs/.hidden.html",
                             "/logs/missing.html",
                             "/logs/.html",
                             "/logs/%2e%2e%2fsecret.html",
                             "/logs/notes.txt.html"}) {
    std::string nf = Get(s.ports().http, target);
    EXPECT_EQ(StatusLine(nf), "HTTP/1.0 404 Not Found") << target;
    // Searches the whole reply, so neither the file's text nor the name from the request may come
    // back.
    EXPECT_EQ(nf.find("secret"), std::string::npos) << target;
  }
  // Read-only: nothing but GET reaches the folder.
  EXPECT_EQ(StatusLine(Exchange(s.ports().http, Request("logs/a.xml", "x"))), "HTTP/1.0 404 Not Found");
}

}  // namespace

namespace {

// Checks the page made from a long log, then one cut off halfway and one that is XML but no bottle
// log.
TEST(BottleServerPages, SavedLogsAreRenderedAsPages) {
  std::string folder = TempFolder();
  std::string logs = folder + "/logs";
  ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
  std::string log =
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
      "<?xml-stylesheet type=\"text/xsl\" href=\"http://127.0.0.1/xbtl.xsl\"?>\r\n"
      "<bottlelog saved=\"26/01/02 03:04:05\" generator=\"" +
      Sj("ドリフマ ver 0.77 / PPC") + "\" version=\"1.0\">\r\n";
  const int kBottles = 300;  // a reply of several pieces
  // The 200 letters z in each script alone add up to 60000 bytes. The script tag is escaped once
  // for the XML; reading the log undoes that, so the page has to escape it anew.
  for (int i = 0; i < kBottles; ++i)
    log += "<message mid=\"" + std::to_string(i) + "\"><date>26/01/02 03:04:05</date><channel>" + Sj("雑談") +
           "</channel><script>" +
           Sj("\\h\\s[0]ボトル" + std::to_string(i) + " &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;" +
              std::string(200, 'z') + "\\e") +
           "</script><votes>" + std::to_string(i) + "</votes><agrees></agrees><ghost>" + Sj("ミナト") +
           "</ghost></message>\r\n";
  log += "</bottlelog>\r\n";
  auto write = [](const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; };
  write(logs + "/" + "過去ログ.xml", log);
  // Half of the log: it has whole messages at the start but lacks its closing tag.
  write(logs + "/broken.xml", log.substr(0, log.size() / 2));
  write(logs + "/other.xml", "<other/>");
  bsv::ServerOptions o = TestServer::Defaults();
  o.logs_dir = logs;
  TestServer s(folder, o);

  std::string r = Get(s.ports().http, "/logs/%E9%81%8E%E5%8E%BB%E3%83%AD%E3%82%B0.html");
  EXPECT_EQ(StatusLine(r), "HTTP/1.0 200 OK");
  EXPECT_EQ(Header(r, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(Header(r, "Content-Length"), "<none>");  // made as it is sent: the body ends with the connection
  EXPECT_EQ(Header(r, "Content-Security-Policy").rfind("default-src 'none'; style-src 'unsafe-inline'", 0), 0u);
  std::string page = Body(r);
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  // "</html>" and the newline are 8 characters. With no length in the head, this ending is what
  // shows that the page was sent in full.
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
  EXPECT_NE(page.find("26/01/02 03:04:05 に ドリフマ ver 0.77 / PPC で保存（<a "
                      "href=\"/logs/%E9%81%8E%E5%8E%BB%E3%83%AD%E3%82%B0.xml\">"
                      "過去ログ.xml</a>）"),
            std::string::npos);
  // The space after the number matters: without it bottle 1 would be found in the text of bottle
  // 10.
  for (int i = 0; i < kBottles; ++i)
    ASSERT_NE(page.find("ボトル" + std::to_string(i) + " &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"),
              std::string::npos)
        << i;
  // The closing div directly after the votes proves that the empty agrees element left nothing
  // behind.
  EXPECT_NE(page.find("<span class=\"votes\">投票 299</span></div>"), std::string::npos);  // no agreements: not shown
  EXPECT_NE(page.find("<p class=\"lead\">300 件のボトル</p>"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("xml-stylesheet"), std::string::npos);

  // A damaged log still gives a finished page: the bottles read so far are counted, a note says
  // where it broke off, and the closing tags follow.
  std::string broken = Body(Get(s.ports().http, "/logs/broken.html"));
  EXPECT_NE(broken.find("ファイルがここで壊れているか、途中で終わっています。"), std::string::npos);
  EXPECT_NE(broken.find("件のボトル</p>"), std::string::npos);
  EXPECT_EQ(broken.substr(broken.size() - 8), "</html>\n");
  // Readable XML with another root element is answered with a page that says so, not with an error
  // status.
  std::string other = Get(s.ports().http, "/logs/other.html");
  EXPECT_EQ(StatusLine(other), "HTTP/1.0 200 OK");
  EXPECT_NE(Body(other).find("はボトルログとして読めませんでした。"), std::string::npos);
  // The file itself is still served as it is.
  EXPECT_EQ(Body(Get(s.ports().http, "/logs/%E9%81%8E%E5%8E%BB%E3%83%AD%E3%82%B0.xml")), log);
}

// Elements inside a script that the client's reader reads through (a unit it cannot read as
// one, the script's own mark-up): the page shows both bottles, no note.
TEST(BottleServerPages, SavedLogPagesReadElementsInsideAScriptAsTheClientDoes) {
  std::string folder = TempFolder();
  std::string logs = folder + "/logs";
  ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
  std::string log =
      "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<bottlelog saved=\"s\" generator=\"g\" version=\"1.0\">";
  // A unit's x is a hexadecimal code: 41 is 'A', and the text inside that unit is dropped, giving
  // "gAh". Without x, with "zz", or with 110000, one past the last Unicode code point 10FFFF, the
  // unit yields nothing. Other elements such as b lose their tags but keep their text.
  const char* scripts[] = {"a<unit/>b", "c<unit x=\"110000\"/>d", "e<unit x=\"zz\"/>f", "g<unit x=\"41\">inner</unit>h",
                           "<b>bold</b>i"};
  // The 5 must equal the number of scripts above and the count expected in the page's lead.
  for (int i = 0; i < 5; ++i)
    log += "<message mid=\"" + std::to_string(i) + "\"><script>" + scripts[i] + "</script></message>\r\n";
  log += "</bottlelog>\r\n";
  std::ofstream(logs + "/units.xml", std::ios::binary) << log;
  bsv::ServerOptions o = TestServer::Defaults();
  o.logs_dir = logs;
  TestServer s(folder, o);
  std::string page = Body(Get(s.ports().http, "/logs/units.html"));
  // The bracket before and the closing tag after make each a whole paragraph, so stray text on
  // either side of a script would fail.
  for (const char* shown :
       {">ab</p>", ">cd</p>", ">ef</p>", ">gAh</p>", ">boldi</p>", "<p class=\"lead\">5 件のボトル</p>"})
    EXPECT_NE(page.find(shown), std::string::npos) << shown << "\n" << page;
  // A note would mean the reader had taken one of these elements for damage.
  EXPECT_EQ(page.find("class=\"note\""), std::string::npos) << page;
}

}  // namespace
