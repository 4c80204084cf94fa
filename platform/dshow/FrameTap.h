// SPDX-License-Identifier: GPL-2.0-or-later
// A listener on a capture filter's streaming thread that sees every frame, as sent and as drawn.
#pragma once

#include "platform/dshow/Types.h"

#include <cstddef>
#include <cstdint>

namespace dshow {

// One frame on its way downstream; every pointer is borrowed for the call only.
struct TappedFrame
{
    const BYTE *dib = nullptr;       // bottom-up 24-bit DIB, rows padded to 4 bytes
    std::size_t dibLength = 0;
    LONG width = 0;
    LONG height = 0;
    const BYTE *jpeg = nullptr;      // the frame as the camera sent it, when Motion-JPEG; else null
    std::size_t jpegLength = 0;
    std::int64_t capture_us = 0;     // capture time, microseconds on the monotonic clock
    REFERENCE_TIME interval = 0;     // the stream's frame period, 100-ns units
};

// Set on a capture filter (CaptureSource::setFrameTap) to record its stream.
class FrameTap
{
public:
    // Streaming thread, for every usable frame. Must return quickly (copy and queue): the next
    // frame waits meanwhile. Never touches a widget.
    virtual void frameArrived(const TappedFrame &frame) = 0;

protected:
    ~FrameTap() = default;
};

} // namespace dshow
