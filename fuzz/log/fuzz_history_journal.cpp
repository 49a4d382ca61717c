// History journal bytes of any kind: read as records; every record read is written again to the
// same bytes (nothing read is changed on the way).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/log/history_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An odd first byte puts the header first, so that the mutations work on records.
    std::string bytes;
    if (size > 0 && (data[0] & 1)) bytes.assign(CHISTORYJOURNAL::kMagic, CHISTORYJOURNAL::kMagicBytes);
    bytes.append(reinterpret_cast<const char*>(data), size);
    CHISTORYJOURNAL::OPENED opened = CHISTORYJOURNAL::Decode(bytes);
    std::string again(CHISTORYJOURNAL::kMagic, CHISTORYJOURNAL::kMagicBytes);
    for (const HISTORYRECORD& r : opened.records) again += CHISTORYJOURNAL::Encode(r);
    if (opened.unreadable || bytes.empty()) return 0;  // no journal: nothing was read
    if (bytes.compare(0, again.size(), again) != 0) std::abort();
    if (again.size() + opened.droppedBytes != bytes.size()) std::abort();
    return 0;
}
