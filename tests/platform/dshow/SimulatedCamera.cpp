// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated V4L2 camera and the fake sysfs folder it is found in.
#include "tests/platform/dshow/SimulatedCamera.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <linux/videodev2.h>
#include <sys/mman.h>

namespace testsupport {
namespace {

constexpr std::int64_t kOffsetStep = 0x100000;

std::int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const std::pair<std::uint32_t, std::uint32_t> kSizes[] = {{640, 480}, {320, 240}};

} // namespace

SimulatedCamera::SimulatedCamera(std::string card, std::uint32_t fps) : card_(std::move(card)), fps_(fps) {}

int SimulatedCamera::open(const char *path, int)
{
    std::lock_guard lock(mutex_);
    const bool metadata = std::strcmp(path, metadataNode()) == 0;
    if (std::strcmp(path, node()) != 0 && !metadata) {
        errno = ENOENT;
        return -1;
    }
    if (pulledOut_) {
        errno = ENODEV;
        return -1;
    }
    ++openCount_;
    const int fd = nextFd_++;
    metadataFds_[fd] = metadata;
    return fd;
}

int SimulatedCamera::close(int fd)
{
    std::lock_guard lock(mutex_);
    if (streamingCalls_ > 0)
        unmappedWhileStreaming_ = true;
    metadataFds_.erase(fd);
    --openCount_;
    streaming_ = false;
    return 0;
}

bool SimulatedCamera::frameDue() const
{
    return streaming_ && !queued_.empty() && now_ms() >= nextFrameAt_ms_;
}

void SimulatedCamera::fillFrame(Buffer &b)
{
    const std::uint32_t n = frameCount_++;
    const std::size_t bpl = std::size_t(width_) * 3 + kRowPadding;
    for (std::uint32_t y = 0; y < height_; ++y) {
        std::uint8_t *row = b.bytes.data() + bpl * y;
        std::memset(row, int((y + n) & 0xFF), std::size_t(width_) * 3);
        std::memset(row + std::size_t(width_) * 3, 0xEE, kRowPadding);
    }
    std::memcpy(b.bytes.data(), &n, sizeof n);
    b.bytesused = std::uint32_t(bpl * height_);
    b.sequence = n;
    b.flags = 0;
    if (damage_ > 0) {
        --damage_;
        b.flags |= V4L2_BUF_FLAG_ERROR;
    }
}

int SimulatedCamera::ioctl(int fd, unsigned long request, void *arg)
{
    std::lock_guard lock(mutex_);
    if (pulledOut_) {
        errno = ENODEV;
        return -1;
    }
    const bool metadata = metadataFds_[fd];
    if (request == VIDIOC_QUERYCAP) {
        auto *cap = static_cast<v4l2_capability *>(arg);
        std::memset(cap, 0, sizeof *cap);
        std::strncpy(reinterpret_cast<char *>(cap->card), card_.c_str(), sizeof cap->card - 1);
        std::strcpy(reinterpret_cast<char *>(cap->driver), "uvcvideo");
        cap->device_caps = metadata ? (V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING)
                                    : (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING);
        cap->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING
                            | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    if (metadata) {
        errno = EINVAL;
        return -1;
    }
    switch (request) {
    case VIDIOC_ENUM_FMT: {
        // The camera's own YUYV, then what libv4l2 would add by conversion.
        static const std::uint32_t formats[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_BGR24};
        auto *fd = static_cast<v4l2_fmtdesc *>(arg);
        if (fd->index >= std::size(formats)) {
            errno = EINVAL;
            return -1;
        }
        fd->pixelformat = formats[fd->index];
        fd->flags = fd->index > 0 ? V4L2_FMT_FLAG_EMULATED : 0;
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto *fs = static_cast<v4l2_frmsizeenum *>(arg);
        if (fs->pixel_format != V4L2_PIX_FMT_BGR24 || fs->index >= std::size(kSizes)) {
            errno = EINVAL;
            return -1;
        }
        fs->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        fs->discrete.width = kSizes[fs->index].first;
        fs->discrete.height = kSizes[fs->index].second;
        return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto *fi = static_cast<v4l2_frmivalenum *>(arg);
        if (fi->index > 1) {
            errno = EINVAL;
            return -1;
        }
        fi->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        fi->discrete.numerator = 1;
        fi->discrete.denominator = fi->index == 0 ? fps_ : 15;
        return 0;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT: {
        auto *f = static_cast<v4l2_format *>(arg);
        if (request == VIDIOC_S_FMT) {
            if (streaming_ || !buffers_.empty()) {
                errno = EBUSY;
                return -1;
            }
            for (const auto &s : kSizes)
                if (s.first == f->fmt.pix.width && s.second == f->fmt.pix.height) {
                    width_ = s.first;
                    height_ = s.second;
                }
        }
        f->fmt.pix.width = width_;
        f->fmt.pix.height = height_;
        f->fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
        f->fmt.pix.bytesperline = width_ * 3 + kRowPadding;
        f->fmt.pix.sizeimage = f->fmt.pix.bytesperline * height_;
        return 0;
    }
    case VIDIOC_S_PARM:
        return 0;
    case VIDIOC_REQBUFS: {
        auto *req = static_cast<v4l2_requestbuffers *>(arg);
        if (mapped_ > 0 && req->count == 0) {
            errno = EBUSY;
            return -1;
        }
        buffers_.assign(req->count, Buffer{});
        for (Buffer &b : buffers_)
            b.bytes.assign((std::size_t(width_) * 3 + kRowPadding) * height_, 0);
        queued_.clear();
        return 0;
    }
    case VIDIOC_QUERYBUF: {
        auto *b = static_cast<v4l2_buffer *>(arg);
        if (b->index >= buffers_.size()) {
            errno = EINVAL;
            return -1;
        }
        b->length = std::uint32_t(buffers_[b->index].bytes.size());
        b->m.offset = std::uint32_t(b->index * kOffsetStep);
        return 0;
    }
    case VIDIOC_QBUF: {
        auto *b = static_cast<v4l2_buffer *>(arg);
        if (b->index >= buffers_.size()) {
            errno = EINVAL;
            return -1;
        }
        queued_.push_back(b->index);
        changed_.notify_all();
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto *b = static_cast<v4l2_buffer *>(arg);
        if (failDequeue_) {
            errno = failDequeue_;
            failDequeue_ = 0;
            return -1;
        }
        if (!frameDue()) {
            errno = EAGAIN;
            return -1;
        }
        const std::uint32_t index = queued_.front();
        queued_.pop_front();
        Buffer &buf = buffers_[index];
        fillFrame(buf);
        nextFrameAt_ms_ += 1000 / fps_;
        b->index = index;
        b->bytesused = buf.bytesused;
        b->flags = buf.flags;
        b->sequence = buf.sequence;
        return 0;
    }
    case VIDIOC_STREAMON:
        streaming_ = true;
        nextFrameAt_ms_ = now_ms() + 1000 / fps_;
        changed_.notify_all();
        return 0;
    case VIDIOC_STREAMOFF:
        streaming_ = false;
        queued_.clear();
        return 0;
    default:
        errno = ENOTTY;
        return -1;
    }
}

void *SimulatedCamera::mmap(void *, std::size_t length, int, int, int, std::int64_t offset)
{
    std::lock_guard lock(mutex_);
    const std::size_t index = std::size_t(offset / kOffsetStep);
    if (index >= buffers_.size() || length > buffers_[index].bytes.size()) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    ++mapped_;
    return buffers_[index].bytes.data();
}

int SimulatedCamera::munmap(void *, std::size_t)
{
    std::lock_guard lock(mutex_);
    if (streamingCalls_ > 0)
        unmappedWhileStreaming_ = true;
    --mapped_;
    return 0;
}

int SimulatedCamera::poll(struct pollfd *fds, nfds_t, int timeout_ms)
{
    std::unique_lock lock(mutex_);
    ++streamingCalls_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int result = 0;
    fds[0].revents = 0;
    for (;;) {
        if (pulledOut_ || failDequeue_) {
            fds[0].revents = pulledOut_ ? short(POLLERR | POLLHUP) : short(POLLIN);
            result = 1;
            break;
        }
        if (frameDue()) {
            fds[0].revents = POLLIN;
            result = 1;
            break;
        }
        auto wake = deadline;
        if (streaming_ && !queued_.empty())
            wake = std::min(wake, std::chrono::steady_clock::time_point(std::chrono::milliseconds(nextFrameAt_ms_)));
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        changed_.wait_until(lock, wake);
    }
    --streamingCalls_;
    return result;
}

void SimulatedCamera::pullOut()
{
    std::lock_guard lock(mutex_);
    pulledOut_ = true;
    changed_.notify_all();
}

void SimulatedCamera::damageNextFrames(int count)
{
    std::lock_guard lock(mutex_);
    damage_ = count;
}

void SimulatedCamera::failNextDequeue(int err)
{
    std::lock_guard lock(mutex_);
    failDequeue_ = err;
    changed_.notify_all();
}

int SimulatedCamera::openDescriptors() const
{
    std::lock_guard lock(mutex_);
    return openCount_;
}

int SimulatedCamera::mappedBuffers() const
{
    std::lock_guard lock(mutex_);
    return mapped_;
}

bool SimulatedCamera::unmappedWhileStreaming() const
{
    std::lock_guard lock(mutex_);
    return unmappedWhileStreaming_;
}

// ---- FakeSysfs ----

FakeSysfs::FakeSysfs()
{
    const QString root = dir_.path();
    const QString usb = root + QStringLiteral("/devices/pci0000:00/usb1/1-2");
    const QString iface = usb + QStringLiteral("/1-2:1.0");
    QDir().mkpath(iface);
    auto write = [](const QString &path, const QByteArray &text) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    };
    write(usb + QStringLiteral("/idVendor"), "055f\n");
    write(usb + QStringLiteral("/idProduct"), "C211\n"); // capitals: the path is spelled in lower case
    for (const char *name : {"video0", "video1"}) {
        const QString entry = root + QStringLiteral("/class/video4linux/") + QLatin1String(name);
        QDir().mkpath(entry);
        QFile::link(iface, entry + QStringLiteral("/device"));
        write(entry + QStringLiteral("/name"), "USB Camera\n");
    }
}

// ---- SimulatedEnvironment ----

SimulatedEnvironment::SimulatedEnvironment(std::uint32_t fps)
    : camera_(std::make_shared<SimulatedCamera>("USB Camera", fps)), oldVirtual_(qgetenv("VENULUX_VIRTUAL_CAMERA"))
{
    qputenv("VENULUX_VIRTUAL_CAMERA", "0");
    dshow::setV4l2Environment(camera_, sysfs_.root());
}

SimulatedEnvironment::~SimulatedEnvironment()
{
    dshow::setV4l2Environment(nullptr, QString());
    qputenv("VENULUX_VIRTUAL_CAMERA", oldVirtual_);
}

} // namespace testsupport
