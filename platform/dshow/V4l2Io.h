// SPDX-License-Identifier: GPL-2.0-or-later
// The V4L2 calls the layer makes, behind an interface so tests can run a simulated camera.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include <poll.h>
#include <sys/types.h>

namespace dshow {

// Same contracts as v4l2_open, v4l2_close, v4l2_ioctl, v4l2_mmap, v4l2_munmap and poll:
// -1 (MAP_FAILED for mmap) with errno set on failure. Calls for one file descriptor come from
// one thread at a time; the streaming thread makes QBUF/DQBUF and poll calls while the GUI
// thread waits for it.
class V4l2Io
{
public:
    virtual ~V4l2Io() = default;
    virtual int open(const char *path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void *arg) = 0;
    virtual void *mmap(void *start, std::size_t length, int prot, int flags, int fd, std::int64_t offset) = 0;
    virtual int munmap(void *start, std::size_t length) = 0;
    virtual int poll(struct pollfd *fds, nfds_t count, int timeout_ms) = 0;
};

// libv4l2, which converts what the camera sends (YUYV, MJPEG ...) to 24-bit RGB.
std::shared_ptr<V4l2Io> systemV4l2Io();

// Where V4L2 cameras are looked for: "<sysfsRoot>/class/video4linux/video*", each opened as
// "/dev/videoN" through io. Defaults: systemV4l2Io() and "/sys". A null io restores both
// defaults. Tests point this at a folder of their own and a simulated camera.
void setV4l2Environment(std::shared_ptr<V4l2Io> io, const QString &sysfsRoot);

} // namespace dshow
