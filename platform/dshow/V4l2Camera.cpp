// SPDX-License-Identifier: GPL-2.0-or-later
// V4L2 cameras: probing modes, mmap streaming with poll, damaged frames, and the loss of the device.
#include "platform/dshow/V4l2Camera.h"

#include "platform/dshow/DShowLog.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/MjpegFrame.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>

namespace dshow {
namespace {

constexpr std::uint32_t kPixelFormat = V4L2_PIX_FMT_BGR24; // DIB byte order: blue, green, red
constexpr unsigned kBufferCount = 4;
constexpr REFERENCE_TIME kDefaultInterval = 333333; // 30 fps when the device does not say
// Undecodable frames for this long, with the camera still there, end the stream.
constexpr std::chrono::milliseconds kStall{5000};
// While no buffer comes, the node is looked for this often.
constexpr std::chrono::milliseconds kIdleCheck{1000};

REFERENCE_TIME intervalOf(const v4l2_fract &f)
{
    if (f.denominator == 0)
        return 0;
    return REFERENCE_TIME(f.numerator) * 10000000 / f.denominator;
}

bool isMjpeg(std::uint32_t pixelFormat)
{
    return pixelFormat == V4L2_PIX_FMT_MJPEG || pixelFormat == V4L2_PIX_FMT_JPEG;
}

bool gone(int err)
{
    return err == ENODEV || err == ENOENT || err == ENXIO;
}

HRESULT hresultOfErrno(int err)
{
    if (gone(err))
        return HRESULT_DEVICE_NOT_CONNECTED;
    if (err == EBUSY)
        return hresultOf(0x800700AAu); // ERROR_BUSY: another program holds the camera
    if (err == ENOMEM)
        return E_OUTOFMEMORY;
    return E_FAIL;
}

} // namespace

V4l2Camera::V4l2Camera(std::shared_ptr<V4l2Io> io, std::string node) : io_(std::move(io)), node_(std::move(node))
{
}

V4l2Camera::~V4l2Camera()
{
    release();
    if (controlFd_ >= 0)
        io_->close(controlFd_);
}

int V4l2Camera::xioctl(unsigned long request, void *arg)
{
    int r;
    do
        r = io_->ioctl(fd_, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

std::unique_ptr<V4l2Camera> V4l2Camera::probe(std::shared_ptr<V4l2Io> io, const std::string &node, HRESULT &hr)
{
    std::unique_ptr<V4l2Camera> cam(new V4l2Camera(std::move(io), node));
    cam->fd_ = cam->io_->open(node.c_str(), O_RDWR | O_NONBLOCK);
    if (cam->fd_ < 0) {
        const int err = errno;
        qCWarning(lcDshow) << node.c_str() << "cannot be opened:" << std::strerror(err);
        hr = hresultOfErrno(err);
        return nullptr;
    }
    cam->readModes();
    cam->io_->close(cam->fd_);
    cam->fd_ = -1;
    if (cam->modes_.empty()) {
        qCWarning(lcDshow) << node.c_str() << "offers no 24-bit RGB mode";
        hr = VFW_E_NO_ACCEPTABLE_TYPES;
        return nullptr;
    }
    hr = S_OK;
    return cam;
}

void V4l2Camera::readModes()
{
    // The camera's own Motion-JPEG is taken as it comes: libv4l2 would turn a cut-short frame
    // into a picture with a grey lower part, without a word. libv4l2 lists the formats it can
    // convert to after the camera's own, flagged as emulated; its 24-bit RGB covers the sizes
    // the camera sends only otherwise (YUYV). Without either there is nothing to deliver.
    std::uint32_t mjpeg = 0;
    bool convertible = false;
    v4l2_fmtdesc fd;
    std::memset(&fd, 0, sizeof fd);
    fd.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    while (xioctl(VIDIOC_ENUM_FMT, &fd) == 0) {
        if (!mjpeg && isMjpeg(fd.pixelformat) && !(fd.flags & V4L2_FMT_FLAG_EMULATED))
            mjpeg = fd.pixelformat;
        convertible = convertible || fd.pixelformat == kPixelFormat;
        ++fd.index;
    }
    if (mjpeg)
        addModes(mjpeg);
    if (convertible)
        addModes(kPixelFormat);

    v4l2_format fmt;
    std::memset(&fmt, 0, sizeof fmt);
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(VIDIOC_G_FMT, &fmt) == 0)
        for (std::size_t i = 0; i < modes_.size(); ++i)
            if (modes_[i].width == LONG(fmt.fmt.pix.width) && modes_[i].height == LONG(fmt.fmt.pix.height))
                defaultMode_ = int(i);
}

void V4l2Camera::addModes(std::uint32_t pixelFormat)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    v4l2_frmsizeenum fs;
    std::memset(&fs, 0, sizeof fs);
    fs.pixel_format = pixelFormat;
    while (xioctl(VIDIOC_ENUM_FRAMESIZES, &fs) == 0) {
        if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            sizes.emplace_back(fs.discrete.width, fs.discrete.height);
        } else {
            sizes.emplace_back(fs.stepwise.max_width, fs.stepwise.max_height);
            if (fs.stepwise.min_width <= 640 && fs.stepwise.max_width >= 640 && fs.stepwise.min_height <= 480
                && fs.stepwise.max_height >= 480)
                sizes.emplace_back(640, 480);
            sizes.emplace_back(fs.stepwise.min_width, fs.stepwise.min_height);
            break;
        }
        ++fs.index;
    }

