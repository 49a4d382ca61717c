/*
 * Windows entry point; DrifmarMain's result becomes the exit code.
 */
#include <windows.h>

#include "client/app/startup.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) { return DrifmarMain(instance); }
