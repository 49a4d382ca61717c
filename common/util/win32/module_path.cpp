#include <windows.h>

#include <vector>

#include "common/util/platform_hooks.h"
#include "common/util/wide_text.h"

namespace dm::platform {
namespace {
constexpr DWORD kLongestPath = 32768;
}

std::u16string ProgramFolder() {
    // MAX_PATH is the usual size; a longer folder gets a larger buffer instead of a cut name.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::u16string();
        if (n < buffer.size()) {
            std::u16string path(dm::Utf16(buffer.data()), n);
            std::size_t slash = path.rfind(u'\\');
            path.resize(slash == std::u16string::npos ? 0 : slash + 1);
            return path;
        }
        if (buffer.size() >= kLongestPath) return std::u16string();
        buffer.resize(buffer.size() * 2);
    }
}

char16_t PathSeparator() { return u'\\'; }

}  // namespace dm::platform