    // A converted format without a list of sizes still has the current one.
    if (sizes.empty() && !isMjpeg(pixelFormat)) {
        v4l2_format fmt;
        std::memset(&fmt, 0, sizeof fmt);
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(VIDIOC_G_FMT, &fmt) == 0)
            sizes.emplace_back(fmt.fmt.pix.width, fmt.fmt.pix.height);
    }

    for (const auto &[w, h] : sizes) {
        if (w == 0 || h == 0)
            continue;
        CaptureMode m;
        m.width = LONG(w);
        m.height = LONG(h);
        if (std::any_of(modes_.begin(), modes_.end(),
                        [&](const CaptureMode &o) { return o.width == m.width && o.height == m.height; }))
            continue;
        v4l2_frmivalenum fi;
        std::memset(&fi, 0, sizeof fi);
        fi.pixel_format = pixelFormat;
        fi.width = w;
        fi.height = h;
        while (xioctl(VIDIOC_ENUM_FRAMEINTERVALS, &fi) == 0) {
            REFERENCE_TIME lo, hi;
            if (fi.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
                lo = hi = intervalOf(fi.discrete);
            } else {
                lo = intervalOf(fi.stepwise.min);
                hi = intervalOf(fi.stepwise.max);
            }
            if (lo > 0) {
                m.minInterval = m.minInterval ? std::min(m.minInterval, lo) : lo;
                m.maxInterval = std::max(m.maxInterval, hi);
            }
            if (fi.type != V4L2_FRMIVAL_TYPE_DISCRETE)
                break;
            ++fi.index;
        }
        if (m.minInterval <= 0)
            m.minInterval = m.maxInterval = kDefaultInterval;
        m.defaultInterval = m.minInterval;
        modes_.push_back(m);
        modeFormats_.push_back(pixelFormat);
    }
}

