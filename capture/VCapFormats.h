// SPDX-License-Identifier: GPL-2.0-or-later
// Video capture modes as plain records and the pixel formats of grabbed frames.
#pragma once

#include "platform/dshow/DShow.h"

#include <cstdint>

// Pixel format of grabbed frames; it chooses the media subtype asked of the frame grabber.
enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

struct TVideoFormatInfo
{
    GUID MajorType;
    GUID SubType;
    std::int32_t Width;
    std::int32_t Height;
    std::uint32_t BitCount;
    double FrameRate;      // frames per second, 0 when unknown
    double MinFrameRate;
    double MaxFrameRate;
};

// Subtype, size and depth only; the major type and frame rates do not count.
bool SameVideoFormat(const TVideoFormatInfo &a, const TVideoFormatInfo &b);

namespace vcap {

// A zero-filled record; every fill starts from one.
TVideoFormatInfo zeroVideoFormat();

// Major type, subtype, size and depth of a media type (no frame rates).
void fillVideoFormat(TVideoFormatInfo &info, const AM_MEDIA_TYPE &mt);

// The grabber's media subtype for a pixel format; false for pfDevice (accept anything).
bool grabberSubtype(TPixelFormat format, GUID &subtype);

} // namespace vcap
