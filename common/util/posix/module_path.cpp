/*
 * Finds the running executable's folder through Linux's /proc/self/exe link, falling back to the
 * current folder.
 */
#include <unistd.h>

#include <vector>

#include "common/util/platform_hooks.h"
#include "common/util/posix_path.h"

namespace dm::platform {

std::u16string ProgramFolder() {
    std::vector<char> buffer(4096);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long target without an error, so a completely filled buffer counts as a
    // failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return u"./";
    std::string path(buffer.data(), static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    path.resize(slash == std::string::npos ? 0 : slash + 1);
    return posix::FromNativeName(path);
}

char16_t PathSeparator() { return u'/'; }

}  // namespace dm::platform
