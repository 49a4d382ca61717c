// The server's web pages on its HTTP port, rendered here, with no script in them:
//   /                      the service's home page: channels with members and descriptions,
//                          the latest bottles
//   /drifmar/              the client's page: what it is, how to install it, how to connect
//   /luidstat.cgi?luid=ID  the statistics of that user only (the id is never shown or logged)
//   /drifmar/Drifmar.zip   the program's zip, when the server was given one
//   /xbtl.xsl              the stylesheet that turns a saved XML bottle log into a page
//   /logs/, /logs/NAME.html, /logs/NAME.xml
//                          the saved logs of one folder, when the server was given one: each
//                          as a page rendered here, and as the file itself
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/bottle_service.h"
#include "server/program_zip.h"
#include "server/reply_source.h"
#include "server/unique_fd.h"

namespace bsv {

struct WebReply {
  int status = 200;
  std::string type;                   // Content-Type
  std::string body;                   // the whole body, unless file is set
  std::unique_ptr<ReplySource> file;  // a saved log, read piece by piece
  std::uint64_t length = 0;           // the body's length when file is set
  bool private_page = false;          // kept by no cache (one user's statistics)
  std::string policy;                 // Content-Security-Policy; empty: the pages' own
  bool length_known = true;           // false: the body ends with the connection
  std::string disposition;            // Content-Disposition, or empty
};

struct WebSiteOptions {
  UniqueFd logs_folder;  // the folder of saved logs, open, or none
  std::string dist_zip;  // the program's zip offered on the client's page, or empty
  // The address and ports users reach the server by (empty, 0: the request's Host header and
  // the bound ports), and the zip that carries them, planned at start (null: dist_zip as it is).
  std::string public_host;
  int public_http_port = 0;
  int public_stream_port = 0;
  std::shared_ptr<OfferedZip> offered_zip;
};

class WebSite {
 public:
  WebSite(BottleService& service, WebSiteOptions options);
  ~WebSite();
  WebSite(const WebSite&) = delete;
  WebSite& operator=(const WebSite&) = delete;

  // The reply to a GET of the target, or nullopt when it is not one of these pages, given
  // to done once (at once, or when the storage has answered). host is the request's Host
  // header (shown on the client's page, escaped).
  using Done = std::function<void(std::optional<WebReply>)>;
  void Get(std::string_view target, std::string_view host, int http_port, int stream_port, Done done);
  // Status line and headers of a reply whose body has `length` bytes.
  static std::string Head(const WebReply& reply, std::uint64_t length);
  // A page saying that there is nothing at this address (404).
  static WebReply NotFound();
  // The zip with this server in it, once the bound ports are known (Start).
  void OfferZip(std::shared_ptr<OfferedZip> zip) { options_.offered_zip = std::move(zip); }

 private:
  void Home(Done done);
  WebReply HomeWith(const std::vector<StoredBottle>& latest);
  WebReply ClientPage(std::string_view host, int http_port, int stream_port);
  void Statistics(std::string_view query, Done done);
  WebReply LogList();
  WebReply SavedLog(std::string_view encoded_name, std::string_view host);
  WebReply SavedLogHtml(std::string_view encoded_name);
  std::optional<WebReply> DistZip();

  BottleService& service_;
  WebSiteOptions options_;
  int logs_folder_;  // options_.logs_folder's descriptor, or -1
};

// Bytes the program's zip may have at most.
constexpr std::uint64_t kMaxDistZipBytes = 512ull << 20;

// The stylesheet of /xbtl.xsl.
const std::string& BottleLogStylesheet();

}  // namespace bsv
