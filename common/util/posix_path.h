// Native build only: file names are UTF-8 bytes, and the device's backslashes become '/'.
#pragma once
#include <string>
#include <string_view>

namespace dm::posix {
std::string ToNativePath(std::u16string_view path);
// UTF-8 of a text, unchanged otherwise (for the terminal).
std::string ToUtf8(std::u16string_view text);
std::u16string FromNativeName(std::string_view name);
}  // namespace dm::posix
