// SPDX-License-Identifier: GPL-2.0-or-later
// The libv4l2 implementation of the V4L2 calls, and the environment the cameras are found in.
#include "platform/dshow/V4l2Io.h"

#include <libv4l2.h>

#include <mutex>

namespace dshow {
namespace {

class SystemV4l2Io final : public V4l2Io
{
public:
    int open(const char *path, int flags) override { return v4l2_open(path, flags); }
    int close(int fd) override { return v4l2_close(fd); }
    int ioctl(int fd, unsigned long request, void *arg) override { return v4l2_ioctl(fd, request, arg); }
    void *mmap(void *start, std::size_t length, int prot, int flags, int fd, std::int64_t offset) override
    {
        return v4l2_mmap(start, length, prot, flags, fd, offset);
    }
    int munmap(void *start, std::size_t length) override { return v4l2_munmap(start, length); }
    int poll(struct pollfd *fds, nfds_t count, int timeout_ms) override { return ::poll(fds, count, timeout_ms); }
};

std::mutex g_envMutex; // guards g_io and g_sysfsRoot
std::shared_ptr<V4l2Io> g_io;
QString g_sysfsRoot = QStringLiteral("/sys");

} // namespace

std::shared_ptr<V4l2Io> systemV4l2Io()
{
    static const std::shared_ptr<V4l2Io> io = std::make_shared<SystemV4l2Io>();
    return io;
}

void setV4l2Environment(std::shared_ptr<V4l2Io> io, const QString &sysfsRoot)
{
    std::lock_guard lock(g_envMutex);
    if (!io) {
        g_io = nullptr;
        g_sysfsRoot = QStringLiteral("/sys");
        return;
    }
    g_io = std::move(io);
    g_sysfsRoot = sysfsRoot;
}

// Used by the device list: the current environment.
std::shared_ptr<V4l2Io> currentV4l2Io(QString *sysfsRoot)
{
    std::lock_guard lock(g_envMutex);
    if (sysfsRoot)
        *sysfsRoot = g_sysfsRoot;
    return g_io ? g_io : systemV4l2Io();
}

} // namespace dshow
