/*
 * Reaches the viewer library through exports looked up by name on each call, to hand over request
 * texts and place the viewer.
 */
#include "client/viewerlink/win32/viewer_binding.h"

#include "common/pocketpc/proc_address.h"
#include "common/util/wide_text.h"
#include "viewer/glimmora_api.h"

std::uint64_t CWIN32BRIDGEOWNER::MainWindowHandle() {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(mainWindow_));
}

std::optional<int> CWIN32BRIDGEOWNER::RequestSSTP(char16_t* text) {
    // Tested before the library, since a missing viewer counts as result 0, which the bridge
    // treats as taken.
    if (held_) return 2;  // as a busy viewer: offered again later
    HMODULE library = library_ ? *library_ : nullptr;
    if (!library) return std::nullopt;
    auto request = GetProcAddressAs<GLM_RequestSSTPFn>(library, L"GLM_RequestSSTP");
    if (!request) return std::nullopt;
    return request(viewer_ ? *viewer_ : nullptr, dm::Wide(text));
}

void PlaceViewer(HMODULE library, void* viewer, HWND mainWindow, int top) {
    auto command = library ? GetProcAddressAs<GLM_CommandFn>(library, L"GLM_Command") : nullptr;
    if (!command) return;
    // Asked first because the answer decides how top is read: 1 means window-relative, anything
    // else screen pixels.
    if (command(viewer, GLM_CMD_FOLLOWWINDOW, HandleToLong(mainWindow)) == 1) {
        command(viewer, GLM_CMD_FOLLOWTOP, top);
    } else {
        command(viewer, GLM_CMD_SETTOP, top);
    }
}
