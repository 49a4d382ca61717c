// The program's zip as a server with a public address offers it: the operator's zip
// (--dist-zip) with one more entry, Drifmar_server.txt beside Drifmar.exe, naming this
// server in the lines of Drifmar_cfg.txt. The client reads that file only while its settings
// have no server yet, so an unpacked zip connects with no edit and a folder unpacked over
// keeps its own settings (the zip never holds Drifmar_cfg.txt).
//
// The new zip is the operator's bytes up to its central directory, then the new entry
// (stored), then the old directory without any earlier Drifmar_server.txt of that folder,
// the new entry's record and a new end record: every old entry keeps its offset, and only
// the directory is read and rewritten. It is planned once, when the server starts.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "server/reply_source.h"
#include "server/unique_fd.h"

namespace bsv {

// The name of the server's file in the program folder.
constexpr const char* kServerFileName = "Drifmar_server.txt";
// Bytes of a zip's central directory the server reads at most (the program's zip has a few
// hundred entries: some tens of KiB).
constexpr std::uint64_t kMaxZipDirectoryBytes = 4u << 20;

// CRC-32 (the zip's and zlib's, polynomial 0xEDB88320) of bytes, continuing from crc.
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);

// The server file's text: the lines of Drifmar_cfg.txt that connect the client to this
// server, in Shift-JIS (the host is ASCII) with CR LF; the ports only when they are not the
// standard 80 and 9871, as the client's page gives them.
std::string ServerFileText(const std::string& host, int http_port, int stream_port);

// A host name or IPv4 address that may go into SLPP.Host: letters, digits, '.' and '-' (no
// IPv6 literal: the client connects over IPv4), 1 to 253 bytes.
bool AcceptablePublicHost(std::string_view host);

// What to serve: the first `prefix` bytes of the operator's file, then `tail`.
struct ZipPlan {
  std::uint64_t prefix = 0;
  std::string tail;
  std::string entry_name;  // the new entry's name in the zip ("Drifmar/Drifmar_server.txt")
  std::uint64_t size() const { return prefix + tail.size(); }
};

// Reads n bytes at offset into out; false when they cannot be read.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t n, std::string& out)>;

// Plans the zip of `file_size` bytes read through read_at with the server file added beside
// its Drifmar.exe. False, with what is wrong in error, for a file that is not a zip this can
// extend: no end record, a multi-disk or Zip64 zip, bytes before the first entry or between
// the directory and the end record, a directory larger than kMaxZipDirectoryBytes or damaged,
// no Drifmar.exe, or 65,535 entries already.
bool PlanZipWithServerFile(std::uint64_t file_size, const ReadAt& read_at, const std::string& server_file,
                           ZipPlan& plan, std::string& error);

// The operator's zip opened once at start, with its plan; shared by the replies that send it.
class OfferedZip : public std::enable_shared_from_this<OfferedZip> {
 public:
  // Opens path (a regular file of at most max_bytes) and plans it; null with error otherwise.
  static std::shared_ptr<OfferedZip> Open(const std::string& path, std::uint64_t max_bytes,
                                          const std::string& server_file, std::string& error);
  OfferedZip(const OfferedZip&) = delete;
  OfferedZip& operator=(const OfferedZip&) = delete;

  std::uint64_t size() const { return plan_.size(); }
  const ZipPlan& plan() const { return plan_; }
  // False when the file was changed in place since the start (its size or time differ): its
  // directory no longer matches what was planned.
  bool Unchanged() const;
  // The zip's bytes, a piece at a time.
  std::unique_ptr<ReplySource> Reader();

 private:
  OfferedZip() = default;
  UniqueFd fd_;
  ZipPlan plan_;
  std::int64_t size_at_start_ = 0, mtime_ns_at_start_ = 0;
};

}  // namespace bsv
