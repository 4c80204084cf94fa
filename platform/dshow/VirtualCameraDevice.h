// SPDX-License-Identifier: GPL-2.0-or-later
// The virtual capture machine as a capture device: capillary loops with flowing cells and a frame stamp.
#pragma once

#include "platform/dshow/CaptureDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace dshow {

class VirtualCameraDevice final : public CaptureDevice
{
public:
    VirtualCameraDevice();

    std::vector<CaptureMode> modes() const override;
    int defaultMode() const override { return 0; }
    HRESULT start(const CaptureMode &mode, REFERENCE_TIME interval) override;
    Next nextFrame(std::vector<BYTE> &frame, HRESULT &error) override;
    void wake() override;
    void stop() override {}
    std::uint64_t damagedFrames() const override { return damaged_; }

    // Brightness (-64..64, default 0) and contrast (0..64, default 32), so that the settings
    // window has something to move on a station without a camera; the frame stamp stays as is.
    HRESULT controls(std::vector<CameraControl> &list) override;
    HRESULT getControl(std::uint32_t id, std::int32_t &value) override;
    HRESULT setControl(std::uint32_t id, std::int32_t value) override;

    // Draws frame number n of the current scene (bottom-up 24-bit DIB); also for benchmarks.
    void drawFrame(std::uint32_t n, std::vector<BYTE> &frame) const;
    // The same at seconds after the stream's start: the cells have moved flowSpeed() pixels
    // per second along the loops' centre lines, up the arterial limb and down the venous one.
    void drawFrameAt(std::uint32_t n, double seconds, std::vector<BYTE> &frame) const;
    SentFrame sentFrame() const override { return {nullptr, 0, sent_us_}; }

    // The drawn flow's speed in pixels per second of the picture: VENULUX_VIRTUAL_FLOW_PX_S
    // (0 to 2000), else 120.
    static double flowSpeed();

private:
    struct Point
    {
        std::int16_t x;
        std::int16_t y;
    };
    struct Loop
    {
        std::vector<Point> path; // centre line, about one pixel apart, upright coordinates
        std::vector<double> arc; // distance along the centre line of each path point, pixels
        std::vector<double> cells; // where the cells sit at the start, distance along the line
    };

    void buildScene(LONG width, LONG height);
    // Sends frame n through Motion-JPEG, cut short when its turn comes; false when it came out
    // damaged (dropped, counted). Streaming thread.
    bool passAsMjpeg(std::uint32_t n, int cutEvery, std::vector<BYTE> &frame);
    void putDisk(std::vector<BYTE> &frame, int cx, int cy, int radius, BYTE b, BYTE g, BYTE r) const;

    // Scene of the running mode: built by start, read by the streaming thread.
    LONG width_ = 0;
    LONG height_ = 0;
    std::size_t stride_ = 0;
    std::vector<BYTE> background_; // bottom-up DIB, drawn once per start
    std::vector<Loop> loops_;
    int cellRadius_ = 2;

    std::mutex mutex_; // guards woken_ and the pacing below
    std::condition_variable wakeUp_;
    bool woken_ = false;
    std::chrono::steady_clock::time_point nextDue_;
    std::chrono::nanoseconds interval_{33333300};
    std::uint32_t count_ = 0;
    std::chrono::steady_clock::time_point started_;
    double flow_px_s_ = 120;
    std::int64_t sent_us_ = 0; // streaming thread: the time the last frame was due

    std::vector<BYTE> rgb_;         // streaming thread: the frame top-down for the encoder
    bool droppingLogged_ = false;   // a damaged frame of this stream is logged (reset by start)
    std::atomic<std::uint64_t> damaged_{0};

    std::atomic<std::int32_t> brightness_{0};
    std::atomic<std::int32_t> contrast_{32};
};

} // namespace dshow
