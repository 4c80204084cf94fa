// SPDX-License-Identifier: GPL-2.0-or-later
// A simulated V4L2 camera behind the layer's V4L2 calls, as uvcvideo and libv4l2 behave: formats, paced
// frames, damaged and undecodable frames, pull-out and re-plug, controls.
#pragma once

#include "platform/dshow/V4l2Io.h"
#include "platform/dshow/WakeEvent.h"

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
//
// A Motion-JPEG camera (Format::Mjpeg) sends its own MJPEG beside the BGR24 libv4l2 converts
// it to. Its picture is kMjpegColour with the virtual capture machine's frame stamp (the frame
// number) along the top edge, readable with dshow::virtualcam::readFrameStamp. A frame cut short
// is, in MJPEG, the first three fifths of its bytes; converted to BGR24, as libv4l2 does it
// without a word, the same picture with its lower two fifths a uniform grey (128).
//
// Controls, as a UVC camera lists them: brightness -64..64, contrast 0..64 (default 32),
// saturation 0..128 (64), gain 0..100, sharpness 0..7 (3), power line frequency (menu 0..2,
// default 1), white balance automatic (on) with its temperature 2800..6500 step 10 (4600),
// exposure auto (menu 1 manual / 3 aperture priority, default 3) with its absolute time 3..2047
// (250), focus automatic (on) with its absolute position 0..250 step 5 (0). A control whose
// automatic switch is on is flagged inactive and refuses a value with EACCES; a value outside
// the range gives ERANGE; others are rounded to the step. Values stay across close and open and
// go back to the defaults when the camera is plugged in again.
class SimulatedCamera final : public dshow::V4l2Io
{
public:
    static constexpr int kRowPadding = 8;

    // How the queued buffers come back when the camera is pulled out.
    enum class Leaving {
        Raw,  // flagged V4L2_BUF_FLAG_ERROR with 0 bytes, as uvcvideo returns them
        Mjpeg // as EIO from VIDIOC_DQBUF: libv4l2 cannot convert the empty buffers
    };

    enum class Format { Yuyv, Mjpeg }; // what the camera itself sends
    // How a cut-short MJPEG frame ends.
    enum class Cut {
        NoEnd,        // where the cut fell, without an end-of-image marker
        EndMarkerKept // an end-of-image marker right after the cut: the decoder warns
    };
    static constexpr std::uint8_t kMjpegColour[3] = {200, 60, 40}; // red, green, blue

    explicit SimulatedCamera(std::string card = "USB Camera", std::uint32_t fps = 30, Format format = Format::Yuyv);

    int open(const char *path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void *arg) override;
    void *mmap(void *start, std::size_t length, int prot, int flags, int fd, std::int64_t offset) override;
    int munmap(void *start, std::size_t length) override;
    int poll(struct pollfd *fds, nfds_t count, int timeout_ms) override;

    // Test controls, any thread.
    void pullOut();
    // Pulled out while streaming: errorBuffers buffers come back as uvcvideo returns them,
    // and only then does the node go.
    void pullOutWhileStreaming(int errorBuffers, Leaving how);
    // Plugged in again: the node answers, the controls are back at their defaults. Descriptors
    // opened before stay dead (ENODEV).
    void plugIn();
    void damageNextFrames(int count);  // delivered with V4L2_BUF_FLAG_ERROR
    // A Motion-JPEG camera cuts short every n-th frame (frame numbers 0, n, 2n, ...) from now on;
    // 0 stops it.
    void cutShortFrames(int everyNth, Cut how = Cut::NoEnd);
    void failNextDequeue(int err);     // DQBUF fails once with err
    // The next count frames cannot be converted: DQBUF gives EIO and libv4l2 has queued the
    // buffer again itself.
    void sendUndecodableFrames(int count);
    // Frames stop while the node stays and answers, as a camera whose stream hangs; resume
    // sends them again into the running stream.
    void stall();
    void resume();
    // VIDIOC_STREAMON calls so far: each start of a stream.
    int streamStarts() const;
    // The next VIDIOC_S_CTRL of id fails once with err.
    void refuseNextSet(std::uint32_t id, int err);
    // A control's value as the camera holds it.
    std::int32_t controlValue(std::uint32_t id) const;
    int framesDelivered() const;