HRESULT V4l2Camera::start(const CaptureMode &mode, REFERENCE_TIME interval)
{
    release();
    lost_ = false;
    deferred_ = S_OK;
    droppingLogged_ = false;
    damagedInStream_ = 0;
    pixelFormat_ = kPixelFormat;
    for (std::size_t i = 0; i < modes_.size(); ++i)
        if (modes_[i].width == mode.width && modes_[i].height == mode.height)
            pixelFormat_ = modeFormats_[i];
    const char *const formatName = isMjpeg(pixelFormat_) ? "MJPEG" : "RGB24";
    fd_ = io_->open(node_.c_str(), O_RDWR | O_NONBLOCK);
    if (fd_ < 0) {
        const int err = errno;
        qCWarning(lcDshow) << node_.c_str() << "cannot be opened:" << std::strerror(err);
        return hresultOfErrno(err);
    }

    // Logs the call that failed with its errno, then closes everything again.
    auto fail = [this](const char *call, HRESULT hr) {
        const int err = errno;
        qCWarning(lcDshow) << node_.c_str() << call << "failed:" << std::strerror(err);
        release();
        return hr;
    };

    v4l2_format fmt;
    std::memset(&fmt, 0, sizeof fmt);
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = std::uint32_t(mode.width);
    fmt.fmt.pix.height = std::uint32_t(mode.height);
    fmt.fmt.pix.pixelformat = pixelFormat_;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (xioctl(VIDIOC_S_FMT, &fmt) < 0)
        return fail("VIDIOC_S_FMT", hresultOfErrno(errno));
    // The media type promised downstream must be what arrives.
    if (fmt.fmt.pix.pixelformat != pixelFormat_ || LONG(fmt.fmt.pix.width) != mode.width
        || LONG(fmt.fmt.pix.height) != mode.height) {
        qCWarning(lcDshow) << node_.c_str() << "gives" << fmt.fmt.pix.width << "x" << fmt.fmt.pix.height
                           << "when asked for" << mode.width << "x" << mode.height << formatName;
        release();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    width_ = mode.width;
    height_ = mode.height;
    bytesPerLine_ = std::max<DWORD>(fmt.fmt.pix.bytesperline, DWORD(width_) * 3);

    if (interval > 0) {
        v4l2_streamparm parm;
        std::memset(&parm, 0, sizeof parm);
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe.numerator = std::uint32_t(interval);
        parm.parm.capture.timeperframe.denominator = 10000000;
        xioctl(VIDIOC_S_PARM, &parm); // a camera with a fixed rate keeps it
    }
    const REFERENCE_TIME period = interval > 0 ? interval : kDefaultInterval;
    period_ms_ = std::clamp(int(period / 10000), 5, 1000);
    // Wait two frame periods per poll: long enough for a slow frame, short enough to see a stop.
    // At most a quarter second, so that a stall is told soon after its limit.
    pollTimeout_ms_ = std::clamp(int(2 * period / 10000), 20, 250);

    v4l2_requestbuffers req;
    std::memset(&req, 0, sizeof req);
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(VIDIOC_REQBUFS, &req) < 0)
        return fail("VIDIOC_REQBUFS", hresultOfErrno(errno));
    if (req.count < 2) {
        qCWarning(lcDshow) << node_.c_str() << "VIDIOC_REQBUFS gave" << req.count << "buffers";
        release();
        return E_OUTOFMEMORY;
    }
    for (unsigned i = 0; i < req.count; ++i) {
        v4l2_buffer b;
        std::memset(&b, 0, sizeof b);
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (xioctl(VIDIOC_QUERYBUF, &b) < 0)
            return fail("VIDIOC_QUERYBUF", hresultOfErrno(errno));
        void *p = io_->mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
        if (p == MAP_FAILED)
            return fail("mmap", hresultOfErrno(errno));
        buffers_.push_back(Buffer{p, b.length});
    }
    for (unsigned i = 0; i < buffers_.size(); ++i) {
        v4l2_buffer b;
        std::memset(&b, 0, sizeof b);
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (xioctl(VIDIOC_QBUF, &b) < 0)
            return fail("VIDIOC_QBUF", hresultOfErrno(errno));
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(VIDIOC_STREAMON, &type) < 0)
        return fail("VIDIOC_STREAMON", hresultOfErrno(errno));
    streaming_ = true;
    qCDebug(lcDshow) << node_.c_str() << "streaming" << width_ << "x" << height_ << formatName << "every"
                     << period_ms_ << "ms,"
                     << buffers_.size() << "buffers";
    lastGood_ = lastCheck_ = std::chrono::steady_clock::now();
    wake_.clear(); // a wake meant for the previous run
    return S_OK;
}

