// The Win32 timer host: hooks the owner window through the window chain with a procedure of
// its own and runs the tick of a timer on WM_TIMER with that id; every other message, and
// timers it does not know, go on to the previous procedure. `Tag` gives each host class its
// own procedure, so that several hosts can hook the same window.
#pragma once
#include <windows.h>

#include <functional>
#include <map>

#include "common/ui/chain_window.h"
#include "common/ui/message_guard.h"
#include "common/util/timer_host.h"

template <int Tag>
class CWIN32TIMERHOST : public dm::ITimerHost {
public:
    explicit CWIN32TIMERHOST(HWND owner) : owner_(owner) {}
    ~CWIN32TIMERHOST() override {
        for (auto& t : ticks_) KillTimer(owner_, t.first);
        if (attached_) ChainDetach(owner_, &Proc, this);
    }
    bool StartTimer(unsigned id, unsigned milliseconds, std::function<void()> tick) override {
        if (!owner_) return false;
        if (!attached_) attached_ = ChainAttach(owner_, &Proc, this) != nullptr;
        ticks_[id] = std::move(tick);
        return SetTimer(owner_, id, milliseconds, nullptr) != 0;
    }
    void StopTimer(unsigned id) override {
        KillTimer(owner_, id);
        ticks_.erase(id);
    }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        return ChainGuarded(u"CWIN32TIMERHOST.Proc", window, message,
                            [&] { return Message(window, message, wParam, lParam); });
    }
    static LRESULT Message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = static_cast<CWIN32TIMERHOST*>(ChainOwner(window, &Proc));
        WNDPROC previous = ChainPrevProc(window, &Proc);
        if (self && message == WM_TIMER) {
            auto it = self->ticks_.find(static_cast<unsigned>(wParam));
            if (it != self->ticks_.end()) {
                auto tick = it->second;  // the tick may stop its own timer
                tick();
                return 0;
            }
        }
        return previous ? CallWindowProcW(previous, window, message, wParam, lParam)
                        : DefWindowProcW(window, message, wParam, lParam);
    }
    HWND owner_;
    bool attached_ = false;
    std::map<unsigned, std::function<void()>> ticks_;
};
