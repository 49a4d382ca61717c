// The exports of Glimmora.dll and the library attach.
#include <windows.h>

#include <memory>
#include <set>

#include "common/util/guarded_call.h"
#include "common/util/module_path.h"
#include "common/util/screen_metrics.h"
#include "common/util/wide_text.h"
#include "viewer/glimmora_api.h"
#include "viewer/request_reader.h"
#include "viewer/viewer_config.h"
#include "viewer/win32/viewer_window.h"

namespace {

// One viewer handed out to a host: the window object and the store it reads. The store is made
// first and goes last: it is written once the window is gone, so that nothing the window does on
// its way out is lost.
struct ViewerInstance {
    std::unique_ptr<CCONFIGFILE> config;
    std::unique_ptr<CVIEWERWINDOW> window;
};

// Handles given out and not yet terminated; anything else is treated like a null handle,
// so a host that terminates twice or passes a stale handle does not bring the process down.
std::set<ViewerInstance*>& LiveViewers() {
    static std::set<ViewerInstance*> viewers;
    return viewers;
}

ViewerInstance* Instance(void* handle) {
    auto* instance = static_cast<ViewerInstance*>(handle);
    return handle && LiveViewers().count(instance) ? instance : nullptr;
}

CVIEWERWINDOW* Viewer(void* handle) {
    ViewerInstance* instance = Instance(handle);
    return instance ? instance->window.get() : nullptr;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        InitScreenMetrics(instance);  // the library's instance and LOGPIXELSX/Y, once
    }
    return TRUE;
}

static void* Initialize(void* hostInstance) {
    if (!hostInstance) return nullptr;
    auto instance = std::make_unique<ViewerInstance>();
    instance->config = std::make_unique<CCONFIGFILE>(GetModulePath(kViewerConfigName));
    SupplyViewerDefaults(*instance->config);
    instance->config->Save();  // a first start leaves a complete file
    instance->window = std::make_unique<CVIEWERWINDOW>();
    instance->window->CreateViewerWindow(instance->config.get(), 0, 0, kViewerWidth, kViewerHeight);
    LiveViewers().insert(instance.get());
    return instance.release();  // the host's handle, given back by GLM_Terminate
}

static int Terminate(void* handle) {
    std::unique_ptr<ViewerInstance> instance(Instance(handle));
    if (!instance) return 1;
    LiveViewers().erase(instance.get());
    instance->window.reset();  // closes the window, which releases the bitmap, script, timers, catalogue
    instance->config->Save();
    return 0;
}

static int RequestSSTP(void* handle, wchar_t* text) {
    CVIEWERWINDOW* viewer = Viewer(handle);
    if (!viewer || !text) return GLM_REQUEST_MALFORMED;
    if (viewer->Busy()) return GLM_REQUEST_BUSY;
    SSTPREQUEST request;
    int rc = ReadRequestText(dm::Utf16(text), request);
    if (rc != kRequestOk) return GLM_REQUEST_MALFORMED;
    // Another viewer's window was found at start-up: this one has nothing to show on, so
    // the request counts as taken and the host moves on.
    if (!viewer->Handle()) return GLM_REQUEST_TAKEN_ALSO;
    return viewer->Request(&*request.sender, request.ghost ? &*request.ghost : nullptr, &*request.script);
}

static std::intptr_t Command(void* handle, int code, int argument) {
    CVIEWERWINDOW* viewer = Viewer(handle);
    if (!viewer) return 0;
    switch (code) {
    case GLM_CMD_SETTOP:
        viewer->SetTop(argument == -1 ? ReadSetting(*viewer->Config(), kViewerTop) : argument);
        return 0;
    case GLM_CMD_GETNAME:
        return reinterpret_cast<std::intptr_t>(kViewerName);
    case GLM_CMD_GETVERSION:
        return reinterpret_cast<std::intptr_t>(kViewerVersion);
    case GLM_CMD_GETHEIGHT:
        return viewer->Height();
    case GLM_CMD_FOLLOWWINDOW:
        // Window handles carry 32 significant bits; the value is sign-extended back.
        return viewer->Follow(reinterpret_cast<HWND>(static_cast<std::intptr_t>(argument))) ? 1 : 0;
    case GLM_CMD_FOLLOWTOP:
        viewer->FollowTop(argument);
        return 0;
    default:
        return 0;
    }
}

// Nothing may leave an export as an exception (the host is C): a failed allocation or a
// library error ends the call with its failure value.
template <typename Result, typename Body>
Result Guarded(Result failure, Body body) {
    return dm::CallGuarded(failure, body, [](const char*) {});
}

extern "C" __declspec(dllexport) void* GLM_Initialize(void* hostInstance) {
    return Guarded<void*>(nullptr, [&]() -> void* { return Initialize(hostInstance); });
}

extern "C" __declspec(dllexport) int GLM_Terminate(void* handle) {
    return Guarded(1, [&] { return Terminate(handle); });
}

// A request that could not be taken in for want of memory counts as one the viewer cannot read.
extern "C" __declspec(dllexport) int GLM_RequestSSTP(void* handle, wchar_t* text) {
    return Guarded(static_cast<int>(GLM_REQUEST_MALFORMED), [&] { return RequestSSTP(handle, text); });
}

extern "C" __declspec(dllexport) std::intptr_t GLM_Command(void* handle, int code, int argument) {
    return Guarded(static_cast<std::intptr_t>(0), [&] { return Command(handle, code, argument); });
}
