// SPDX-License-Identifier: GPL-2.0-or-later
// The eventfd that ends a streaming thread's wait.
#include "platform/dshow/WakeEvent.h"

#include "platform/dshow/DShowLog.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/eventfd.h>
#include <unistd.h>

namespace dshow {

// The counter starts at 0. Non-blocking, so clear() on an unsignalled event returns at once
// instead of blocking.
WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (fd_ < 0)
        qCWarning(lcDshow) << "eventfd:" << std::strerror(errno) << "- a stop waits for the next frame";
}

WakeEvent::~WakeEvent()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void WakeEvent::signal()
{
    if (fd_ < 0)
        return;
    const std::uint64_t one = 1;
    // EAGAIN only when the counter is full: it is signalled already.
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

bool WakeEvent::clear()
{
    if (fd_ < 0)
        return false;
    // The read returns the whole counter and resets it to 0, so one clear takes several signals.
    // With nothing pending it fails with EAGAIN and gives false.
    std::uint64_t count = 0;
    ssize_t r;
    do
        r = ::read(fd_, &count, sizeof count);
    while (r < 0 && errno == EINTR);
    return r == ssize_t(sizeof count) && count > 0;
}

bool WakeEvent::wait(int timeout_ms)
{
    pollfd p = pollEntry();
    // Without an eventfd, poll on no descriptors is a plain sleep of timeout_ms.
    if (fd_ < 0) {
        ::poll(nullptr, 0, timeout_ms);
        return false;
    }
    int r;
    // Only polls and reads nothing, so the signal stays until clear().
    do
        r = ::poll(&p, 1, timeout_ms);
    while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & POLLIN);
}

} // namespace dshow
