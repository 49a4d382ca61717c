#include "server/program_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <vector>

namespace bsv {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kDirectorySignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kDirectoryRecordBytes = 46;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kMaxCommentBytes = 0xFFFF;
constexpr std::size_t kMaxEntries = 0xFFFF;
constexpr std::uint16_t kVersionStored = 10;   // 1.0: a stored file
constexpr std::uint16_t kMadeByUnix = 0x0314;  // Unix, 2.0: the external attributes hold a mode
constexpr std::uint32_t kModeRegular644 = 0100644u << 16;

std::uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(U16(b, at)) | static_cast<std::uint32_t>(U16(b, at + 2)) << 16;
}
void Put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

struct DirectoryRecord {
  std::size_t at = 0, length = 0;  // within the directory's bytes
  std::string name;
  std::uint16_t time = 0, date = 0;
};

}  // namespace

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::string ServerFileText(const std::string& host, int http_port, int stream_port) {
  std::string text = "SLPP.Host = \"" + host + "\"\r\n";
  if (http_port != 80) text += "SLPP.HttpPort = " + std::to_string(http_port) + "\r\n";
  if (stream_port != 9871) text += "SLPP.StreamPort = " + std::to_string(stream_port) + "\r\n";
  return text;
}

bool AcceptablePublicHost(std::string_view host) {
  return !host.empty() && host.size() <= 253 && host.front() != '-' && host.front() != '.' &&
         host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
             std::string_view::npos;
}

bool PlanZipWithServerFile(std::uint64_t file_size, const ReadAt& read_at, const std::string& server_file,
                           ZipPlan& plan, std::string& error) {
  // The end record: the last signature whose comment reaches exactly to the end of the file.
  if (file_size < kEndBytes) return error = "not a zip (too short for its end record)", false;
  std::uint64_t window = std::min<std::uint64_t>(file_size, kEndBytes + kMaxCommentBytes);
  std::string tail;
  if (!read_at(file_size - window, static_cast<std::size_t>(window), tail) || tail.size() != window)
    return error = "cannot read the end of the zip", false;
  std::size_t end = std::string::npos;
  for (std::size_t at = tail.size() - kEndBytes + 1; at-- > 0;) {
    if (U32(tail, at) == kEndSignature && at + kEndBytes + U16(tail, at + 20) == tail.size()) {
      end = at;
      break;
    }
  }
  if (end == std::string::npos) return error = "not a zip (no end record)", false;
  std::uint64_t end_offset = file_size - window + end;
  std::uint16_t disk = U16(tail, end + 4), directory_disk = U16(tail, end + 6);
  std::uint16_t entries_here = U16(tail, end + 8), entries = U16(tail, end + 10);
  std::uint32_t directory_size = U32(tail, end + 12), directory_offset = U32(tail, end + 16);
  std::string comment = tail.substr(end + kEndBytes);
  if (entries == 0xFFFF || directory_size == 0xFFFFFFFFu || directory_offset == 0xFFFFFFFFu ||
      (end >= 20 && U32(tail, end - 20) == kZip64LocatorSignature))
    return error = "a Zip64 zip (not taken)", false;
  if (disk != 0 || directory_disk != 0 || entries_here != entries) return error = "a zip of several disks", false;
  if (static_cast<std::uint64_t>(directory_offset) + directory_size != end_offset)
    return error = "bytes before the first entry or after the central directory (not taken)", false;
  if (directory_size > kMaxZipDirectoryBytes)
    return error = "a central directory larger than " + std::to_string(kMaxZipDirectoryBytes >> 20) + " MiB", false;

  std::string directory;
  if (!read_at(directory_offset, directory_size, directory) || directory.size() != directory_size)
    return error = "cannot read the central directory", false;
  std::vector<DirectoryRecord> records;
  for (std::size_t at = 0; at < directory.size();) {
    if (directory.size() - at < kDirectoryRecordBytes || U32(directory, at) != kDirectorySignature)
      return error = "a damaged central directory", false;
    std::size_t length =
        kDirectoryRecordBytes + U16(directory, at + 28) + U16(directory, at + 30) + U16(directory, at + 32);
    std::uint32_t local = U32(directory, at + 42);
    if (directory.size() - at < length || U16(directory, at + 34) != 0 ||
        static_cast<std::uint64_t>(local) + kLocalHeaderBytes > directory_offset)
      return error = "a damaged central directory", false;
    records.push_back({at, length, directory.substr(at + kDirectoryRecordBytes, U16(directory, at + 28)),
                       U16(directory, at + 12), U16(directory, at + 14)});
    at += length;
  }
  if (records.size() != entries) return error = "a damaged central directory (entries miscounted)", false;

  // The folder of the program: the Drifmar.exe nearest the top.
  const DirectoryRecord* program = nullptr;
  for (const DirectoryRecord& r : records) {
    std::size_t slash = r.name.rfind('/');
    if (r.name.substr(slash == std::string::npos ? 0 : slash + 1) != "Drifmar.exe") continue;
    if (!program || r.name.size() < program->name.size()) program = &r;
  }
  if (!program) return error = "no Drifmar.exe in the zip", false;
  std::string name = program->name.substr(0, program->name.size() - 11) + kServerFileName;

  std::string kept;
  std::size_t kept_entries = 0;
  for (const DirectoryRecord& r : records) {
    if (r.name == name) continue;  // an earlier server file: its bytes stay, unlisted
    kept.append(directory, r.at, r.length);
    ++kept_entries;
  }
  if (kept_entries + 1 > kMaxEntries) return error = "a zip of 65,535 entries already", false;

  std::uint32_t crc = Crc32(server_file);
  auto fields = [&](std::string& out) {  // from "needed" to the name's length: local and directory alike
    Put16(out, kVersionStored);
    Put16(out, 0);  // flags
    Put16(out, 0);  // stored
    Put16(out, program->time);
    Put16(out, program->date);
    Put32(out, crc);
    Put32(out, static_cast<std::uint32_t>(server_file.size()));
    Put32(out, static_cast<std::uint32_t>(server_file.size()));
    Put16(out, static_cast<std::uint32_t>(name.size()));
    Put16(out, 0);  // extra
  };
  std::string out;
  Put32(out, kLocalSignature);
  fields(out);
  out += name;
  out += server_file;
  std::uint64_t new_directory_offset = directory_offset + out.size();
  std::size_t new_directory_start = out.size();
  out += kept;
  Put32(out, kDirectorySignature);
  Put16(out, kMadeByUnix);
  fields(out);
  Put16(out, 0);  // comment
  Put16(out, 0);  // disk
  Put16(out, 0);  // internal attributes
  Put32(out, kModeRegular644);
  Put32(out, directory_offset);
  out += name;
  std::uint64_t new_directory_size = out.size() - new_directory_start;
  if (new_directory_offset + new_directory_size >= 0xFFFFFFFFu) return error = "a zip too large to extend", false;
  Put32(out, kEndSignature);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(kept_entries + 1));
  Put16(out, static_cast<std::uint32_t>(kept_entries + 1));
  Put32(out, static_cast<std::uint32_t>(new_directory_size));
  Put32(out, static_cast<std::uint32_t>(new_directory_offset));
  Put16(out, static_cast<std::uint32_t>(comment.size()));
  out += comment;
  plan.prefix = directory_offset;
  plan.tail = std::move(out);
  plan.entry_name = name;
  return true;
}