    int openDescriptors() const;
    int mappedBuffers() const;
    // munmap or close while a streaming call (poll, DQBUF, QBUF) was in progress.
    bool unmappedWhileStreaming() const;
    // A poll call is waiting (nothing to report yet).
    bool waitingInPoll() const;
    // Poll calls that returned because a descriptor passed beside the camera's was ready.
    int pollsEndedByOtherDescriptors() const;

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

    struct Control
    {
        std::uint32_t id;
        const char *name;
        std::uint32_t type;
        std::int32_t minimum, maximum, step, defaultValue;
        std::uint32_t autoSwitch; // the control that makes this one inactive, or 0
        std::int32_t manualValue; // the switch's value that lets this one act
    };
    static const std::vector<Control> &controlTable();
    const Control *findControl(std::uint32_t id) const;
    bool inactive(const Control &c) const;
    int controlIoctl(unsigned long request, void *arg);
    void resetControls();

    bool frameDue() const;
    // Under mutex_: wakes a poll waiting on the condition or on the descriptors beside the camera.
    void notifyChanged();
    void fillFrame(Buffer &b);
    void fillMjpegCameraFrame(Buffer &b, std::uint32_t n);

    const std::string card_;
    const std::uint32_t fps_;
    const Format format_;

    mutable std::mutex mutex_; // guards everything below
    std::condition_variable changed_;
    bool pulledOut_ = false;
    int openCount_ = 0;
    int nextFd_ = 100;
    std::map<int, bool> metadataFds_; // open descriptors: true for the metadata node
    std::uint32_t width_ = 640;
    std::uint32_t height_ = 480;
    std::uint32_t streamFormat_ = 0; // the pixel format set: the camera's MJPEG or BGR24
    int cutEvery_ = 0;
    Cut cut_ = Cut::NoEnd;
    std::vector<Buffer> buffers_;
    int mapped_ = 0;
    std::deque<std::uint32_t> queued_;
    bool streaming_ = false;
    int streamFd_ = -1; // the descriptor that owns the buffers
    std::uint32_t frameCount_ = 0;
    std::int64_t nextFrameAt_ms_ = 0;
    int damage_ = 0;
    int failDequeue_ = 0;
    int undecodable_ = 0;
    bool stalled_ = false;
    int streamStarts_ = 0;
    int leaving_ = 0; // error buffers still to come before the node goes
    Leaving leavingHow_ = Leaving::Raw;
    std::map<std::uint32_t, std::int32_t> values_;
    std::map<std::uint32_t, int> refuse_;
    int streamingCalls_ = 0;
    bool unmappedWhileStreaming_ = false;
    int waitingPolls_ = 0;
    int wokenPolls_ = 0;
    dshow::WakeEvent kick_; // signalled with changed_, for a poll that waits on real descriptors
};

// A sysfs folder with video0 (the simulated camera, USB 055f:c211 on bus path 1-2, no serial)
// and video1 (a metadata node of the same camera, not a capture device).
class FakeSysfs
{
public:
    FakeSysfs();
    QString root() const { return dir_.path(); }
    // The camera's class entries go and come back, as when it is pulled out and put back.
    void removeCamera();
    void addCamera();

private:
    QTemporaryDir dir_;
};

// Installs a simulated camera and a fake sysfs for the life of the object, with the virtual
// capture machine switched off so only the simulated camera is listed.
class SimulatedEnvironment
{
public:
    explicit SimulatedEnvironment(std::uint32_t fps = 30,
                                  SimulatedCamera::Format format = SimulatedCamera::Format::Yuyv);
    ~SimulatedEnvironment();
    SimulatedCamera &camera() { return *camera_; }
    FakeSysfs &sysfs() { return sysfs_; }

    // The node and its sysfs entries go (after errorBuffers returned buffers when streaming)
    // and come back.
    void pullOut(int errorBuffers = 0, SimulatedCamera::Leaving how = SimulatedCamera::Leaving::Raw);
    void plugIn();

private:
    FakeSysfs sysfs_;
    std::shared_ptr<SimulatedCamera> camera_;
    QByteArray oldVirtual_;
};

} // namespace testsupport
