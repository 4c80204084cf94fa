// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated V4L2 camera and the fake sysfs folder it is found in.
#include "tests/platform/dshow/SimulatedCamera.h"

#include "platform/dshow/VirtualCamera.h"
#include "platform/jpeg/JpegCodec.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

namespace testsupport {
namespace {

// Spacing between the mmap offsets of the buffers: VIDIOC_QUERYBUF hands out index times this step
// and mmap divides the offset back. For example, buffer 2 gets offset 0x200000, and mmap maps
// 0x200000 / 0x100000 back to index 2.
constexpr std::int64_t kOffsetStep = 0x100000;

// Milliseconds on the steady clock, which does not jump. Frame pacing compares it with
// nextFrameAt_ms_, and poll turns that value back into a steady_clock time point.
std::int64_t now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The only frame sizes, in the order VIDIOC_ENUM_FRAMESIZES lists them. VIDIOC_S_FMT takes a size
// only when it matches one of these exactly.
const std::pair<std::uint32_t, std::uint32_t> kSizes[] = {{640, 480}, {320, 240}};

} // namespace

// streamFormat_ starts at BGR24 even for a Motion-JPEG camera; only VIDIOC_S_FMT picks MJPEG.
// resetControls must run here so that values_ holds every table id before inactive() calls
// values_.at.
SimulatedCamera::SimulatedCamera(std::string card, std::uint32_t fps, Format format)
    : card_(std::move(card)), fps_(fps), format_(format), streamFormat_(V4L2_PIX_FMT_BGR24)
{
    resetControls();
}

// One static table shared by every camera. The fields are id, name, type, min, max, step, default,
// switch, manual value. QUERYCTRL with NEXT_CTRL takes the first entry with a larger id, so an
// entry out of order would be skipped during enumeration. Exposure time acts only while auto
// exposure is 1; with the default of 3 it starts inactive. The white balance temperature and the
// focus position act only while their switches are 0.
const std::vector<SimulatedCamera::Control> &SimulatedCamera::controlTable()
{
    // In id order, as VIDIOC_QUERYCTRL walks them.
    static const std::vector<Control> table = {
        {V4L2_CID_BRIGHTNESS, "Brightness", V4L2_CTRL_TYPE_INTEGER, -64, 64, 1, 0, 0, 0},
        {V4L2_CID_CONTRAST, "Contrast", V4L2_CTRL_TYPE_INTEGER, 0, 64, 1, 32, 0, 0},
        {V4L2_CID_SATURATION, "Saturation", V4L2_CTRL_TYPE_INTEGER, 0, 128, 1, 64, 0, 0},
        {V4L2_CID_AUTO_WHITE_BALANCE, "White Balance, Automatic", V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1, 0, 0},
        {V4L2_CID_GAIN, "Gain", V4L2_CTRL_TYPE_INTEGER, 0, 100, 1, 0, 0, 0},
        {V4L2_CID_POWER_LINE_FREQUENCY, "Power Line Frequency", V4L2_CTRL_TYPE_MENU, 0, 2, 1, 1, 0, 0},
        {V4L2_CID_WHITE_BALANCE_TEMPERATURE, "White Balance Temperature", V4L2_CTRL_TYPE_INTEGER, 2800, 6500, 10,
         4600, V4L2_CID_AUTO_WHITE_BALANCE, 0},
        {V4L2_CID_SHARPNESS, "Sharpness", V4L2_CTRL_TYPE_INTEGER, 0, 7, 1, 3, 0, 0},
        {V4L2_CID_EXPOSURE_AUTO, "Auto Exposure", V4L2_CTRL_TYPE_MENU, 0, 3, 1, 3, 0, 0},
        {V4L2_CID_EXPOSURE_ABSOLUTE, "Exposure Time, Absolute", V4L2_CTRL_TYPE_INTEGER, 3, 2047, 1, 250,
         V4L2_CID_EXPOSURE_AUTO, 1},
        {V4L2_CID_FOCUS_ABSOLUTE, "Focus, Absolute", V4L2_CTRL_TYPE_INTEGER, 0, 250, 5, 0, V4L2_CID_FOCUS_AUTO, 0},
        {V4L2_CID_FOCUS_AUTO, "Focus, Automatic Continuous", V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1, 0, 0},
    };
    return table;
}

// Linear search of the static table; the returned pointer stays valid for the program's life. An
// unknown id gives nullptr, which the control ioctls turn into EINVAL.
const SimulatedCamera::Control *SimulatedCamera::findControl(std::uint32_t id) const
{
    for (const Control &c : controlTable())
        if (c.id == id)
            return &c;
    return nullptr;
}

// A control with no switch is never inactive. For example, exposure time with auto exposure at 3
// gives 3 != 1, so it is inactive. values_.at relies on resetControls having stored every switch
// id.
bool SimulatedCamera::inactive(const Control &c) const
{
    return c.autoSwitch != 0 && values_.at(c.autoSwitch) != c.manualValue;
}

// Called only from the constructor and plugIn, never from open or close, which is why values
// survive between descriptors.
void SimulatedCamera::resetControls()
{
    values_.clear();
    for (const Control &c : controlTable())
        values_[c.id] = c.defaultValue;
}

namespace {
// The menu entries the camera has; the others are gaps (EINVAL).
const char *menuName(std::uint32_t id, std::uint32_t index)
{
    // Power line frequency has no gaps (0..2). Auto exposure lists only 1 and 3, so 0 and 2 give
    // nullptr even though they lie inside 0..3. Any other id, menu or not, gives nullptr.
    if (id == V4L2_CID_POWER_LINE_FREQUENCY) {
        static const char *names[] = {"Disabled", "50 Hz", "60 Hz"};
        return index < 3 ? names[index] : nullptr;
    }
    if (id == V4L2_CID_EXPOSURE_AUTO)
        return index == 1 ? "Manual Mode" : index == 3 ? "Aperture Priority Mode" : nullptr;
    return nullptr;
}
} // namespace

// Reached only from ioctl with mutex_ held and for a video descriptor. It answers as the kernel
// does: 0 on success, or -1 with errno set.
int SimulatedCamera::controlIoctl(unsigned long request, void *arg)
{
    switch (request) {
    case VIDIOC_QUERYCTRL: {
        auto *q = static_cast<v4l2_queryctrl *>(arg);
        // The NEXT_CTRL bit asks for the first control after id. Masking both flags off lets id
        // 0|NEXT_CTRL find brightness. After focus automatic nothing is larger, and the EINVAL
        // ends the walk.
        const bool next = q->id & V4L2_CTRL_FLAG_NEXT_CTRL;
        const std::uint32_t id = q->id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
        const Control *found = nullptr;
        for (const Control &c : controlTable())
            if (next ? c.id > id : c.id == id) {
                found = &c;
                break;
            }
        if (!found) {
            errno = EINVAL;
            return -1;
        }
        // Clearing first zeroes the reserved fields. It also means the strncpy, which writes at
        // most size-1 bytes, always leaves a terminating zero in the name.
        std::memset(q, 0, sizeof *q);
        q->id = found->id;
        q->type = found->type;
        std::strncpy(reinterpret_cast<char *>(q->name), found->name, sizeof q->name - 1);
        q->minimum = found->minimum;
        q->maximum = found->maximum;
        q->step = found->step;
        q->default_value = found->defaultValue;
        // Only the inactive flag is ever reported. It follows the switch's current value, so it
        // changes after a VIDIOC_S_CTRL of the switch.
        q->flags = inactive(*found) ? V4L2_CTRL_FLAG_INACTIVE : 0;
        return 0;
    }
    case VIDIOC_QUERYMENU: {
        auto *m = static_cast<v4l2_querymenu *>(arg);
        // The answer comes only from menuName, so a caller walking indexes 0..maximum gets EINVAL
        // on each gap and skips it.
        const char *name = menuName(m->id, m->index);
        if (!name) {
            errno = EINVAL;
            return -1;
        }
        std::strncpy(reinterpret_cast<char *>(m->name), name, sizeof m->name - 1);
        return 0;
    }
    case VIDIOC_G_CTRL: {
        auto *c = static_cast<v4l2_control *>(arg);
        if (!findControl(c->id)) {
            errno = EINVAL;
            return -1;
        }
        // Every table id already has an entry in values_, so operator[] does not insert one here.
        c->value = values_[c->id];
        return 0;
    }
    case VIDIOC_S_CTRL: {
        auto *c = static_cast<v4l2_control *>(arg);
        const Control *ctl = findControl(c->id);
        if (!ctl) {
            errno = EINVAL;
            return -1;
        }
        // A refusal armed by refuseNextSet is checked before the inactive, range and menu checks.
        // It fires even for a value that would otherwise be rejected, and it is used up by that
        // one call.
        if (auto it = refuse_.find(c->id); it != refuse_.end()) {
            errno = it->second;
            refuse_.erase(it);
            return -1;
        }
        if (inactive(*ctl)) {
            errno = EACCES;
            return -1;
        }
        if (c->value < ctl->minimum || c->value > ctl->maximum) {
            errno = ERANGE;
            return -1;
        }
        // A value can be in range yet still a gap. For example, auto exposure 2 is within 0..3 but
        // gives EINVAL.
        if (ctl->type == V4L2_CTRL_TYPE_MENU && !menuName(c->id, std::uint32_t(c->value))) {
            errno = EINVAL;
            return -1;
        }
        // Rounds to the nearest step counted from the minimum, with halves going up. White balance
        // temperature 4604 gives (1804+5)/10 = 180, so 4600; 4605 gives 181, so 4610. std::min
        // keeps the result at or below the maximum when a range is not a whole number of steps.
        // The stored value is written back into the caller's struct.
        const std::int32_t steps = (c->value - ctl->minimum + ctl->step / 2) / ctl->step;
        values_[c->id] = std::min(ctl->maximum, ctl->minimum + steps * ctl->step);
        c->value = values_[c->id];
        return 0;
    }
    default:
        errno = ENOTTY;
        return -1;
    }
}

// The flags are ignored and the path must match a node exactly. Descriptors count up from 100 and
// are never reused, so one opened before plugIn never collides with a new one.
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
    // metadataFds_ also serves as the set of live descriptors: ioctl rejects any fd missing from
    // it.
    metadataFds_[fd] = metadata;
    return fd;
}

