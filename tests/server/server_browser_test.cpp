// The server's web pages in a real browser: headless Chromium loads each page from a server on
// loopback, with no console message and no missing resource; a bottle log saved by the
// client's own log code, served from the server's origin, is turned into a page by the
// server's stylesheet, and a long one is a page the server renders itself, with no XSLT.
// Screenshots of every page go to DM_SCREENSHOT_DIR.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "client/log/log_entry.h"
#include "client/log/xml_log.h"
#include "common/config/config_file.h"
#include "common/util/sjis.h"
#include "tests/server/server_harness.h"

using namespace bsvtest;

namespace {

std::string FindChromium() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (access(path, X_OK) == 0) return path;
  return {};
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct BrowserRun {
  bool finished = false;
  std::string out, err;
};

// One headless run with a fresh profile; `action` is --dump-dom or --screenshot=FILE.
BrowserRun RunChromium(const std::string& chromium, const std::string& action, const std::string& url) {
  std::string profile = TempFolder();
  std::vector<std::string> args{chromium,
                                "--headless",
                                "--disable-gpu",
                                "--disable-quic",
                                "--no-first-run",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--hide-scrollbars",
                                "--window-size=1000,1300",
                                "--enable-logging=stderr",
                                "--v=0",
                                "--user-data-dir=" + profile};
  if (geteuid() == 0) args.push_back("--no-sandbox");  // Chromium refuses to start as root without it
  args.push_back(action);
  args.push_back(url);
  std::string out = profile + ".out", err = profile + ".err";
  pid_t pid = fork();
  if (pid == 0) {
    freopen(out.c_str(), "w", stdout);
    freopen(err.c_str(), "w", stderr);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  BrowserRun run;
  int status = 0;
  for (int i = 0; i < 600; ++i) {  // 60 s at most
    if (waitpid(pid, &status, WNOHANG) == pid) {
      run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      pid = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  std::filesystem::remove_all(profile);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return run;
}

// Console lines of the page. Chromium itself announces on every XSLT page that browsers mean
// to drop XSLT, in a banner whose close button is an inline handler that the log's policy (no
// script) does not let run; both notices are the browser's, not the page's, and are left out
// for an XSLT page only.
std::vector<std::string> ConsoleLines(const std::string& err, bool xslt = false) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.find(":CONSOLE") == std::string::npos) continue;
    if (xslt && (line.find("XSLT Processing Instructions have been deprecated") != std::string::npos ||
                 line.find("Executing inline event handler violates the following Content Security Policy directive "
                           "'script-src http://127.0.0.1:") != std::string::npos))
      continue;
    lines.push_back(line);
  }
  return lines;
}

std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// A tab of three bottles saved by the client's log code, naming this server's stylesheet.
std::string SavedLog(int http_port) {
  LogList_Clear();
  const int kTab = 7;
  struct Bottle {
    const char16_t *date, *channel, *ghost, *votes, *agrees, *script, *mid;
  } bottles[] = {
      {u"26/01/01 09:00:00", u"雑談", u"ミナト", u"3", u"1",
       u"\\h\\s[0]おはよう。\\n今日も<b>元気</b> & 快調。\\w9\\u\\s[10]ほんとに？\\e", u"0123456789abcdef"},
      {u"26/01/01 09:05:00", u"テスト", u"", u"", u"", u"\\h\\s[5]試し投げです。\\e", u"fedcba9876543210"},
      {u"26/01/01 09:10:00", u"雑談", u"コハク", u"0", u"2", u"\\u\\s[10]ログを保存しておこう。\\e",
       u"00112233445566ff"},
  };
  for (const Bottle& b : bottles) {
    CLOGENTRY* e = LogEntry_New(b.date, b.channel, b.ghost, b.votes, b.agrees, b.script, b.mid, 0);
    LogEntry_SetTab(e, kTab);
  }
  // The client names the stylesheet of the server its settings connect to: this one.
  CCONFIGFILE settings(u"");
  settings.SetValue("SLPP.Host", CONFIGVALUE::Text("127.0.0.1", true));
  settings.SetValue("SLPP.HttpPort", CONFIGVALUE::Int(http_port));
  std::string bytes = XmlLog_Format(kTab, XmlLog_StylesheetAddress(settings));
  LogList_Clear();
  return bytes;
}

TEST(BottleServerBrowser, EveryPageLoadsCleanlyAndASavedLogRendersThroughTheStylesheet) {
  std::string chromium = FindChromium();
  if (chromium.empty())
    GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it): browser checks skipped";

