// Every parser of what a client sends to the bottle server, fed the same bytes: whole and in
// two pieces split where the first byte says.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/fault_plan.h"
#include "server/limits.h"
#include "server/request_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::size_t cut = size ? data[0] % (size + 1) : 0;

  bsv::HttpRequestParser http;
  if (http.Feed(in.substr(0, cut)) == bsv::ParseError::kNeedMore) http.Feed(in.substr(cut));
  if (http.request().body.size() > bsv::kMaxRequestBody) __builtin_trap();

  bsv::GreetingParser greeting;
  if (greeting.Feed(in.substr(0, cut)) == bsv::ParseError::kNeedMore) greeting.Feed(in.substr(cut));
  if (greeting.luid().size() > bsv::kMaxLuidBytes) __builtin_trap();

  bsv::Fields fields;
  if (bsv::ParseForm(in, fields) == bsv::ParseError::kNone && fields.size() > bsv::kMaxFormLines) __builtin_trap();

  bsv::LogQuery query;
  bsv::ParseLogQuery(in, query);

  std::string error;
  bsv::ParseFault(std::string(in), error);
  return 0;
}
