// SPDX-License-Identifier: GPL-2.0-or-later
// Video and audio capture modes as plain records, the DV resolution table and the pixel formats.
#pragma once

#include "platform/dshow/DShow.h"

#include <array>
#include <cstdint>

// Pixel format of grabbed frames; it chooses the media subtype asked of the frame grabber.
enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// "dvrQuater" is spelled so on purpose: it is the established name.
enum TDVResolution { dvrDontWorry, dvrFull, dvrHalf, dvrQuater, dvrDC };

struct TDVResolutionInfo
{
    TDVResolution Resolution;
    long DisplayValue;   // the DV decoder's IPDisplay value
    std::int32_t Width;
    std::int32_t Height;
    std::uint32_t BitCount;
};

// DV modes by mode index 0..3.
extern const std::array<TDVResolutionInfo, 4> DVResolutions;

// The decoder's display value of a resolution; 0 for dvrDontWorry (leave the decoder alone).
long DVDisplayValue(TDVResolution resolution);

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

struct TAudioFormatInfo
{
    GUID MajorType;
    GUID SubType;
    std::uint32_t SamplesPerSec;
    std::uint32_t BitsPerSample;
    std::uint32_t Channels;
    std::uint32_t AvgBytesPerSec;
};

// Subtype, size and depth only; the major type and frame rates do not count.
bool SameVideoFormat(const TVideoFormatInfo &a, const TVideoFormatInfo &b);
// Subtype, then for PCM rate, bits and channels, for anything else byte rate, rate and channels.
bool SameAudioFormat(const TAudioFormatInfo &a, const TAudioFormatInfo &b);

namespace vcap {

// Zero-filled records; every fill starts from one of these.
TVideoFormatInfo zeroVideoFormat();
TAudioFormatInfo zeroAudioFormat();

// Major type, subtype, size and depth of a media type (no frame rates).
void fillVideoFormat(TVideoFormatInfo &info, const AM_MEDIA_TYPE &mt);
// The audio fields, only for FORMAT_WaveFormatEx; other format types leave the record as it is.
void fillAudioFormat(TAudioFormatInfo &info, const AM_MEDIA_TYPE &mt);

// The grabber's media subtype for a pixel format; false for pfDevice (accept anything).
bool grabberSubtype(TPixelFormat format, GUID &subtype);

} // namespace vcap
