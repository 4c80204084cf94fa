// SPDX-License-Identifier: GPL-2.0-or-later
// What a capture filter needs of a camera: its RGB24 modes and a way to stream frames.
#pragma once

#include "platform/dshow/CameraControls.h"
#include "platform/dshow/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dshow {

// One picture size with the frame intervals it allows (100-ns units).
struct CaptureMode
{
    LONG width = 0;
    LONG height = 0;
    REFERENCE_TIME defaultInterval = 0; // the fastest rate
    REFERENCE_TIME minInterval = 0;
    REFERENCE_TIME maxInterval = 0;
};

// A camera delivering 24-bit frames as bottom-up DIBs (rows padded to 4 bytes).
// start/stop run on the GUI thread; nextFrame and wake on the streaming thread, between them.
class CaptureDevice
{
public:
    enum class Next { Frame, Timeout, Lost, Failed };

    virtual ~CaptureDevice() = default;

    virtual std::vector<CaptureMode> modes() const = 0;
    // Index into modes() that the device starts in.
    virtual int defaultMode() const { return 0; }

    // Opens the device and starts streaming in mode at about interval.
    // HRESULT_DEVICE_NOT_CONNECTED when it has gone; other failures E_FAIL or VFW_E_*.
    virtual HRESULT start(const CaptureMode &mode, REFERENCE_TIME interval) = 0;
    // Waits for the next frame and writes it into frame (resized to the frame's bytes).
    // Timeout: nothing yet (or woken); Lost: the device was pulled out; Failed: error set.
    virtual Next nextFrame(std::vector<BYTE> &frame, HRESULT &error) = 0;
    // From another thread: makes a waiting nextFrame return soon.
    virtual void wake() = 0;
    // After the streaming thread has ended: stops streaming, frees buffers, closes.
    virtual void stop() = 0;
    // Frames dropped as damaged (flagged by the driver, cut short, undecodable) since the device
    // was made. Any thread.
    virtual std::uint64_t damagedFrames() const { return 0; }

    // The frame nextFrame last gave, as the camera sent it: its Motion-JPEG bytes (null when it
    // sends another format) and its capture time in microseconds on the monotonic clock (0 when
    // the device keeps none). Streaming thread; valid until the next nextFrame or stop.
    struct SentFrame
    {
        const BYTE *jpeg = nullptr;
        std::size_t jpegLength = 0;
        std::int64_t capture_us = 0;
    };
    virtual SentFrame sentFrame() const { return {}; }

    // The camera's settings (GUI thread, streaming or not). A device without any lists none and
    // refuses every id with E_INVALIDARG; the failures are those of IVideoControls.
    virtual HRESULT controls(std::vector<CameraControl> &list)
    {
        list.clear();
        return S_OK;
    }
    virtual HRESULT getControl(std::uint32_t, std::int32_t &) { return E_INVALIDARG; }
    virtual HRESULT setControl(std::uint32_t, std::int32_t) { return E_INVALIDARG; }
};

} // namespace dshow