  std::string folder = TempFolder();
  std::string logs = folder + "/logs";
  ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
  bsv::ServerOptions o = TestServer::Defaults();
  o.logs_dir = logs;
  o.dist_zip = folder + "/Drifmar-x64.zip";
  std::ofstream(o.dist_zip, std::ios::binary) << "PK\x05\x06" << std::string(18, '\0');  // an empty zip
  TestServer s(folder, o);
  int port = s.ports().http;
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  std::unique_ptr<StreamClient> st;
  std::string luid = s.JoinedUser(st, {Sj("雑談")});
  Bottle2(port,
          {"Command: sendBroadcast", "Agent: x", "LUID: " + luid, "Channel: " + Sj("雑談"),
           "Talk: " + Sj("\\h\\s[0]こんにちは。<i>斜体</i>ではありません & 記号も。\\e"), "Ghost: " + Sj("ミナト")});
  ASSERT_EQ(s.Admin("post お知らせ\t\\h\\s[0]今夜メンテナンスがあります。\\e\tサーバー").substr(0, 3), "OK ");
  std::ofstream(logs + "/カレント.xml", std::ios::binary) << SavedLog(port);

  std::string shots = std::string(DM_SCREENSHOT_DIR) + "/server-pages";
  std::filesystem::create_directories(shots);
  struct Page {
    const char* name;
    std::string path;
    std::vector<std::string> must_hold;
  } pages[] = {
      {"home",
       "/",
       {"<h2>チャンネル</h2>", "<td>雑談</td><td class=\"num\">1人</td>",
        "&lt;i&gt;斜体&lt;/i&gt;ではありません &amp; 記号も。", "今夜メンテナンスがあります。"}},
      {"drifmar",
       "/drifmar/",
       {"<h1>ドリフマ</h1>", "Drifmar.exe", "SLPP.HttpPort = " + std::to_string(port),
        "<a href=\"/drifmar/Drifmar.zip\">Drifmar.zip</a>"}},
      {"luidstat", "/luidstat.cgi?luid=" + luid, {"<h1>成績表</h1>", "<th>送ったボトル</th><td class=\"num\">1</td>"}},
      {"luidstat-unknown", "/luidstat.cgi?luid=nobody", {"このユーザーIDの成績は見つかりません。"}},
      {"logs",
       "/logs/",
       {"カレント.xml</a>", "<a href=\"/logs/%E3%82%AB%E3%83%AC%E3%83%B3%E3%83%88.html\">カレント</a>"}},
      {"saved-log",
       "/logs/%E3%82%AB%E3%83%AC%E3%83%B3%E3%83%88.xml",
       {"<h1>ボトルログ</h1>", "3 件のボトル", "おはよう。<br>今日も&lt;b&gt;元気&lt;/b&gt; &amp; 快調。<br>ほんとに？",
        "<span class=\"channel\">テスト</span><span class=\"ghost\">ゴースト指定なし</span>",
        "<span class=\"votes\">投票 3</span>", "<span class=\"agrees\">同意 2</span>", "ログを保存しておこう。"}},
  };
  for (const Page& p : pages) {
    BrowserRun dom = RunChromium(chromium, "--dump-dom", base + p.path);
    ASSERT_TRUE(dom.finished) << p.name << ": " << dom.err.substr(0, 2000);
    EXPECT_EQ(ConsoleLines(dom.err, p.path.find(".xml") != std::string::npos), std::vector<std::string>{}) << p.name;
    for (const std::string& piece : p.must_hold)
      EXPECT_NE(dom.out.find(piece), std::string::npos) << p.name << ": " << piece << "\n" << dom.out;
    EXPECT_EQ(dom.out.find(luid), std::string::npos) << p.name;
    std::string png = shots + "/" + p.name + ".png";
    std::remove(png.c_str());
    BrowserRun shot = RunChromium(chromium, "--screenshot=" + png, base + p.path);
    EXPECT_TRUE(shot.finished) << p.name;
    EXPECT_EQ(ReadFile(png).substr(0, 8), "\x89PNG\r\n\x1a\n") << png;
  }
  // The saved log holds its bottles as elements of the page, not as markup of its scripts.
  BrowserRun log = RunChromium(chromium, "--dump-dom", base + pages[5].path);
  EXPECT_EQ(Count(log.out, "<li class=\"bottle\">"), 3u);
  EXPECT_EQ(log.out.find("<b>元気"), std::string::npos);
  // Every resource the pages asked for was there.
  for (const std::string& line : s.LogLines()) EXPECT_EQ(line.find("no such path"), std::string::npos) << line;
}

