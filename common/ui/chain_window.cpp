#include "common/ui/chain_window.h"

#include "common/util/date_time_text.h"
#include "common/util/wide_text.h"

namespace {

// The two ends of the registry; every search starts at the newest and follows the older links.
CCHAINWINDOW* g_newest = nullptr;
CCHAINWINDOW* g_oldest = nullptr;

CCHAINWINDOW* Find(HWND window, WNDPROC procedure) {
    if (!window || !procedure) return nullptr;
    for (CCHAINWINDOW* entry = g_newest; entry; entry = entry->Older()) {
        if (entry->window == window && entry->procedure == procedure) return entry;
    }
    return nullptr;
}

void WarnDuplicate() {
    std::u16string time = GetDateTimeText();
    OutputDebugStringW(L"\r\n");
    OutputDebugStringW(L"[");
    OutputDebugStringW(dm::Wide(time));
    OutputDebugStringW(L"] ");
    OutputDebugStringW(L"Error in \"CCHAINWINDOW::New\": Invalid Params. It may cause \"Stack Overflow\".\r\n");
    OutputDebugStringW(L"\r\n");
}

}  // namespace

CCHAINWINDOW* CCHAINWINDOW::New(HWND window, WNDPROC procedure, void* owner) {
    if (Find(window, procedure)) {
        // With an owner, the new entry's previous procedure would be itself; without one, a
        // procedure hooked in between would forward to the old entry and it back: either way
        // forwarding would recurse for ever.
        WarnDuplicate();
        return nullptr;
    }
    auto* entry = new CCHAINWINDOW();  // owned by the registry until ChainDetach deletes it
    entry->previous = ChainFirstProc(window);
    entry->window = window;
    entry->procedure = procedure;
    entry->owner = owner;
    entry->older_ = g_newest;
    if (g_newest) {
        g_newest->newer_ = entry;
    } else {
        g_oldest = entry;
    }
    g_newest = entry;
    return entry;
}

CCHAINWINDOW::~CCHAINWINDOW() {
    if (newer_) {
        newer_->older_ = older_;
    } else if (g_newest == this) {
        g_newest = older_;
    }
    if (older_) {
        older_->newer_ = newer_;
    } else if (g_oldest == this) {
        g_oldest = newer_;
    }
    older_ = newer_ = nullptr;
}

CCHAINWINDOW* CCHAINWINDOW::Newest() { return g_newest; }

CCHAINWINDOW* ChainAttach(HWND window, WNDPROC procedure, void* owner) {
    if (!window || !procedure || !owner) return nullptr;
    CCHAINWINDOW* existing = Find(window, procedure);
    if (existing && existing->owner) return g_newest;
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
    for (CCHAINWINDOW* entry = g_newest; entry; entry = entry->Older()) {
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
            delete entry;  // unlinks it
            return;
        }
    }
}

WNDPROC ChainFirstProc(HWND window) {
    if (!window) return nullptr;
    for (CCHAINWINDOW* entry = g_newest; entry; entry = entry->Older()) {
        if (entry->window == window) return entry->procedure;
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

int ChainEntryCount() {
    int count = 0;
    for (CCHAINWINDOW* entry = g_newest; entry; entry = entry->Older()) ++count;
    return count;
}
