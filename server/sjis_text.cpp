/*
 * Converts text between UTF-8 and CP932 through Convert, which both directions share. Convert
 * fills a growing buffer and hands it over only once the whole input has converted, so a failure
 * leaves the output empty. Sj aborts on such a failure, while ForLog falls back to the raw bytes.
 */
#include "server/sjis_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace bsv {
namespace {

bool Convert(const char* to, const char* from, std::string_view in, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  iconv_t cd = iconv_open(to, from);
  // iconv_open's failure value is the handle (iconv_t)-1.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string result(in.size() * 2 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  size_t done = 0;
  bool ok = true;
  while (src_left > 0) {
    char* dst = result.data() + done;
    size_t dst_left = result.size() - done;
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    done = result.size() - dst_left;
    if (r == static_cast<size_t>(-1)) {
      // iconv has moved src past what it converted and done counts the bytes written, so the loop
      // goes on from there with twice the room. dst is taken afresh each round because resize may
      // move the storage.
      if (errno == E2BIG) {
        result.resize(result.size() * 2);
        continue;
      }
      ok = false;
      break;
    }
  }
  if (ok) {
    char* dst = result.data() + done;
    size_t dst_left = result.size() - done;
    iconv(cd, nullptr, nullptr, &dst, &dst_left);
    done = result.size() - dst_left;
  }
  iconv_close(cd);
  if (!ok) return false;
  result.resize(done);
  out = std::move(result);
  return true;
}

}  // namespace

bool Utf8ToSjis(std::string_view utf8, std::string& sjis) { return Convert("CP932", "UTF-8", utf8, sjis); }
bool SjisToUtf8(std::string_view sjis, std::string& utf8) { return Convert("UTF-8", "CP932", sjis, utf8); }

std::string Sj(std::string_view utf8) {
  std::string out;
  if (!Utf8ToSjis(utf8, out)) {
    std::fprintf(stderr, "bottle-server: a built-in text has no Shift-JIS form\n");
    std::abort();
  }
  return out;
}

std::string ForLog(std::string_view sjis) {
  std::string text;
  bool converted = SjisToUtf8(sjis, text);
  if (!converted) text.assign(sjis);
  for (char& c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // Text that failed to convert is still raw bytes, so those from 0x80 up are masked too;
    // converted UTF-8 keeps them.
    if (u < 0x20 || u == 0x7f || (!converted && u >= 0x80)) c = '?';
  }
  return text;
}

}  // namespace bsv
