/*
 * Joins a name to the program's folder, or to a replacement folder kept in one function-local
 * string that the getter reads and the setter changes.
 */
#include "common/util/module_path.h"

#include "common/util/platform_hooks.h"

namespace {
std::u16string& FolderOverride() {
    static std::u16string folder;
    return folder;
}
}  // namespace

std::u16string GetModulePath(std::u16string_view name) {
    const std::u16string& override = FolderOverride();
    std::u16string path = override.empty() ? dm::platform::ProgramFolder() : override;
    // Marks where the name begins: separators are converted from here on, and the folder keeps its
    // characters.
    std::size_t start = path.size();
    path.append(name);
    char16_t separator = dm::platform::PathSeparator();
    if (separator != u'\\') {
        for (std::size_t i = start; i < path.size(); ++i)
            if (path[i] == u'\\') path[i] = separator;
    }
    return path;
}

namespace dm {
void SetModuleFolderForTests(std::u16string folder) { FolderOverride() = std::move(folder); }
}  // namespace dm
