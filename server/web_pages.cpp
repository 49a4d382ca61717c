/*
 * Answers the web side of the server: home page, client download page, a user's statistics, and
 * saved logs as a list, as XML or as HTML. Get maps a path to one of these and hands the reply to
 * a completion, at once or, for the pages that ask the service, when its answer arrives. A
 * WebReply carries a body, a file source to stream, or both, and Head turns its fields into the
 * HTTP header. Stored text passes through Utf8 and then an HTML escape before it enters a page.
 * The logs paths exist only while logs_folder_ is an open descriptor.
 */
#include "server/web_pages.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <asio/ip/address.hpp>

#include "server/html_text.h"
#include "server/request_parsers.h"
#include "server/saved_log_page.h"
#include "server/saved_log_reader.h"
#include "server/sjis_text.h"

namespace bsv {
namespace {

constexpr int kLatestBottles = 30;
// Bounds the memory and the page size of one listing, however many files the folder holds.
constexpr std::size_t kMaxListedLogs = 1000;

// Our pages: no script at all, nothing from outside, no form.
const char* const kPagePolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// Copied into the head of every page by PageTop, since the page policy allows inline styles and no
// stylesheet from elsewhere.
const char* const kStyle = R"css(
:root { --ink: #1f2328; --muted: #5c6670; --line: #d8dde2; --paper: #ffffff; --ground: #f6f5f1; --accent: #1f5f8b; }
* { box-sizing: border-box; }
body { margin: 0; background: var(--ground); color: var(--ink);
       font-family: "IPAPGothic", "Hiragino Kaku Gothic ProN", "Yu Gothic", "Meiryo", sans-serif;
       font-size: 16px; line-height: 1.75; }
header { background: var(--paper); border-bottom: 1px solid var(--line); }
.inner, main, footer { max-width: 54rem; margin: 0 auto; padding: 0 1.2rem; }
header .inner { display: flex; flex-wrap: wrap; align-items: baseline; gap: .4rem 1.6rem; padding-top: .7rem; padding-bottom: .7rem; }
.brand { font-size: 1.3rem; font-weight: bold; color: var(--ink); text-decoration: none; }
nav a { margin-right: 1.1rem; color: var(--accent); text-decoration: none; }
nav a:hover, main a:hover { text-decoration: underline; }
main a { color: var(--accent); }
h1 { font-size: 1.5rem; margin: 1.6rem 0 .4rem; }
h2 { font-size: 1.15rem; margin: 2rem 0 .6rem; padding-bottom: .2rem; border-bottom: 2px solid var(--line); }
p.lead { color: var(--muted); margin-top: 0; }
table { border-collapse: collapse; width: 100%; background: var(--paper); border: 1px solid var(--line); }
table.stats { width: auto; min-width: 18rem; }
th, td { text-align: left; vertical-align: top; padding: .45rem .7rem; border-bottom: 1px solid var(--line); }
th { background: #eef1f4; font-weight: normal; color: var(--muted); font-size: .9rem; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
.tag { display: inline-block; font-size: .78rem; color: var(--muted); border: 1px solid var(--line); border-radius: 3px; padding: 0 .35rem; margin-left: .4rem; }
ol.bottles { list-style: none; padding: 0; margin: 0; }
.bottle { background: var(--paper); border: 1px solid var(--line); border-radius: 6px; padding: .6rem .9rem; margin: 0 0 .7rem; }
.meta { color: var(--muted); font-size: .85rem; display: flex; flex-wrap: wrap; gap: .2rem 1rem; }
.meta .channel { color: var(--accent); }
.script { margin: .3rem 0 0; overflow-wrap: anywhere; }
pre, code { font-family: "IPAGothic", monospace; }
pre { background: var(--paper); border: 1px solid var(--line); border-radius: 4px; padding: .6rem .8rem; overflow-x: auto; }
ol.steps li { margin-bottom: .3rem; }
footer { color: var(--muted); font-size: .85rem; padding-top: 1.5rem; padding-bottom: 2rem; }
p.note { background: #fff8e6; border: 1px solid #ecd9a6; border-radius: 4px; padding: .5rem .8rem; }
)css";

// Converts stored Shift_JIS for a page; text that does not convert is shown in its ForLog form
// instead of failing the page. The result is not escaped, so callers still have to do that.
std::string Utf8(const std::string& sjis) {
  std::string out;
  return SjisToUtf8(sjis, out) ? out : ForLog(sjis);
}

// Separate from Page because SavedLogHtml sends this part first and leaves kPageBottom to the
// source that streams the rest. The title is escaped here; logs decides whether the navigation
// links to /logs/.
std::string PageTop(const std::string& title, bool logs) {
  return "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n<link rel=\"icon\" href=\"data:,\">\n<title>" +
         HtmlEscape(title) + "</title>\n<style>" + kStyle +
         "</style>\n</head>\n<body>\n<header><div class=\"inner\"><a class=\"brand\" href=\"/\">SSTP Bottle</a>"
         "<nav><a href=\"/\">ホーム</a><a href=\"/drifmar/\">ドリフマ</a>" +
         (logs ? "<a href=\"/logs/\">保存されたログ</a>" : "") + "</nav></div></header>\n<main>\n";
}

const char* const kPageBottom = "\n</main>\n<footer>SSTP Bottle サーバー</footer>\n</body>\n</html>\n";

// main goes in as ready HTML, so whoever builds it must already have escaped the values in it.
std::string Page(const std::string& title, const std::string& main, bool logs) {
  return PageTop(title, logs) + main + kPageBottom;
}

// Without the last argument the page has no link to the logs, as on the 404 and statistics pages.
WebReply Html(int status, const std::string& title, const std::string& main, bool logs = false) {
  WebReply r;
  r.status = status;
  r.type = "text/html; charset=utf-8";
  r.body = Page(title, main, logs);
  return r;
}

// A saved log read from its file a piece at a time: exactly `length` bytes, the length the
// reply announced; a file that shrinks meanwhile is a failure (the reply is cut).
class FileSource : public ReplySource {
 public:
  FileSource(UniqueFd fd, std::uint64_t length) : fd_(std::move(fd)), left_(length) {}
  // Appends the next piece to out, keeping what is already there. False means either the end or a
  // failure, and failed() tells them apart. max_bytes must be above 0, because a read of zero
  // bytes counts as a failure.
  bool Next(std::string& out, std::size_t max_bytes) override {
    if (left_ == 0) return false;
    // The smallest of the caller's limit, 64 KiB and what is left. A file of 150000 bytes with a
    // generous limit goes out as 65536, 65536 and 18928.
    std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::min<std::size_t>(max_bytes, 64 * 1024), left_));
    std::size_t at = out.size();
    out.resize(at + want);
    ssize_t n = ::read(fd_.get(), out.data() + at, want);
    // Cuts off the part of the buffer that read did not fill; an error (-1) counts as 0 and leaves
    // out as it was.
    out.resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    // Bytes are still owed here, so even a plain end of file (0) means that the announced length
    // cannot be met.
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    left_ -= static_cast<std::uint64_t>(n);
    return true;
  }
  bool failed() const override { return failed_; }

 private:
  UniqueFd fd_;
  std::uint64_t left_;
  bool failed_ = false;
};

// A file name as /logs/ accepts it: no folder, no hidden file, an .xml name.
bool AcceptableLogName(const std::string& name) {
  // 255 bytes is the usual limit for one file name on Linux. The dot test also rules out "." and
  // "..".
  if (name.empty() || name.size() > 255 || name[0] == '.') return false;
  // The explicit length 3 takes the zero byte into the set; without it the string would end before
  // that byte. Names arrive percent-decoded, so a slash or a zero byte can really occur in them.
  if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
}

// The host of a Host header without its port, when it is a plain host name or address;
// otherwise empty.
std::string PlainHost(std::string_view host) {
  // Cuts at the last colon, unless the text ends in "]", which is a bracketed IPv6 address without
  // a port. "example.org:8080" gives "example.org". An empty header has no colon, so back() is not
  // reached.
  std::size_t colon = host.rfind(':');
  std::string name(colon == std::string_view::npos || host.back() == ']' ? host : host.substr(0, colon));
  bool plain = !name.empty() && name.size() <= 253 &&
               name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-[]:") ==
                   std::string::npos;
  return plain ? name : std::string();
}

// A Host header as a source of a content security policy ("http://example.org:8080"), or
// empty when it is not a plain name with an optional port (policies know no IPv6 literal).
std::string PolicyOrigin(std::string_view host) {
  // The header comes from the client and goes into a policy, where a space or semicolon would
  // begin another source or directive, so just these characters pass. The last test refuses a
  // second colon: the first and the last must be the same one.
  if (host.empty() || host.size() > 260 ||
      host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:") !=
          std::string_view::npos ||
      host.find(':') != host.rfind(':'))
    return {};
  return "http://" + std::string(host);
}

}  // namespace

// logs_folder_ is read from options_, not from the moved-from parameter, so the class must declare
// options_ before logs_folder_. It is a borrowed number; options_ keeps the ownership.
WebSite::WebSite(BottleService& service, WebSiteOptions options)
    : service_(service), options_(std::move(options)), logs_folder_(options_.logs_folder.get()) {}

WebSite::~WebSite() = default;

// Builds the status line and headers up to the blank line that ends them. The length is a
// parameter of its own, and r.length is not looked at here.
std::string WebSite::Head(const WebReply& r, std::uint64_t length) {
  const char* text = r.status == 200 ? "OK" : r.status == 404 ? "Not Found" : "Error";
  std::string head = "HTTP/1.0 " + std::to_string(r.status) + " " + text + "\r\nContent-Type: " + r.type + "\r\n";
  // Left out for a reply made while it is sent; under HTTP/1.0 the close of the connection then
  // marks the end of the body.
  if (r.length_known) head += "Content-Length: " + std::to_string(length) + "\r\n";
  head += "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\nContent-Security-Policy: " +
          (r.policy.empty() ? std::string(kPagePolicy) : r.policy) + "\r\n";
  if (!r.disposition.empty()) head += "Content-Disposition: " + r.disposition + "\r\n";
  // no-store keeps a page about one user out of caches. no-cache lets a copy be kept, but it must
  // be checked with the server before each use.
  head += r.private_page ? "Cache-Control: no-store\r\n" : "Cache-Control: no-cache\r\n";
  return head + "\r\n";
}

// The site's own 404 page, used for a log that cannot be opened. An unknown path gets no page from
// Get, but nullopt.
WebReply WebSite::NotFound() {
  return Html(404, "見つかりません",
              "<h1>見つかりません</h1>\n<p>このアドレスには何もありません。</p>\n"
              "<p><a href=\"/\">ホームへ戻る</a></p>");
}

// Every path either calls done once or passes it on to Home or Statistics, which call it when the
// service answers. nullopt says that the site has nothing at this address, and the caller must
// answer that itself.
void WebSite::Get(std::string_view target, std::string_view host, int http_port, int stream_port, Done done) {
  // Without a "?" find gives npos and path is the whole target. "/luidstat.cgi?luid=ab" splits
  // into "/luidstat.cgi" and "luid=ab".
  std::string_view path = target.substr(0, target.find('?'));
  std::string_view query = path.size() < target.size() ? target.substr(path.size() + 1) : std::string_view();
  if (path == "/" || path == "/index.html") return Home(std::move(done));
  if (path == "/drifmar/" || path == "/drifmar") return done(ClientPage(host, http_port, stream_port));
  if (path == "/drifmar/Drifmar.zip") return done(DistZip());
  if (path == "/luidstat.cgi") return Statistics(query, std::move(done));
  if (path == "/xbtl.xsl") {
    WebReply r;
    r.type = "text/xsl; charset=utf-8";
    r.body = BottleLogStylesheet();
    return done(std::move(r));
  }
  // The exact "/logs/" must come before the prefix test below, which would otherwise take it as a
  // log with an empty name. Without a logs folder both tests fail and the address is unknown.
  if (logs_folder_ >= 0 && path == "/logs/") return done(LogList());
  if (logs_folder_ >= 0 && path.substr(0, 6) == "/logs/") {
    std::string_view name = path.substr(6);
    // ".html" asks for the readable form of the log with that stem; any other name is tried as the
    // XML file itself. A bare ".html" has no stem and takes the second way, where its leading dot
    // is refused.
    if (name.size() > 5 && name.substr(name.size() - 5) == ".html") return done(SavedLogHtml(name));
    return done(SavedLog(name, host));
  }
  done(std::nullopt);
}

void WebSite::Home(Done done) {
  // The completion uses this, so the site must still exist when the service answers.
  service_.Latest(kLatestBottles, [this, done = std::move(done)](std::optional<std::vector<StoredBottle>> latest) {
    // If the service gives no list, the page still appears with its channels and says that there
    // are no bottles yet.
    done(HomeWith(latest ? *latest : std::vector<StoredBottle>()));
  });
}

WebReply WebSite::HomeWith(const std::vector<StoredBottle>& latest) {
  std::string m =
      "<h1>SSTP Bottle</h1>\n<p class=\"lead\">ゴーストに演じてもらう短い台本「ボトル」を、チャンネルで流し合う"
      "サービスです。クライアントの<a href=\"/drifmar/\">ドリフマ</a>で参加できます。</p>\n";
  m += "<h2>チャンネル</h2>\n<table>\n<tr><th>チャンネル</th><th class=\"num\">参加者</th><th>説明</th></tr>\n";
  for (const Channel& c : service_.channels()) {
    // Members is asked with the name as stored; only the text shown is converted to UTF-8.
    m += "<tr><td>" + HtmlEscape(Utf8(c.name)) + (c.nopost ? "<span class=\"tag\">受信専用</span>" : "") +
         "</td><td class=\"num\">" + std::to_string(service_.Members(c.name)) + "人</td><td>" +
         HtmlEscape(Utf8(c.info)) + "</td></tr>\n";
  }
  m += "</table>\n<h2>最近のボトル</h2>\n";
  if (latest.empty()) m += "<p>まだボトルはありません。</p>\n";
  else m += "<ol class=\"bottles\">\n";
  for (const StoredBottle& b : latest) {
    std::string ghost = Utf8(b.ghost);
    // Channel and ghost are escaped here, while the script goes to ScriptAsHtml unescaped and its
    // result enters the page as HTML, so that function has to take care of the markup characters.
    m += "<li class=\"bottle\"><div class=\"meta\"><span class=\"date\">" + PageTime(b.posted) +
         "</span><span class=\"channel\">" + HtmlEscape(Utf8(b.channel)) + "</span><span class=\"ghost\">" +
         (ghost.empty() ? std::string("ゴースト指定なし") : HtmlEscape(ghost)) + "</span><span class=\"votes\">投票 " +
         std::to_string(b.votes) + "</span><span class=\"agrees\">同意 " + std::to_string(b.agrees) +
         "</span></div><p class=\"script\">" + ScriptAsHtml(Utf8(b.script)) + "</p></li>\n";
  }
  if (!latest.empty()) m += "</ol>\n";
  return Html(200, "SSTP Bottle", m, logs_folder_ >= 0);
}

namespace {

struct ConnectHost {
  std::string name;  // for SLPP.Host
  std::string note;  // why it is not the address the page was opened with, or empty
};

// What to write into SLPP.Host: the host the browser reached us by. An IPv6 address goes
// without its brackets (the client takes it either way), one that maps an IPv4 address as
// that IPv4 address.
ConnectHost HostForClient(std::string_view host_header) {
  ConnectHost c{PlainHost(host_header), {}};
  // A header that is missing or not plain gives a Japanese placeholder meaning "the server's host
  // name", which the reader replaces by hand.
  if (c.name.empty()) c.name = "サーバーのホスト名";
  if (c.name.front() != '[') return c;
  std::error_code ec;
  // The first and last characters are dropped as brackets before parsing. A text that only looks
  // like an address sets ec and ends in the placeholder; nothing is thrown.
  asio::ip::address_v6 v6 = asio::ip::make_address_v6(c.name.substr(1, c.name.size() - 2), ec);
  if (ec) c.name = "サーバーのホスト名";
  else if (v6.is_v4_mapped()) c.name = asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
  else c.name = v6.to_string();
  return c;
}

// A zip's size for the page ("12.3 MB", "840 KB").
std::string SizeText(std::uint64_t size) {
  char text[32];
  // Kilobytes of 1000 bytes, rounded up so that a small file does not show as 0: 839001 bytes give
  // "840 KB". From 1000000 bytes on, one decimal is shown: 12345678 gives "12.3 MB".
  if (size < 1000000) std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>((size + 999) / 1000));
  else std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(size) / 1e6);
  return text;
}

