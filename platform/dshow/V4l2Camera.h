// SPDX-License-Identifier: GPL-2.0-or-later
// A V4L2 camera as a capture device: modes from its formats, mmap streaming, frames as RGB24.
#pragma once

#include "platform/dshow/CaptureDevice.h"
#include "platform/dshow/V4l2Io.h"
#include "platform/dshow/WakeEvent.h"

#include <linux/videodev2.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace dshow {

class V4l2Camera final : public CaptureDevice
{
public:
    // Opens node, reads what it can capture and closes it again. Null, with hr set, when the node
    // is gone (HRESULT_DEVICE_NOT_CONNECTED) or offers no 24-bit RGB mode (VFW_E_NO_ACCEPTABLE_TYPES).
    // Sizes the camera sends as Motion-JPEG are taken as it sends them and decoded here, so that
    // a damaged frame is seen and dropped; other sizes come converted by libv4l2 (YUYV cameras).
    static std::unique_ptr<V4l2Camera> probe(std::shared_ptr<V4l2Io> io, const std::string &node, HRESULT &hr);
    ~V4l2Camera() override;

    std::vector<CaptureMode> modes() const override { return modes_; }
    int defaultMode() const override { return defaultMode_; }
    HRESULT start(const CaptureMode &mode, REFERENCE_TIME interval) override;
    Next nextFrame(std::vector<BYTE> &frame, HRESULT &error) override;
    void wake() override;
    void stop() override;
    std::uint64_t damagedFrames() const override { return damaged_; }
    SentFrame sentFrame() const override { return sent_; }

    HRESULT controls(std::vector<CameraControl> &list) override;
    HRESULT getControl(std::uint32_t id, std::int32_t &value) override;
    HRESULT setControl(std::uint32_t id, std::int32_t value) override;

private:
    struct Buffer
    {
        void *start = nullptr;
        std::size_t length = 0;
    };

    V4l2Camera(std::shared_ptr<V4l2Io> io, std::string node);
    int xioctl(unsigned long request, void *arg);
    void readModes();
    // Adds the sizes and rates offered in pixelFormat that no earlier format offered.
    void addModes(std::uint32_t pixelFormat);
    // A frame that arrived: true with frame filled when it is whole, else false with why set.
    bool takeFrame(const v4l2_buffer &b, std::vector<BYTE> &frame, std::string &why);
    void release();
    // VIDIOC_QUERYCAP still answers: the node is there. A gone node ends the stream.
    bool present();
    // After a frame that could not be used: Lost when the node has gone, otherwise a dropped
    // frame, or Failed (error set) when nothing usable came for kStall_ms.
    // The frame is counted as damaged; why is logged for the first of a run.
    Next dropped(HRESULT &error, bool waitAPeriod, const std::string &why);
    // Waits about one frame period, or less when woken.
    void pause();
    // The settings go through a descriptor of their own, so that the GUI thread never shares
    // the streaming thread's. -1, errno set, when the node cannot be opened.
    int controlFd();
    int controlIoctl(unsigned long request, void *arg);

    std::shared_ptr<V4l2Io> io_;
    const std::string node_;
    std::vector<CaptureMode> modes_;
    std::vector<std::uint32_t> modeFormats_; // the V4L2 pixel format of each mode
    int defaultMode_ = 0;

    // Streaming state: set up by start, read by the streaming thread, freed by stop after the join.
    int fd_ = -1;
    std::vector<Buffer> buffers_;
    LONG width_ = 0;
    LONG height_ = 0;
    DWORD bytesPerLine_ = 0;
    std::uint32_t pixelFormat_ = 0;
    int pollTimeout_ms_ = 100;
    bool lost_ = false;
    HRESULT deferred_ = S_OK; // a failure to report at the next frame
    bool streaming_ = false;
    int period_ms_ = 33;
    std::chrono::steady_clock::time_point lastGood_; // last usable frame, or the start
    // The last usable frame as sent (streaming thread): the buffer goes back to the driver at
    // once, so a Motion-JPEG frame is copied for whoever records the stream.
    std::vector<BYTE> sentJpeg_;
    SentFrame sent_;
    std::chrono::steady_clock::time_point lastCheck_; // last presence check while idle
    bool droppingLogged_ = false; // a damaged frame of this stream is logged
    std::uint64_t damagedInStream_ = 0;

    std::atomic<std::uint64_t> damaged_{0};

    int controlFd_ = -1; // GUI thread only

    // Polled beside fd_ and slept on by pause(): wake() ends either wait at once. The poll
    // timeout stays as the backstop.
    WakeEvent wake_;
};

} // namespace dshow
