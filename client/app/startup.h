// The entry routine of Drifmar: start-up, message loop, teardown.
#pragma once
#include <windows.h>

struct DrifmarHooks {
    // Called once the main window exists, before the message loop (tests post messages here).
    void (*afterCreate)(HWND mainWindow, void* context) = nullptr;
    void* context = nullptr;
};

// Runs the program; returns the process exit code (always 0).
int DrifmarMain(HINSTANCE instance, const DrifmarHooks* hooks = nullptr);