bool V4l2Camera::present()
{
    v4l2_capability cap;
    std::memset(&cap, 0, sizeof cap);
    return xioctl(VIDIOC_QUERYCAP, &cap) == 0;
}

void V4l2Camera::pause()
{
    wake_.wait(period_ms_);
}

void V4l2Camera::wake()
{
    wake_.signal();
}

CaptureDevice::Next V4l2Camera::dropped(HRESULT &error, bool waitAPeriod, const std::string &why)
{
    // uvcvideo hands back the queued buffers flagged as errors when the camera is pulled out,
    // and libv4l2 turns undecodable ones into EIO; the node goes only afterwards.
    if (!present())
        return Next::Lost;
    ++damaged_;
    ++damagedInStream_;
    if (std::chrono::steady_clock::now() - lastGood_ >= kStall) {
        qCWarning(lcDshow) << node_.c_str() << "no usable frame for" << kStall.count() << "ms; the stream ends";
        error = E_FAIL;
        return Next::Failed;
    }
    // Once per stream, not per frame: a camera that damages every second frame would flood
    // the log. stop() tells how many.
    if (!droppingLogged_) {
        droppingLogged_ = true;
        qCWarning(lcDshow) << node_.c_str() << "frames dropped as damaged, the first:" << why.c_str();
    }
    // A queue in error state answers at once: do not spin on it.
    if (waitAPeriod)
        pause();
    return Next::Timeout;
}

CaptureDevice::Next V4l2Camera::nextFrame(std::vector<BYTE> &frame, HRESULT &error)
{
    if (lost_)
        return Next::Lost;
    if (FAILED(deferred_)) {
        error = deferred_;
        return Next::Failed;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, wake_.pollEntry()};
    const int r = io_->poll(fds, wake_.fd() >= 0 ? 2 : 1, pollTimeout_ms_);
    if (r > 0 && (fds[1].revents & POLLIN)) {
        // Woken (a stop): the frame, if one is there too, is not wanted any more.
        wake_.clear();
        return Next::Timeout;
    }
    if (r < 0) {
        const int err = errno;
        if (err == EINTR)
            return Next::Timeout;
        error = hresultOfErrno(err);
        if (gone(err))
            return Next::Lost;
        qCWarning(lcDshow) << node_.c_str() << "poll:" << std::strerror(err);
        return Next::Failed;
    }
    if (r == 0) {
        // A camera pulled out after its last buffer may leave the wait without an error.
        const auto now = std::chrono::steady_clock::now();
        if (now - lastCheck_ >= kIdleCheck) {
            lastCheck_ = now;
            if (!present())
                return Next::Lost;
        }
        return Next::Timeout;
    }

    // Also on POLLERR: the dequeue tells why (ENODEV when the camera was pulled out).
    v4l2_buffer b;
    std::memset(&b, 0, sizeof b);
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (xioctl(VIDIOC_DQBUF, &b) < 0) {
        const int err = errno;
        if (err == EAGAIN)
            return Next::Timeout;
        if (gone(err))
            return Next::Lost;
        // A frame libv4l2 could not convert (it has queued the buffer again itself), or a
        // queue the driver has put in error state: a dropped frame unless the node has gone.
        if (err == EIO)
            return dropped(error, true, "undecodable");
        qCWarning(lcDshow) << node_.c_str() << "VIDIOC_DQBUF:" << std::strerror(err);
        error = hresultOfErrno(err);
        return Next::Failed;
    }
    if (b.index >= buffers_.size()) {
        qCWarning(lcDshow) << node_.c_str() << "VIDIOC_DQBUF gave buffer" << b.index << "of" << buffers_.size();
        error = VFW_E_RUNTIME_ERROR;
        return Next::Failed;
    }

    std::string why;
    const bool usable = takeFrame(b, frame, why);
    // Damaged buffers are skipped but go back to the driver like every other.
    if (xioctl(VIDIOC_QBUF, &b) < 0) {
        const int err = errno;
        // This frame still goes out; the next call reports the trouble. A queue in error state
        // (EIO) keeps the stream going until the node goes or the stall limit is reached.
        if (gone(err) || !present()) {
            lost_ = true;
        } else if (err != EIO) {
            qCWarning(lcDshow) << node_.c_str() << "VIDIOC_QBUF:" << std::strerror(err);
            deferred_ = hresultOfErrno(err);
        }
    }
    if (usable) {
        lastGood_ = std::chrono::steady_clock::now();
        return Next::Frame;
    }
    if (lost_)
        return Next::Lost;
    return dropped(error, false, why);
}

