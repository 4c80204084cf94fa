// SPDX-License-Identifier: GPL-2.0-or-later
// A simulated V4L2 camera behind the layer's V4L2 calls: formats, paced frames, damaged buffers, pull-out.
#pragma once

#include "platform/dshow/V4l2Io.h"

#include <QTemporaryDir>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// Frames are BGR24 top-down with 8 bytes of padding per row (filled 0xEE); the first four bytes
// of the top row hold the frame number (little-endian), every other byte is (row + frame) & 0xFF.
class SimulatedCamera final : public dshow::V4l2Io
{
public:
    static constexpr int kRowPadding = 8;

    explicit SimulatedCamera(std::string card = "USB Camera", std::uint32_t fps = 30);

    int open(const char *path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void *arg) override;
    void *mmap(void *start, std::size_t length, int prot, int flags, int fd, std::int64_t offset) override;
    int munmap(void *start, std::size_t length) override;
    int poll(struct pollfd *fds, nfds_t count, int timeout_ms) override;

    // Test controls, any thread.
    void pullOut();
    void damageNextFrames(int count);  // delivered with V4L2_BUF_FLAG_ERROR
    void failNextDequeue(int err);     // DQBUF fails once with err

    int openDescriptors() const;
    int mappedBuffers() const;
    // munmap or close while a streaming call (poll, DQBUF, QBUF) was in progress.
    bool unmappedWhileStreaming() const;

    static const char *node() { return "/dev/video0"; }
    static const char *metadataNode() { return "/dev/video1"; }

private:
    struct Buffer
    {
        std::vector<std::uint8_t> bytes;
        std::uint32_t bytesused = 0;
        std::uint32_t flags = 0;
        std::uint32_t sequence = 0;
    };

    bool frameDue() const;
    void fillFrame(Buffer &b);

    const std::string card_;
    const std::uint32_t fps_;

    mutable std::mutex mutex_; // guards everything below
    std::condition_variable changed_;
    bool pulledOut_ = false;
    int openCount_ = 0;
    int nextFd_ = 100;
    std::map<int, bool> metadataFds_; // open descriptors: true for the metadata node
    std::uint32_t width_ = 640;
    std::uint32_t height_ = 480;
    std::vector<Buffer> buffers_;
    int mapped_ = 0;
    std::deque<std::uint32_t> queued_;
    bool streaming_ = false;
    std::uint32_t frameCount_ = 0;
    std::int64_t nextFrameAt_ms_ = 0;
    int damage_ = 0;
    int failDequeue_ = 0;
    int streamingCalls_ = 0;
    bool unmappedWhileStreaming_ = false;
};

// A sysfs folder with video0 (the simulated camera, USB 055f:c211 on bus path 1-2, no serial)
// and video1 (a metadata node of the same camera, not a capture device).
class FakeSysfs
{
public:
    FakeSysfs();
    QString root() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// Installs a simulated camera and a fake sysfs for the life of the object, with the virtual
// capture machine switched off so only the simulated camera is listed.
class SimulatedEnvironment
{
public:
    explicit SimulatedEnvironment(std::uint32_t fps = 30);
    ~SimulatedEnvironment();
    SimulatedCamera &camera() { return *camera_; }

private:
    FakeSysfs sysfs_;
    std::shared_ptr<SimulatedCamera> camera_;
    QByteArray oldVirtual_;
};

} // namespace testsupport
