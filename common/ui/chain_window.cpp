#include "common/ui/chain_window.h"

#include <memory>
#include <vector>

#include "common/util/date_time_text.h"

namespace {

// The registry, oldest entry first; every search starts at the newest end.
std::vector<std::unique_ptr<CCHAINWINDOW>>& Registry() {
    static std::vector<std::unique_ptr<CCHAINWINDOW>> entries;
    return entries;
}

CCHAINWINDOW* Find(HWND window, WNDPROC procedure) {
    if (!window || !procedure) return nullptr;
    auto& entries = Registry();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if ((*it)->window == window && (*it)->procedure == procedure) return it->get();
    }
    return nullptr;
}

void WarnDuplicate() {
    std::u16string time = GetDateTimeText();
    OutputDebugStringW(L"\r\n");
    OutputDebugStringW(L"[");
    OutputDebugStringW(reinterpret_cast<const wchar_t*>(time.c_str()));
    OutputDebugStringW(L"] ");
    OutputDebugStringW(L"Error in \"CCHAINWINDOW::New\": Invalid Params. It may cause \"Stack Overflow\".\r\n");
    OutputDebugStringW(L"\r\n");
}

}  // namespace

CCHAINWINDOW* CCHAINWINDOW::New(HWND window, WNDPROC procedure, void* owner) {
    CCHAINWINDOW* existing = Find(window, procedure);
    if (existing && existing->owner) {
        // Its previous procedure would be itself: forwarding would recurse for ever.
        WarnDuplicate();
        return nullptr;
    }
    std::unique_ptr<CCHAINWINDOW> entry(new CCHAINWINDOW());
    entry->previous = ChainFirstProc(window);
    entry->window = window;
    entry->procedure = procedure;
    entry->owner = owner;
    Registry().push_back(std::move(entry));
    return Registry().back().get();
}

CCHAINWINDOW::~CCHAINWINDOW() = default;

CCHAINWINDOW* ChainAttach(HWND window, WNDPROC procedure, void* owner) {
    if (!window || !procedure || !owner) return nullptr;
    CCHAINWINDOW* existing = Find(window, procedure);
    if (existing && existing->owner) return Registry().back().get();
    CCHAINWINDOW* entry = CCHAINWINDOW::New(window, procedure, owner);
    if (entry && entry->previous) {
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
    }
    return entry;
}

void ChainDetach(HWND window, WNDPROC procedure, void* owner) {
    if (!window || !procedure) return;
    CCHAINWINDOW* self = Find(window, procedure);
    if (!self) return;
    WNDPROC ownPrevious = self->previous;
    bool outermost = true;
    auto& entries = Registry();
    for (auto it = entries.end(); it != entries.begin();) {
        --it;
        CCHAINWINDOW* entry = it->get();
        if (entry->window != window) continue;
        if (entry->previous == procedure && entry != self) {
            // A newer procedure forwards to this one: let it forward past it.
            entry->previous = ownPrevious;
            outermost = false;
        }
        if (entry->procedure == procedure && entry->owner == owner) {
            if (outermost && entry->previous) {
                SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entry->previous));
            }
            entries.erase(it);
            return;
        }
    }
}

WNDPROC ChainFirstProc(HWND window) {
    if (!window) return nullptr;
    auto& entries = Registry();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if ((*it)->window == window) return (*it)->procedure;
    }
    return nullptr;
}

WNDPROC ChainPrevProc(HWND window, WNDPROC procedure) {
    CCHAINWINDOW* entry = Find(window, procedure);
    return entry ? entry->previous : nullptr;
}

void* ChainOwner(HWND window, WNDPROC procedure) {
    CCHAINWINDOW* entry = Find(window, procedure);
    return entry ? entry->owner : nullptr;
}

int ChainEntryCount() { return static_cast<int>(Registry().size()); }