namespace {
// The driver's capture time of a buffer when it keeps the monotonic clock, else now.
std::int64_t captureTime_us(const v4l2_buffer &b)
{
    if ((b.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC &&
        (b.timestamp.tv_sec != 0 || b.timestamp.tv_usec != 0))
        return std::int64_t(b.timestamp.tv_sec) * 1000000 + b.timestamp.tv_usec;
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

bool V4l2Camera::takeFrame(const v4l2_buffer &b, std::vector<BYTE> &frame, std::string &why)
{
    const Buffer &buffer = buffers_[b.index];
    if (b.flags & V4L2_BUF_FLAG_ERROR) {
        why = "flagged as an error by the driver";
        return false;
    }
    const auto *src = static_cast<const BYTE *>(buffer.start);
    if (isMjpeg(pixelFormat_)) {
        if (b.bytesused == 0 || b.bytesused > buffer.length) {
            why = "empty, or longer than its buffer";
            return false;
        }
        if (!decodeMjpegFrame(src, b.bytesused, width_, height_, frame, why))
            return false;
        sentJpeg_.assign(src, src + b.bytesused);
        sent_ = {sentJpeg_.data(), sentJpeg_.size(), captureTime_us(b)};
        return true;
    }

    const DWORD stride = dibStride(width_, 24);
    const std::size_t rowBytes = std::size_t(width_) * 3;
    const std::size_t need = std::size_t(bytesPerLine_) * (height_ - 1) + rowBytes;
    if (b.bytesused < need || buffer.length < need) {
        why = "short: " + std::to_string(b.bytesused) + " of " + std::to_string(need) + " bytes";
        return false;
    }
    // Rows arrive top-down; the frame is handed on bottom-up like any 24-bit DIB.
    frame.resize(std::size_t(stride) * height_);
    for (LONG y = 0; y < height_; ++y) {
        BYTE *dst = frame.data() + std::size_t(stride) * (height_ - 1 - y);
        std::memcpy(dst, src + std::size_t(bytesPerLine_) * y, rowBytes);
        std::memset(dst + rowBytes, 0, stride - rowBytes);
    }
    sent_ = {nullptr, 0, captureTime_us(b)};
    return true;
}

int V4l2Camera::controlFd()
{
    if (controlFd_ < 0)
        controlFd_ = io_->open(node_.c_str(), O_RDWR | O_NONBLOCK);
    return controlFd_;
}

int V4l2Camera::controlIoctl(unsigned long request, void *arg)
{
    if (controlFd() < 0)
        return -1;
    int r;
    do
        r = io_->ioctl(controlFd_, request, arg);
    while (r < 0 && errno == EINTR);
    if (r < 0 && gone(errno)) {
        // A camera plugged in again is a new node: this descriptor is of no use any more.
        const int err = errno;
        io_->close(controlFd_);
        controlFd_ = -1;
        errno = err;
    }
    return r;
}

HRESULT V4l2Camera::controls(std::vector<CameraControl> &list)
{
    list.clear();
    v4l2_queryctrl q;
    std::memset(&q, 0, sizeof q);
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (controlIoctl(VIDIOC_QUERYCTRL, &q) == 0) {
        CameraControl c;
        bool known = true;
        switch (q.type) {
        case V4L2_CTRL_TYPE_INTEGER:
            c.type = CameraControl::Type::Integer;
            break;
        case V4L2_CTRL_TYPE_BOOLEAN:
            c.type = CameraControl::Type::Boolean;
            break;
        case V4L2_CTRL_TYPE_MENU:
        case V4L2_CTRL_TYPE_INTEGER_MENU:
            c.type = CameraControl::Type::Menu;
            break;
        case V4L2_CTRL_TYPE_BUTTON:
            c.type = CameraControl::Type::Button;
            break;
        default:
            known = false; // control classes, strings, compound controls
        }
        if (known && !(q.flags & V4L2_CTRL_FLAG_DISABLED)) {
            c.id = q.id;
            c.name.assign(reinterpret_cast<const char *>(q.name), strnlen(reinterpret_cast<const char *>(q.name), sizeof q.name));
            c.minimum = q.minimum;
            c.maximum = q.maximum;
            c.step = q.step > 0 ? q.step : 1;
            c.defaultValue = q.default_value;
            c.inactive = q.flags & V4L2_CTRL_FLAG_INACTIVE;
            c.readOnly = q.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED);
            if (c.type == CameraControl::Type::Menu) {
                for (std::int32_t i = q.minimum; i <= q.maximum; ++i) {
                    v4l2_querymenu m;
                    std::memset(&m, 0, sizeof m);
                    m.id = q.id;
                    m.index = std::uint32_t(i);
                    if (controlIoctl(VIDIOC_QUERYMENU, &m) < 0)
                        continue; // a gap in the menu
                    if (q.type == V4L2_CTRL_TYPE_INTEGER_MENU)
                        c.menu.emplace_back(i, std::to_string(m.value));
                    else
                        c.menu.emplace_back(i, std::string(reinterpret_cast<const char *>(m.name),
                                                           strnlen(reinterpret_cast<const char *>(m.name), sizeof m.name)));
                }
            }
            list.push_back(std::move(c));
        }
        q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    // The end of the list is EINVAL; anything else is a failure.
    if (errno != EINVAL) {
        const int err = errno;
        qCWarning(lcDshow) << node_.c_str() << "VIDIOC_QUERYCTRL:" << std::strerror(err);
        list.clear();
        return hresultOfControlErrno(err);
    }
    return S_OK;
}

HRESULT V4l2Camera::getControl(std::uint32_t id, std::int32_t &value)
{
    v4l2_control c;
    std::memset(&c, 0, sizeof c);
    c.id = id;
    if (controlIoctl(VIDIOC_G_CTRL, &c) < 0) {
        const int err = errno;
        qCWarning(lcDshow) << node_.c_str() << "VIDIOC_G_CTRL" << Qt::hex << id << Qt::dec << "failed:"
                           << std::strerror(err);
        return hresultOfControlErrno(err);
    }
    value = c.value;
    return S_OK;
}

HRESULT V4l2Camera::setControl(std::uint32_t id, std::int32_t value)
{
    v4l2_control c;
    std::memset(&c, 0, sizeof c);
    c.id = id;
    c.value = value;
    if (controlIoctl(VIDIOC_S_CTRL, &c) < 0) {
        const int err = errno;
        qCWarning(lcDshow) << node_.c_str() << "VIDIOC_S_CTRL" << Qt::hex << id << Qt::dec << value << "refused:"
                           << std::strerror(err);
        return hresultOfControlErrno(err);
    }
    return S_OK;
}

void V4l2Camera::stop()
{
    if (streaming_)
        qCDebug(lcDshow) << node_.c_str() << "stopped," << damagedInStream_ << "damaged frames dropped";
    release();
}

void V4l2Camera::release()
{
    if (fd_ < 0)
        return;
    if (streaming_) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        xioctl(VIDIOC_STREAMOFF, &type);
        streaming_ = false;
    }
    for (const Buffer &b : buffers_)
        io_->munmap(b.start, b.length);
    buffers_.clear();
    v4l2_requestbuffers req;
    std::memset(&req, 0, sizeof req);
    req.count = 0;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    xioctl(VIDIOC_REQBUFS, &req);
    io_->close(fd_);
    fd_ = -1;
}

} // namespace dshow