// The zip's size for the page, or empty when there is no zip to offer.
std::string ZipSize(const std::string& path) {
  // Applies the same tests as DistZip (regular file, not above the size limit), so that the page
  // does not link to a zip the download would refuse.
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > kMaxDistZipBytes)
    return {};
  return SizeText(static_cast<std::uint64_t>(st.st_size));
}

}  // namespace

// Builds the download and setup instructions, with the settings lines filled in for this server.
// The content depends on the request's host and ports, on the options, and on the state of the zip
// at this moment.
WebReply WebSite::ClientPage(std::string_view host, int http_port, int stream_port) {
  // A configured public host wins over the Host header, and non-zero public ports win over the
  // ports passed in. They matter where clients reach the server by another address than the one it
  // sees.
  ConnectHost connect = options_.public_host.empty() ? HostForClient(host) : ConnectHost{options_.public_host, {}};
  if (options_.public_http_port) http_port = options_.public_http_port;
  if (options_.public_stream_port) stream_port = options_.public_stream_port;
  std::string settings = "SLPP.Host = \"" + connect.name + "\"\n";
  // Ports are written only when they differ from the client's defaults, as the page text explains.
  // HTTP port 8080 with stream port 9871 gives the host line and "SLPP.HttpPort = 8080" alone.
  if (http_port != 80) settings += "SLPP.HttpPort = " + std::to_string(http_port) + "\n";
  if (stream_port != 9871) settings += "SLPP.StreamPort = " + std::to_string(stream_port) + "\n";
  // A planned zip whose file was changed in place since the start is not offered (DistZip).
  std::string zip = !options_.offered_zip               ? ZipSize(options_.dist_zip)
                    : options_.offered_zip->Unchanged() ? SizeText(options_.offered_zip->size())
                                                        : std::string();
  // The text for a zip that already holds the server's address fits only the planned zip; one
  // given as a plain file gets the manual instructions.
  bool knows_server = options_.offered_zip && !zip.empty();
  std::string get =
      zip.empty() ? "<li>配布されている zip ファイル（プログラムのフォルダーをまとめたもの）を手に入れます。</li>\n"
                  : "<li><a href=\"/drifmar/Drifmar.zip\">Drifmar.zip</a>（" + zip +
                        "、プログラムのフォルダーをまとめたもの）をダウンロードします。</li>\n";
  // Both variants end inside an open paragraph, which the port sentence after connect_text
  // continues and closes. A new variant has to end the same way.
  std::string connect_text =
      knows_server
          ? "<p>この zip のドリフマは、展開して起動するだけでこのサーバー（<code>" + HtmlEscape(connect.name) +
                "</code>）につながります。接続先はフォルダーの <code>Drifmar_server.txt</code> に入っていて、"
                "<code>Drifmar_cfg.txt</code> にまだ接続先がないときだけ読まれます。使っているフォルダーに上書きで"
                "展開しても、設定とユーザーIDはそのままです。</p>\n"
                "<p>すでに使っているドリフマをこのサーバーにつなぐときは、ドリフマを一度終了してから、"
                "<code>Drifmar_cfg.txt</code> の接続先の行を次のとおりにします。"
          : "<p>ドリフマを一度終了してから、<code>Drifmar_cfg.txt</code> に次の行を書きます。";
  std::string m =
      "<h1>ドリフマ</h1>\n<p class=\"lead\">ドリフマは SSTP Bottle "
      "のクライアントです。参加したチャンネルに流れるボトルを"
      "受け取ってゴーストに演じさせ、自分でもボトルを書いて送れます。投票や同意、過去ログの取得、ログの保存もできます。"
      "</p>\n"
      "<h2>インストール</h2>\n<ol class=\"steps\">\n" +
      get +
      "<li>zip を展開し、フォルダーごと好きな場所にコピーします。インストーラーはありません。</li>\n"
      "<li>フォルダーの中の <code>Drifmar.exe</code> を実行します。</li>\n</ol>\n"
      "<p>Linux の Wine で文字が四角になるときは、日本語のフォントを入れます（Debian や Ubuntu では "
      "<code>sudo apt-get install fonts-ipafont-gothic</code>）。</p>\n"
      "<p>設定やログはすべてこのフォルダーの中に置かれます（設定ファイルは <code>Drifmar_cfg.txt</code>）。"
      "やめるときはフォルダーを消すだけです。</p>\n"
      "<h2>このサーバーにつなぐ</h2>\n" +
      connect_text +
      "<code>SLPP.HttpPort</code> と <code>SLPP.StreamPort</code> は、サーバーが標準のポート（80 と "
      "9871）を使っていないときだけ必要です。</p>\n"
      "<pre>" +
      HtmlEscape(settings) + "</pre>\n" +
      (connect.note.empty() ? std::string() : "<p class=\"note\">" + HtmlEscape(connect.note) + "</p>\n") +
      "<p>起動したら「ﾒﾆｭｰ」の「サーバに接続」を選びます。初めての接続ではユーザーIDが発行されて保存され、"
      "チャンネルの選択画面が開きます。</p>\n";
  return Html(200, "ドリフマ", m, logs_folder_ >= 0);
}

