// The Win32 socket watch: WSAAsyncSelect posts WM_SOCKETREADY to the owner window when a
// watched socket becomes readable, writable or closed by its peer; the watch hooks the window
// through the window chain and runs that socket's wake on the GUI thread. A message still
// queued for a socket that was forgotten (closed) is dropped. Every other message goes on to
// the previous procedure.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>

#include "client/ids/resource_ids.h"
#include "client/server/socket_watch.h"
#include "common/ui/chain_window.h"
#include "common/ui/message_guard.h"

class CWIN32SOCKETWATCH : public dm::ISocketWatch {
public:
    explicit CWIN32SOCKETWATCH(HWND owner) : owner_(owner) {}
    ~CWIN32SOCKETWATCH() override {
        for (auto& w : wakes_) WSAAsyncSelect(static_cast<SOCKET>(w.first), owner_, 0, 0);
        if (attached_) ChainDetach(owner_, &Proc, this);
    }
    CWIN32SOCKETWATCH(const CWIN32SOCKETWATCH&) = delete;
    CWIN32SOCKETWATCH& operator=(const CWIN32SOCKETWATCH&) = delete;

    bool Watch(std::intptr_t socket, std::function<void()> wake) override {
        if (!owner_) return false;
        if (!attached_) attached_ = ChainAttach(owner_, &Proc, this) != nullptr;
        if (!attached_) return false;
        if (WSAAsyncSelect(static_cast<SOCKET>(socket), owner_, WM_SOCKETREADY, FD_READ | FD_WRITE | FD_CLOSE) != 0)
            return false;
        wakes_[socket] = std::move(wake);
        return true;
    }
    void Forget(std::intptr_t socket) override {
        if (wakes_.erase(socket)) WSAAsyncSelect(static_cast<SOCKET>(socket), owner_, 0, 0);
    }
    // Messages taken and wakes run (for tests).
    unsigned Wakes() const { return wakeCount_; }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        return ChainGuarded(u"CWIN32SOCKETWATCH.Proc", window, message,
                            [&] { return Message(window, message, wParam, lParam); });
    }
    static LRESULT Message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = static_cast<CWIN32SOCKETWATCH*>(ChainOwner(window, &Proc));
        WNDPROC previous = ChainPrevProc(window, &Proc);
        if (self && message == WM_SOCKETREADY) {
            auto it = self->wakes_.find(static_cast<std::intptr_t>(wParam));
            if (it != self->wakes_.end()) {
                ++self->wakeCount_;
                auto wake = it->second;  // the wake may forget its own socket
                wake();
            }
            return 0;
        }
        return previous ? CallWindowProcW(previous, window, message, wParam, lParam)
                        : DefWindowProcW(window, message, wParam, lParam);
    }
    HWND owner_;
    bool attached_ = false;
    unsigned wakeCount_ = 0;
    std::map<std::intptr_t, std::function<void()>> wakes_;
};
