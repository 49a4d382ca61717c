// The reader of saved bottle logs behind the server's log pages, fed any file: it must stop
// on every input, hold no message longer than its bound, and render every bottle it reads.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "server/saved_log_page.h"
#include "server/saved_log_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = memfd_create("saved-log", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size && ::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  bsv::SavedLogReader reader(fd);
  bsv::SavedLogHead head;
  if (reader.ReadHead(head)) {
    bsv::SavedBottle b;
    for (std::size_t n = 0; reader.Next(b) == bsv::SavedLogStep::kBottle; ++n) {
      if (n > size) __builtin_trap();  // each message takes bytes of the file
      if (b.script.size() > 4 * bsv::kMaxSavedMessage) __builtin_trap();
      bsv::SavedBottleHtml(b);
    }
  }
  ::close(fd);
  return 0;
}