// Only a close of streamFd_ stops streaming. buffers_ and queued_ are left in place.
// streamingCalls_ rises only inside poll, so the flag records a close that overlapped a poll on
// another thread.
int SimulatedCamera::close(int fd)
{
    std::lock_guard lock(mutex_);
    metadataFds_.erase(fd);
    --openCount_;
    // Only the descriptor that owns the buffers ends the stream (another may set controls).
    if (fd == streamFd_) {
        if (streamingCalls_ > 0)
            unmappedWhileStreaming_ = true;
        streaming_ = false;
        streamFd_ = -1;
    }
    return 0;
}

// A frame is due only while streaming, not stalled, with a buffer queued and its paced time
// reached. Both DQBUF and poll use this.
bool SimulatedCamera::frameDue() const
{
    return streaming_ && !stalled_ && !queued_.empty() && now_ms() >= nextFrameAt_ms_;
}

// For 640x480 each row is 1920 picture bytes plus 8 padding bytes, 1928 bytes in all. Frame 5, row
// 2 is filled with 7. The frame number is then copied over the first four bytes in the machine's
// byte order. A Motion-JPEG camera then overwrites the whole picture. A damaged frame keeps its
// data and only gains the error flag.
void SimulatedCamera::fillFrame(Buffer &b)
{
    // Undecodable frames also advance frameCount_, so sequence numbers skip them and
    // framesDelivered counts them.
    const std::uint32_t n = frameCount_++;
    const std::size_t bpl = std::size_t(width_) * 3 + kRowPadding;
    for (std::uint32_t y = 0; y < height_; ++y) {
        std::uint8_t *row = b.bytes.data() + bpl * y;
        std::memset(row, int((y + n) & 0xFF), std::size_t(width_) * 3);
        std::memset(row + std::size_t(width_) * 3, 0xEE, kRowPadding);
    }
    std::memcpy(b.bytes.data(), &n, sizeof n);
    b.bytesused = std::uint32_t(bpl * height_);
    if (format_ == Format::Mjpeg)
        fillMjpegCameraFrame(b, n);
    b.sequence = n;
    b.flags = 0;
    if (damage_ > 0) {
        --damage_;
        b.flags |= V4L2_BUF_FLAG_ERROR;
    }
}