namespace {

// The planned zip: the file's prefix read with pread (the replies share the descriptor), then
// the tail from memory.
class PlannedZipSource : public ReplySource {
 public:
  PlannedZipSource(std::shared_ptr<OfferedZip> zip, int fd) : zip_(std::move(zip)), fd_(fd) {}
  bool Next(std::string& out, std::size_t max_bytes) override {
    const ZipPlan& plan = zip_->plan();
    if (at_ >= plan.size()) return false;
    std::size_t want = std::max<std::size_t>(1, std::min<std::size_t>(max_bytes, 64 * 1024));
    if (at_ < plan.prefix) {
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, plan.prefix - at_));
      std::size_t was = out.size();
      out.resize(was + want);
      ssize_t n = ::pread(fd_, out.data() + was, want, static_cast<off_t>(at_));
      out.resize(was + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
      if (n <= 0) {
        failed_ = true;
        return false;
      }
      at_ += static_cast<std::uint64_t>(n);
      return true;
    }
    std::size_t from = static_cast<std::size_t>(at_ - plan.prefix);
    want = std::min(want, plan.tail.size() - from);
    out.append(plan.tail, from, want);
    at_ += want;
    return true;
  }
  bool failed() const override { return failed_; }

 private:
  std::shared_ptr<OfferedZip> zip_;
  int fd_;
  std::uint64_t at_ = 0;
  bool failed_ = false;
};

}  // namespace

std::shared_ptr<OfferedZip> OfferedZip::Open(const std::string& path, std::uint64_t max_bytes,
                                             const std::string& server_file, std::string& error) {
  std::shared_ptr<OfferedZip> zip(new OfferedZip());
  zip->fd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!zip->fd_.valid() || ::fstat(zip->fd_.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    error = "not a file, or larger than " + std::to_string(max_bytes >> 20) + " MiB";
    return nullptr;
  }
  zip->size_at_start_ = st.st_size;
  zip->mtime_ns_at_start_ = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  int fd = zip->fd_.get();
  ReadAt read_at = [fd](std::uint64_t offset, std::size_t n, std::string& out) {
    out.resize(n);
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(offset + got));
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  };
  if (!PlanZipWithServerFile(static_cast<std::uint64_t>(st.st_size), read_at, server_file, zip->plan_, error))
    return nullptr;
  return zip;
}

bool OfferedZip::Unchanged() const {
  struct stat st {};
  return ::fstat(fd_.get(), &st) == 0 && st.st_size == size_at_start_ &&
         static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == mtime_ns_at_start_;
}

std::unique_ptr<ReplySource> OfferedZip::Reader() {
  return std::make_unique<PlannedZipSource>(shared_from_this(), fd_.get());
}

}  // namespace bsv
