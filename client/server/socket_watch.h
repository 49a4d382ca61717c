// The socket watch seam: the platform tells the GUI thread as soon as a watched socket is
// readable, writable or closed by its peer, so that the poll step runs at once instead of at
// the next tick of the poll timer. The Win32 edge posts a window message for it
// (`win32/socket_watch.h`); native tests call the wake themselves. Nothing waits on a socket.
#pragma once
#include <cstdint>
#include <functional>

namespace dm {

class ISocketWatch {
public:
    virtual ~ISocketWatch() = default;
    // From now on `wake` runs on the GUI thread whenever `socket` has something for the poll
    // step (it may also run when there is nothing: the step then finds nothing). False when
    // the platform refused; the poll timer still serves the socket.
    virtual bool Watch(std::intptr_t socket, std::function<void()> wake) = 0;
    // Before the socket is closed: no wake runs for it any more.
    virtual void Forget(std::intptr_t socket) = 0;
};

}  // namespace dm