// Paints the whole picture kMjpegColour, then writes the frame number most significant bit first.
// Each bit is a kStampCell-square cell along the top rows, white for 1 and black for 0.
void SimulatedCamera::fillMjpegCameraFrame(Buffer &b, std::uint32_t n)
{
    namespace vc = dshow::virtualcam;
    const std::size_t rowBytes = std::size_t(width_) * 3;
    std::vector<std::uint8_t> rgb(rowBytes * height_);
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        std::memcpy(&rgb[i], kMjpegColour, 3);
    for (int bit = 0; bit < vc::kStampBits; ++bit) {
        const std::uint8_t v = ((n >> (vc::kStampBits - 1 - bit)) & 1) ? 255 : 0;
        for (int y = 0; y < vc::kStampCell; ++y)
            std::memset(&rgb[rowBytes * y + std::size_t(bit) * vc::kStampCell * 3], v, vc::kStampCell * 3);
    }
    // Frame 0 is always cut when cutting is on. With everyNth 3, frames 0, 3, 6 and so on are cut.
    const bool cut = cutEvery_ > 0 && n % std::uint32_t(cutEvery_) == 0;

    // The encode's error text is not read. A cut keeps three fifths of the bytes, for example
    // 10000 becomes 6000, optionally followed by the JPEG end-of-image marker. bytesused is the
    // JPEG length clipped to the buffer, not sizeimage.
    if (streamFormat_ == V4L2_PIX_FMT_MJPEG) {
        std::vector<unsigned char> jpeg;
        std::string error;
        jpeg::encodeRgb(rgb.data(), rowBytes, int(width_), int(height_), 85, jpeg, error);
        if (cut) {
            jpeg.resize(jpeg.size() * 3 / 5);
            if (cut_ == Cut::EndMarkerKept) {
                jpeg.push_back(0xFF);
                jpeg.push_back(0xD9);
            }
        }
        std::memcpy(b.bytes.data(), jpeg.data(), std::min(jpeg.size(), b.bytes.size()));
        b.bytesused = std::uint32_t(std::min(jpeg.size(), b.bytes.size()));
        return;
    }
    // Converted by libv4l2: a cut-short frame comes out whole in size, grey below the cut.
    const std::size_t bpl = rowBytes + kRowPadding;
    for (std::uint32_t y = 0; y < height_; ++y) {
        std::uint8_t *row = b.bytes.data() + bpl * y;
        if (cut && y >= height_ * 3 / 5) {
            std::memset(row, 128, rowBytes);
            continue;
        }
        for (std::size_t x = 0; x < rowBytes; x += 3) {
            row[x] = rgb[rowBytes * y + x + 2];
            row[x + 1] = rgb[rowBytes * y + x + 1];
            row[x + 2] = rgb[rowBytes * y + x];
        }
    }
}

