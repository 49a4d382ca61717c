// Paths beside the running program. The folder is the running executable's (in the viewer
// library too: the host program's). Tests point it at a temporary folder.
#pragma once
#include <string>
#include <string_view>

// The program's folder with its trailing separator, followed by `name`.
// Names use backslashes as on the device ("ghosts\\"); the native build maps them to '/'.
std::u16string GetModulePath(std::u16string_view name);

namespace dm {
// Overrides the program folder (give it with its trailing separator); empty restores it.
void SetModuleFolderForTests(std::u16string folder);
}  // namespace dm
