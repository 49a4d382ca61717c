// Lets the window framework dress each message box of the default prompt as it opens, before
// it is shown (its font), without this folder knowing the framework.
#pragma once
#include <windows.h>

namespace dm::platform {

using MessageBoxDresser = void (*)(HWND box);
// Null: boxes keep the platform's look. Called on the box's thread, once a box.
void SetMessageBoxDresser(MessageBoxDresser dresser);

}  // namespace dm::platform