// mutex_ is held for the whole call. Once pulled out, and for any descriptor not opened since the
// last plugIn, every request fails with ENODEV.
int SimulatedCamera::ioctl(int fd, unsigned long request, void *arg)
{
    std::lock_guard lock(mutex_);
    if (pulledOut_ || metadataFds_.count(fd) == 0) {
        errno = ENODEV; // gone, or a descriptor from before the camera was plugged in again
        return -1;
    }
    const bool metadata = metadataFds_[fd];
    if (request == VIDIOC_QUERYCAP) {
        auto *cap = static_cast<v4l2_capability *>(arg);
        std::memset(cap, 0, sizeof *cap);
        std::strncpy(reinterpret_cast<char *>(cap->card), card_.c_str(), sizeof cap->card - 1);
        std::strcpy(reinterpret_cast<char *>(cap->driver), "uvcvideo");
        // device_caps describes this node alone. capabilities is the whole device, with
        // DEVICE_CAPS saying device_caps is filled.
        cap->device_caps = metadata ? (V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING)
                                    : (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING);
        cap->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING
                            | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    // A metadata descriptor answers only QUERYCAP; every other request gets EINVAL before the
    // video handling.
    if (metadata) {
        errno = EINVAL;
        return -1;
    }
    if (request == VIDIOC_QUERYCTRL || request == VIDIOC_QUERYMENU || request == VIDIOC_G_CTRL
        || request == VIDIOC_S_CTRL)
        return controlIoctl(request, arg);
    switch (request) {
    // Index 0 is the camera's own format with no flags. Indexes 1 and 2 are marked emulated, and
    // index 3 ends the list with EINVAL.
    case VIDIOC_ENUM_FMT: {
        // The camera's own YUYV or MJPEG, then what libv4l2 would add by conversion.
        const std::uint32_t formats[] = {format_ == Format::Mjpeg ? V4L2_PIX_FMT_MJPEG : V4L2_PIX_FMT_YUYV,
                                         V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_BGR24};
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
        const bool own = format_ == Format::Mjpeg && fs->pixel_format == V4L2_PIX_FMT_MJPEG;
        // Sizes are listed for BGR24, and for MJPEG only on a Motion-JPEG camera. YUYV and RGB24,
        // though listed by ENUM_FMT, get EINVAL here.
        if ((fs->pixel_format != V4L2_PIX_FMT_BGR24 && !own) || fs->index >= std::size(kSizes)) {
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
        // Two intervals for any format and size: 1/fps, then 1/15. S_PARM below accepts anything
        // and changes nothing, so pacing always follows fps_.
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
            // A size with no exact match keeps the previous size. Any pixel format other than
            // MJPEG on a Motion-JPEG camera becomes BGR24. G_FMT and S_FMT both report the current
            // state. sizeimage is the padded BGR24 size even for MJPEG, matching the buffers
            // REQBUFS makes; for 320x240 it is 968 * 240 = 232320.
            if (streaming_ || !buffers_.empty()) {
                errno = EBUSY;
                return -1;
            }
            for (const auto &s : kSizes)
                if (s.first == f->fmt.pix.width && s.second == f->fmt.pix.height) {
                    width_ = s.first;
                    height_ = s.second;
                }
            streamFormat_ = format_ == Format::Mjpeg && f->fmt.pix.pixelformat == V4L2_PIX_FMT_MJPEG
                                ? V4L2_PIX_FMT_MJPEG
                                : V4L2_PIX_FMT_BGR24;
        }
        f->fmt.pix.width = width_;
        f->fmt.pix.height = height_;
        f->fmt.pix.pixelformat = streamFormat_;
        const bool mjpeg = streamFormat_ == V4L2_PIX_FMT_MJPEG;
        f->fmt.pix.bytesperline = mjpeg ? 0 : width_ * 3 + kRowPadding;
        f->fmt.pix.sizeimage = (width_ * 3 + kRowPadding) * height_;
        return 0;
    }
    case VIDIOC_S_PARM:
        return 0;
    case VIDIOC_REQBUFS: {
        auto *req = static_cast<v4l2_requestbuffers *>(arg);
        // Freeing with count 0 is refused while any buffer is mapped, since the mapped pointers
        // point into buffers_. A non-zero count makes this descriptor the owner and allocates
        // zeroed buffers at the current size.
        if (mapped_ > 0 && req->count == 0) {
            errno = EBUSY;
            return -1;
        }
        streamFd_ = req->count > 0 ? fd : -1;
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
        // Each buffer gets its own offset, which mmap turns back into this index.
        b->m.offset = std::uint32_t(b->index * kOffsetStep);
        return 0;
    }
    case VIDIOC_QBUF: {
        auto *b = static_cast<v4l2_buffer *>(arg);
        if (b->index >= buffers_.size()) {
            errno = EINVAL;
            return -1;
        }
        // The index is appended as given, so queuing it twice puts it in the queue twice.
        // notifyChanged wakes a waiting poll because a frame may now be due.
        queued_.push_back(b->index);
        notifyChanged();
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto *b = static_cast<v4l2_buffer *>(arg);
        // Checked in this order: an armed failure (once), buffers returned while leaving, pacing,
        // then undecodable frames. DQBUF never waits; EAGAIN sends the caller back to poll.
        if (failDequeue_) {
            errno = failDequeue_;
            failDequeue_ = 0;
            return -1;
        }
        // Queued buffers return one per call, first in first out, without pacing. With
        // errorBuffers 2, the second call sets pulledOut_, so the next ioctl gets ENODEV.
        if (leaving_ > 0 && streaming_ && !queued_.empty()) {
            // Pulled out: uvcvideo hands back what was queued, then the node goes.
            const std::uint32_t index = queued_.front();
            queued_.pop_front();
            const bool last = --leaving_ == 0;
            if (last)
                pulledOut_ = true;
            if (leavingHow_ == Leaving::Mjpeg) {
                queued_.push_back(index); // libv4l2 queues it again and reports EIO
                errno = EIO;
                return -1;
            }
            b->index = index;
            b->bytesused = 0;
            b->flags = V4L2_BUF_FLAG_ERROR | V4L2_BUF_FLAG_DONE;
            return 0;
        }
        if (!frameDue()) {
            errno = EAGAIN;
            return -1;
        }
        const std::uint32_t index = queued_.front();
        queued_.pop_front();
        // The frame is lost but still counted and paced. The buffer goes to the back of the queue,
        // as libv4l2 would queue it again.
        if (undecodable_ > 0) {
            // libv4l2 could not convert it: the frame is lost, the buffer goes back.
            --undecodable_;
            ++frameCount_;
            nextFrameAt_ms_ += 1000 / fps_;
            queued_.push_back(index);
            errno = EIO;
            return -1;
        }
        Buffer &buf = buffers_[index];
        fillFrame(buf);
        // The due time advances from the previous due time, not from now, so a late reader gets
        // frames due back to back until it catches up. At 30 fps the period is 1000/30 = 33 ms.
        nextFrameAt_ms_ += 1000 / fps_;
        b->index = index;
        b->bytesused = buf.bytesused;
        b->flags = buf.flags;
        b->sequence = buf.sequence;
        return 0;
    }
    // The first frame is due one period after the start. STREAMOFF drops the queue but keeps the
    // buffers and their mappings.
    case VIDIOC_STREAMON:
        ++streamStarts_;
        streaming_ = true;
        nextFrameAt_ms_ = now_ms() + 1000 / fps_;
        notifyChanged();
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

// The fd, prot and flags are ignored. The pointer returned is the vector's own storage, so the
// caller reads exactly the bytes fillFrame writes. A length smaller than the buffer is accepted.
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

// Only the count is lowered; the address is not looked up.
int SimulatedCamera::munmap(void *, std::size_t)
{
    std::lock_guard lock(mutex_);
    if (streamingCalls_ > 0)
        unmappedWhileStreaming_ = true;
    --mapped_;
    return 0;
}

// fds[0] is taken to be the camera's descriptor. A pulled-out camera reports POLLERR|POLLHUP. An
// armed failure or pending leave reports POLLIN so the caller reaches DQBUF to meet it. Otherwise
// the call waits until the earlier of the deadline and the next frame time.
int SimulatedCamera::poll(struct pollfd *fds, nfds_t count, int timeout_ms)
{
    std::unique_lock lock(mutex_);
    ++streamingCalls_;
    // A timeout of 0 or less leaves the deadline already passed, so the camera is checked once and
    // 0 is returned.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int result = 0;
    for (nfds_t i = 0; i < count; ++i)
        fds[i].revents = 0;
    for (;;) {
        if (pulledOut_ || failDequeue_ || (leaving_ > 0 && streaming_)) {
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
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        ++waitingPolls_;
        // With only the camera's descriptor, the condition wait releases mutex_ and notifyChanged
        // ends it early; the loop then checks everything again.
        if (count == 1) {
            changed_.wait_until(lock, wake);
            --waitingPolls_;
            continue;
        }
        // The descriptors beside the camera's are real ones (the layer's wake event): wait on
        // them and on the camera's own changes together.
        std::vector<pollfd> real(fds + 1, fds + count);
        real.push_back(kick_.pollEntry());
        // Rounded up to whole milliseconds so that a wait just short of the due time does not
        // become a 0 ms poll that spins.
        const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(wake - now, std::chrono::steady_clock::duration(0)));
        // The lock is released during the real poll so test threads can change the camera. Their
        // notifyChanged signals kick_, which ends the wait.
        lock.unlock();
        ::poll(real.data(), real.size(), int(wait_ms.count()));
        lock.lock();
        --waitingPolls_;
        kick_.clear();
        // Only the other descriptors are copied back and counted; the kick_ entry is not reported.
        // If only kick_ fired, the loop checks the camera again.
        for (nfds_t i = 1; i < count; ++i) {
            fds[i].revents = real[i - 1].revents;
            result += fds[i].revents != 0;
        }
        if (result > 0) {
            ++wokenPolls_;
            break;
        }
    }
    --streamingCalls_;
    return result;
}

// Lets a test wait until a reader is really blocked before it changes the camera.
bool SimulatedCamera::waitingInPoll() const
{
    std::lock_guard lock(mutex_);
    return waitingPolls_ > 0;
}

int SimulatedCamera::pollsEndedByOtherDescriptors() const
{
    std::lock_guard lock(mutex_);
    return wokenPolls_;
}

// Both wake paths are needed: the condition variable for a poll on the camera alone, and kick_ for
// a poll that is also waiting on real descriptors.
void SimulatedCamera::notifyChanged()
{
    changed_.notify_all();
    kick_.signal();
}

// Immediate: ioctl gets ENODEV and poll reports POLLERR|POLLHUP. Streaming state and buffers are
// left as they were.
void SimulatedCamera::pullOut()
{
    std::lock_guard lock(mutex_);
    pulledOut_ = true;
    notifyChanged();
}

void SimulatedCamera::pullOutWhileStreaming(int errorBuffers, Leaving how)
{
    std::lock_guard lock(mutex_);
    // When not streaming, or when no error buffers are asked for, the node goes at once; otherwise
    // DQBUF counts leaving_ down.
    if (errorBuffers <= 0 || !streaming_) {
        pulledOut_ = true;
    } else {
        leaving_ = errorBuffers;
        leavingHow_ = how;
    }
    notifyChanged();
}

// Resets the device, not the test counters. frameCount_, streamStarts_, openCount_, mapped_ and
// nextFd_ keep running, as do armed damage, undecodable frames, cuts and dequeue failures.
// Clearing metadataFds_ makes every earlier descriptor answer ENODEV.
void SimulatedCamera::plugIn()
{
    std::lock_guard lock(mutex_);
    pulledOut_ = false;
    leaving_ = 0;
    stalled_ = false;
    metadataFds_.clear();
    streaming_ = false;
    streamFd_ = -1;
    queued_.clear();
    buffers_.clear(); // a new device: nothing requested yet
    width_ = 640;
    height_ = 480;
    streamFormat_ = V4L2_PIX_FMT_BGR24;
    resetControls();
    refuse_.clear();
    notifyChanged();
}

void SimulatedCamera::stall()
{
    std::lock_guard lock(mutex_);
    stalled_ = true;
}

void SimulatedCamera::resume()
{
    std::lock_guard lock(mutex_);
    stalled_ = false;
    nextFrameAt_ms_ = now_ms() + 1000 / fps_; // no burst of the frames missed
    notifyChanged();
}

int SimulatedCamera::streamStarts() const
{
    std::lock_guard lock(mutex_);
    return streamStarts_;
}

// Replaces any count still pending rather than adding to it.
void SimulatedCamera::sendUndecodableFrames(int count)
{
    std::lock_guard lock(mutex_);
    undecodable_ = count;
}

// One pending refusal per control; a second call replaces the first errno.
void SimulatedCamera::refuseNextSet(std::uint32_t id, int err)
{
    std::lock_guard lock(mutex_);
    refuse_[id] = err;
}

std::int32_t SimulatedCamera::controlValue(std::uint32_t id) const
{
    std::lock_guard lock(mutex_);
    auto it = values_.find(id);
    // An unknown id reads as 0, the same as a control set to 0.
    return it == values_.end() ? 0 : it->second;
}

int SimulatedCamera::framesDelivered() const
{
    std::lock_guard lock(mutex_);
    return int(frameCount_);
}

// Replaces any pending count; each damaged frame is consumed by fillFrame.
void SimulatedCamera::damageNextFrames(int count)
{
    std::lock_guard lock(mutex_);
    damage_ = count;
}

// Only a Motion-JPEG camera reads these, because fillFrame calls fillMjpegCameraFrame only for
// that format.
void SimulatedCamera::cutShortFrames(int everyNth, Cut how)
{
    std::lock_guard lock(mutex_);
    cutEvery_ = everyNth;
    cut_ = how;
}

void SimulatedCamera::failNextDequeue(int err)
{
    std::lock_guard lock(mutex_);
    failDequeue_ = err;
    // Wakes a waiting poll, which then reports POLLIN so the caller reaches DQBUF and gets err. An
    // err of 0 disarms it.
    notifyChanged();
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
    // The camera's entries exist from the start; removeCamera and addCamera then toggle them.
    addCamera();
}

void FakeSysfs::removeCamera()
{
    // Only the class entries are removed; the USB device folders stay for addCamera to reuse.
    for (const char *name : {"video0", "video1"})
        QDir(dir_.path() + QStringLiteral("/class/video4linux/") + QLatin1String(name)).removeRecursively();
}

void FakeSysfs::addCamera()
{
    // Builds a USB device folder holding idVendor and idProduct, with an interface folder inside
    // it. Each class entry's device link points at the interface, so a reader finds the ids one
    // level up. A file that cannot be opened is silently left unwritten.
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

SimulatedEnvironment::SimulatedEnvironment(std::uint32_t fps, SimulatedCamera::Format format)
    : camera_(std::make_shared<SimulatedCamera>("USB Camera", fps, format)), oldVirtual_(qgetenv("VENULUX_VIRTUAL_CAMERA"))
{
    // The old value is saved in the initializer before this overwrite, and sysfs_ is declared
    // first, so its folder exists when root() is read.
    qputenv("VENULUX_VIRTUAL_CAMERA", "0");
    dshow::setV4l2Environment(camera_, sysfs_.root());
}

void SimulatedEnvironment::pullOut(int errorBuffers, SimulatedCamera::Leaving how)
{
    // The sysfs entries go before the node, so a scan running after this sees neither.
    sysfs_.removeCamera();
    camera_->pullOutWhileStreaming(errorBuffers, how);
}

void SimulatedEnvironment::plugIn()
{
    // The node answers again before its sysfs entries reappear, so a scan that finds the entries
    // can open it.
    camera_->plugIn();
    sysfs_.addCamera();
}

SimulatedEnvironment::~SimulatedEnvironment()
{
    // Detaches the camera first, then restores the saved environment value.
    dshow::setV4l2Environment(nullptr, QString());
    qputenv("VENULUX_VIRTUAL_CAMERA", oldVirtual_);
}

} // namespace testsupport