// The client's page of a server started with --public-host and a zip of the program: the
// public host's lines, and the zip said to connect by itself.
TEST(BottleServerBrowser, TheClientPageOfAServerWithAPublicHost) {
  std::string chromium = FindChromium();
  if (chromium.empty())
    GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it): browser checks skipped";
  std::string folder = TempFolder();
  ASSERT_EQ(mkdir((folder + "/Drifmar").c_str(), 0755), 0);
  std::ofstream(folder + "/Drifmar/Drifmar.exe", std::ios::binary) << std::string(200000, 'M');
  ASSERT_EQ(std::system(("cd '" + folder + "' && zip -q -X Drifmar-x64.zip Drifmar/Drifmar.exe").c_str()), 0);
  bsv::ServerOptions o = TestServer::Defaults();
  o.dist_zip = folder + "/Drifmar-x64.zip";
  o.public_host = "bottle.example.org";
  o.public_http_port = 8080;
  TestServer s(folder, o);
  std::string url = "http://127.0.0.1:" + std::to_string(s.ports().http) + "/drifmar/";
  BrowserRun dom = RunChromium(chromium, "--dump-dom", url);
  ASSERT_TRUE(dom.finished) << dom.err.substr(0, 2000);
  EXPECT_EQ(ConsoleLines(dom.err), std::vector<std::string>{});
  for (const std::string& piece :
       {std::string("SLPP.Host = \"bottle.example.org\"\nSLPP.HttpPort = 8080\nSLPP.StreamPort = ") +
            std::to_string(s.ports().stream) + "\n</pre>",
        std::string("展開して起動するだけでこのサーバー（<code>bottle.example.org</code>）につながります"),
        std::string("<a href=\"/drifmar/Drifmar.zip\">Drifmar.zip</a>")})
    EXPECT_NE(dom.out.find(piece), std::string::npos) << piece << "\n" << dom.out;
  std::string shots = std::string(DM_SCREENSHOT_DIR) + "/server-pages";
  std::filesystem::create_directories(shots);
  std::string png = shots + "/drifmar-public-host.png";
  std::remove(png.c_str());
  EXPECT_TRUE(RunChromium(chromium, "--screenshot=" + png, url).finished);
  EXPECT_EQ(ReadFile(png).substr(0, 8), "\x89PNG\r\n\x1a\n") << png;
}

