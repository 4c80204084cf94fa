// SPDX-License-Identifier: GPL-2.0-or-later
// An eventfd that one thread signals to end another thread's wait at once, polled beside a device.
#pragma once

#include <poll.h>

namespace dshow {

// Owns its descriptor. signal() may be called from any thread; wait and clear belong to the
// thread that waits. A signal stays until clear() takes it.
class WakeEvent
{
public:
    // Logs and works as a plain sleep (fd() is -1) when no eventfd can be made.
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent &) = delete;
    WakeEvent &operator=(const WakeEvent &) = delete;

    // To poll beside another descriptor: readable (POLLIN) once signalled.
    int fd() const { return fd_; }
    pollfd pollEntry() const { return pollfd{fd_, POLLIN, 0}; }

    void signal();
    // Takes a pending signal; true when there was one.
    bool clear();
    // Sleeps up to timeout_ms, less when signalled; true when signalled (the signal stays).
    bool wait(int timeout_ms);

private:
    int fd_ = -1;
};

} // namespace dshow