// The planned zip takes precedence: once there is one, dist_zip is not consulted, even if the
// planned file has changed. nullopt makes the address unknown, as for any other missing path.
std::optional<WebReply> WebSite::DistZip() {
  if (options_.offered_zip) {
    // Planned at start from the file's directory: a file changed in place since then is not
    // what was planned.
    if (!options_.offered_zip->Unchanged()) return std::nullopt;
    WebReply r;
    r.type = "application/zip";
    r.disposition = "attachment; filename=\"Drifmar.zip\"";
    r.length = options_.offered_zip->size();
    r.file = options_.offered_zip->Reader();
    return r;
  }
  if (options_.dist_zip.empty()) return std::nullopt;
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a named pipe; the check for
  // a regular file then turns it away.
  UniqueFd fd(::open(options_.dist_zip.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  // Checks the descriptor, not the path, so the file that was tested is the one that is sent, even
  // if the path is replaced in between.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxDistZipBytes)
    return std::nullopt;
  WebReply r;
  r.type = "application/zip";
  r.disposition = "attachment; filename=\"Drifmar.zip\"";
  // The size at this moment is both announced and given to FileSource; if the file grows later,
  // the extra bytes are not sent.
  r.length = static_cast<std::uint64_t>(st.st_size);
  r.file = std::make_unique<FileSource>(std::move(fd), r.length);
  return r;
}

void WebSite::Statistics(std::string_view query, Done done) {
  std::string luid;
  // Walks the parts between "&". For "a=1&luid=xy" the parts end at 3 and 11, and from becomes 4
  // and then 12, past the size of 11, which ends the loop. An empty query gives one empty part.
  for (std::size_t from = 0; from <= query.size();) {
    std::size_t end = std::min(query.find('&', from), query.size());
    std::string_view part = query.substr(from, end - from);
    // A value that does not decode clears luid, and an empty luid is answered as not found.
    if (part.substr(0, 5) == "luid=" && !PercentDecode(part.substr(5), luid, true)) luid.clear();
    from = end + 1;
  }
  // One reply for a missing, malformed or unknown id. It is private like the real page, because
  // the address may contain a user's id.
  auto not_found = [] {
    WebReply r = Html(404, "見つかりません",
                      "<h1>見つかりません</h1>\n<p>このユーザーIDの成績は見つかりません。</p>\n"
                      "<p><a href=\"/\">ホームへ戻る</a></p>");
    r.private_page = true;
    return r;
  };
  if (luid.empty()) return done(not_found());
  // The completion captures the not_found lambda and done, but not this, so it does not need the
  // site when the answer arrives.
  service_.StatsForLuid(luid, [not_found, done = std::move(done)](std::optional<UserStats> stats) {
    if (!stats) return done(not_found());
    const UserStats& s = *stats;
    std::string m =
        "<h1>成績表</h1>\n<p class=\"lead\">あなたのユーザーIDの成績です。このページのアドレスにはユーザーIDが"
        "含まれています。人に教えないでください。</p>\n<table class=\"stats\">\n"
        "<tr><th>送ったボトル</th><td class=\"num\">" +
        std::to_string(s.bottles) +
        "</td></tr>\n"
        "<tr><th>受けた投票</th><td class=\"num\">" +
        std::to_string(s.votes) +
        "</td></tr>\n"
        "<tr><th>受けた同意</th><td class=\"num\">" +
        std::to_string(s.agrees) + "</td></tr>\n</table>\n";
    WebReply r = Html(200, "成績表", m);
    r.private_page = true;
    done(std::move(r));
  });
}

WebReply WebSite::LogList() {
  struct Entry {
    std::string name;
    off_t size;
  };
  std::vector<Entry> logs;
  // fdopendir takes over its descriptor and closedir closes it, so a duplicate is used and
  // logs_folder_ stays open for later requests. If fdopendir fails, copy still closes the
  // duplicate.
  UniqueFd copy(::dup(logs_folder_));
  DIR* dir = copy.valid() ? ::fdopendir(copy.get()) : nullptr;
  if (dir) {
    // The duplicate shares its read position with logs_folder_, so without the rewind that
    // follows, a second listing would start where the first one stopped.
    copy.release();  // closedir closes it
    ::rewinddir(dir);
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      struct stat st {};
      // Symbolic links are not followed and so do not count as regular files. OpenSavedLog refuses
      // them too, which keeps the list to names it would open.
      if (!AcceptableLogName(name) || ::fstatat(logs_folder_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(st.st_mode))
        continue;
      logs.push_back({name, st.st_size});
      // The limit counts files in the order the directory yields them, before the sort below.
      if (logs.size() >= kMaxListedLogs) break;
    }
    ::closedir(dir);
  }
  std::sort(logs.begin(), logs.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  std::string m =
      "<h1>保存されたログ</h1>\n<p "
      "class=\"lead\">ドリフマで保存したボトルログです。ログの名前を開くとボトルの一覧を表示します。XML "
      "ファイルはそのまま取り出せます（ドリフマの「ログを開く」で読めます）。</p>\n";
  if (logs.empty()) m += "<p>ログはありません。</p>\n";
  else m += "<table>\n<tr><th>ログ</th><th>XML ファイル</th><th class=\"num\">大きさ</th></tr>\n";
  for (const Entry& e : logs) {
    // Drops ".xml"; AcceptableLogName has made sure that the name is longer than those 4
    // characters. The stem is percent-encoded for the links, and the name is HTML-escaped where it
    // is shown.
    std::string stem = PercentEncode(e.name.substr(0, e.name.size() - 4));
    // Sizes here are in units of 1024 bytes, rounded up: 1025 bytes show as 2 KB.
    m += "<tr><td><a href=\"/logs/" + stem + ".html\">" + HtmlEscape(e.name.substr(0, e.name.size() - 4)) +
         "</a></td><td><a href=\"/logs/" + stem + ".xml\">" + HtmlEscape(e.name) + "</a></td><td class=\"num\">" +
         std::to_string((e.size + 1023) / 1024) + " KB</td></tr>\n";
  }
  if (!logs.empty()) m += "</table>\n";
  return Html(200, "保存されたログ", m, true);
}

namespace {

// The saved log of that name in the folder, opened for reading, or none.
UniqueFd OpenSavedLog(int folder, const std::string& name, struct stat& st) {
  // Expects the decoded name, since an encoded slash would pass this test. Every refusal returns
  // an empty UniqueFd; on success st describes the opened file, and callers take the length from
  // it.
  if (!AcceptableLogName(name)) return {};
  // Opened relative to the folder's descriptor. O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK
  // keeps a named pipe from holding up the thread.
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return fd;
}

}  // namespace

WebReply WebSite::SavedLog(std::string_view encoded_name, std::string_view host) {
  std::string name;
  struct stat st {};
  // A name that does not decode is treated like a file that does not exist.
  UniqueFd fd = PercentDecode(encoded_name, name, false) ? OpenSavedLog(logs_folder_, name, st) : UniqueFd();
  if (!fd.valid()) return NotFound();
  WebReply r;
  r.type = "application/xml";  // the file's own declaration names its encoding
  r.length = static_cast<std::uint64_t>(st.st_size);
  r.file = std::make_unique<FileSource>(std::move(fd), r.length);
  // No script: the one source allowed is the stylesheet of this origin, which browsers apply
  // to a log that names it and never run as a script (text/xsl, nosniff).
  std::string origin = PolicyOrigin(host);
  // Replaces the page policy in Head. When the host is not plain, script-src is left out and
  // default-src 'none' applies, so the browser shows the XML without the stylesheet.
  r.policy = "default-src 'none'; " + (origin.empty() ? std::string() : "script-src " + origin + "/xbtl.xsl; ") +
             "style-src 'unsafe-inline'; img-src data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  return r;
}

WebReply WebSite::SavedLogHtml(std::string_view encoded_name) {
  std::string stem;
  // Get has checked that the name is longer than 5 and ends in ".html", which this subtraction
  // relies on.
  if (!PercentDecode(encoded_name.substr(0, encoded_name.size() - 5), stem, false)) return NotFound();
  struct stat st {};
  UniqueFd fd = OpenSavedLog(logs_folder_, stem + ".xml", st);
  if (!fd.valid()) return NotFound();
  // The reader borrows the descriptor number while fd owns it. Moving fd into the SavedLogPage
  // below keeps the number the same, so owner and reader have to travel together.
  auto reader = std::make_unique<SavedLogReader>(fd.get());
  SavedLogHead head;
  std::string title = "ボトルログ " + stem;
  std::string xml_link = "<a href=\"/logs/" + PercentEncode(stem) + ".xml\">" + HtmlEscape(stem) + ".xml</a>";
  // Still a 200 reply: the file exists but is not a readable bottle log, so the page says so and
  // links to the raw XML.
  if (!reader->ReadHead(head)) {
    return Html(200, title,
                "<h1>" + HtmlEscape(title) + "</h1>\n<p class=\"note\">" + xml_link +
                    " はボトルログとして読めませんでした。</p>",
                true);
  }
  WebReply r;
  r.type = "text/html; charset=utf-8";
  r.length_known = false;  // made as it is sent
  // The body holds only the top of the page and the heading; r.file supplies what follows and is
  // given kPageBottom to close the page.
  r.body = PageTop(title, true) + "<h1>" + HtmlEscape(title) + "</h1>\n<p class=\"lead\">" +
           (head.saved.empty() ? std::string("保存日時不明") : HtmlEscape(head.saved)) + " に " +
           (head.generator.empty() ? std::string("不明なプログラム") : HtmlEscape(head.generator)) + " で保存（" +
           xml_link + "）</p>\n";
  // Hidden bottles are looked up by MID in the current moderation rules each time the page asks,
  // so the saved file itself stays unchanged. The callback uses this, so the site must outlive the
  // reply.
  r.file = std::make_unique<SavedLogPage>(
      std::move(fd), std::move(reader), kPageBottom,
      [this](const std::string& mid) { return service_.moderation().rules().Hidden(mid); });
  return r;
}

}  // namespace bsv