std::u16string U16(int n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// A tab of 300 bottles saved by the client's log code: every one numbered, some with markup,
// quotes and links in their scripts.
std::string LongSavedLog(int http_port) {
  LogList_Clear();
  const int kTab = 8;
  const char16_t* channels[] = {u"雑談", u"テスト", u"お知らせ"};
  const char16_t* ghosts[] = {u"ミナト", u"コハク", u""};
  for (int i = 299; i >= 0; --i) {  // the newest entry is saved first
    std::string n = std::to_string(i);
    std::u16string number(n.begin(), n.end());
    std::u16string script = u"\\h\\s[0]ボトル番号" + number + u"です。";
    if (i % 3 == 0) script += u"<script>alert(\"x\")</script> と \"引用\" & 記号。";
    if (i % 5 == 0) script += u"\\URL[javascript:alert(1)][押してね]\\URL[http://example.org/][例のページ]";
    script += u"\\w9\\u\\s[10]へえ。\\e";
    std::u16string votes(U16(i % 7)), agrees(U16(i % 4));
    std::u16string mid = u"m" + number;
    mid.resize(16, u'0');
    std::u16string date = u"26/01/01 09:" + std::u16string(i / 6 < 10 ? u"0" : u"") + U16(i / 6 % 60) + u":00";
    CLOGENTRY* e = LogEntry_New(date.c_str(), channels[i % 3], ghosts[i % 3], votes.c_str(), agrees.c_str(),
                                script.c_str(), mid.c_str(), 0);
    LogEntry_SetTab(e, kTab);
  }
  CCONFIGFILE settings(u"");
  settings.SetValue("SLPP.Host", CONFIGVALUE::Text("127.0.0.1", true));
  settings.SetValue("SLPP.HttpPort", CONFIGVALUE::Int(http_port));
  std::string bytes = XmlLog_Format(kTab, XmlLog_StylesheetAddress(settings));
  LogList_Clear();
  return bytes;
}

// Every href="..." of a page.
std::vector<std::string> Links(const std::string& dom) {
  std::vector<std::string> links;
  for (std::size_t at = dom.find("href=\""); at != std::string::npos; at = dom.find("href=\"", at + 6))
    links.push_back(dom.substr(at + 6, dom.find('"', at + 6) - at - 6));
  return links;
}

TEST(BottleServerBrowser, ASavedLogIsAPageOfTheServerWithoutXslt) {
  std::string chromium = FindChromium();
  if (chromium.empty())
    GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it): browser checks skipped";
  std::string folder = TempFolder();
  std::string logs = folder + "/logs";
  ASSERT_EQ(mkdir(logs.c_str(), 0755), 0);
  bsv::ServerOptions o = TestServer::Defaults();
  o.logs_dir = logs;
  TestServer s(folder, o);
  std::string saved = LongSavedLog(s.ports().http);
  ASSERT_NE(saved.find("xbtl.xsl"), std::string::npos);  // the file still names the stylesheet
  std::ofstream(logs + "/雑談まとめ.xml", std::ios::binary) << saved;
  std::string url =
      "http://127.0.0.1:" + std::to_string(s.ports().http) + "/logs/%E9%9B%91%E8%AB%87%E3%81%BE%E3%81%A8%E3%82%81.html";

  BrowserRun dom = RunChromium(chromium, "--dump-dom", url);
  ASSERT_TRUE(dom.finished) << dom.err.substr(0, 2000);
  EXPECT_EQ(ConsoleLines(dom.err), std::vector<std::string>{});  // nothing at all, not even the XSLT notice
  EXPECT_EQ(dom.err.find("XSLT"), std::string::npos);
  EXPECT_EQ(dom.out.find("xslt-warning-banner"), std::string::npos);
  EXPECT_EQ(Count(dom.out, "<li class=\"bottle\">"), 300u);
  for (int i = 0; i < 300; ++i)
    ASSERT_NE(dom.out.find("ボトル番号" + std::to_string(i) + "です。"), std::string::npos) << i;
  // Markup and quotes of a script are its words on the page, never elements of it.
  EXPECT_EQ(Count(dom.out, "&lt;script&gt;alert(\"x\")&lt;/script&gt; と \"引用\" &amp; 記号。"), 100u);
  EXPECT_EQ(dom.out.find("<script"), std::string::npos);
  // Links of the scripts are text; the page links only to the server's own addresses.
  EXPECT_EQ(Count(dom.out, "押してね（javascript:alert(1)）"), 60u);
  EXPECT_EQ(Count(dom.out, "例のページ（http://example.org/）"), 60u);
  for (const std::string& link : Links(dom.out))
    EXPECT_TRUE(link == "/" || link == "/drifmar/" || link == "/logs/" || link == "data:," ||
                link == "/logs/%E9%9B%91%E8%AB%87%E3%81%BE%E3%81%A8%E3%82%81.xml")
        << link;
  EXPECT_NE(dom.out.find("<p class=\"lead\">300 件のボトル</p>"), std::string::npos);

  std::string shots = std::string(DM_SCREENSHOT_DIR) + "/server-pages";
  std::filesystem::create_directories(shots);
  std::string png = shots + "/saved-log-page.png";
  std::remove(png.c_str());
  BrowserRun shot = RunChromium(chromium, "--screenshot=" + png, url);
  EXPECT_TRUE(shot.finished);
  EXPECT_EQ(ReadFile(png).substr(0, 8), "\x89PNG\r\n\x1a\n") << png;
}

}  // namespace
