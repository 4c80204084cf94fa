// SPDX-License-Identifier: GPL-2.0-or-later
// Video mode records and their equality rule; the grabber's subtype of a pixel format.
#include "capture/VCapFormats.h"

#include <cstring>

bool SameVideoFormat(const TVideoFormatInfo &a, const TVideoFormatInfo &b)
{
    // Modes that differ only in frame rate or major type compare equal.
    return a.SubType == b.SubType && a.Height == b.Height && a.Width == b.Width
           && a.BitCount == b.BitCount;
}

namespace vcap {

TVideoFormatInfo zeroVideoFormat()
{
    TVideoFormatInfo info;
    // Zeroes every GUID, size and rate, so fields a later fill leaves alone read as zero.
    std::memset(&info, 0, sizeof info);
    return info;
}

void fillVideoFormat(TVideoFormatInfo &info, const AM_MEDIA_TYPE &mt)
{
    info.MajorType = mt.majortype;
    info.SubType = mt.subtype;
    // Without a bitmap header, the size and depth keep their earlier values.
    if (const BITMAPINFOHEADER *bih = dshow::bitmapHeaderOf(mt)) {
        // Negative sizes mark top-down frames; storing absolute values makes both orientations of
        // one mode compare equal.
        info.Width = bih->biWidth < 0 ? -bih->biWidth : bih->biWidth;
        info.Height = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
        info.BitCount = bih->biBitCount;
    }
}

bool grabberSubtype(TPixelFormat format, GUID &subtype)
{
    switch (format) {
    // Leaves subtype untouched, so the caller must not read it after false.
    case pfDevice: return false;
    case pf1bit: subtype = MEDIASUBTYPE_RGB1; break;
    case pf4bit: subtype = MEDIASUBTYPE_RGB4; break;
    case pf8bit: subtype = MEDIASUBTYPE_RGB8; break;
    case pf15bit: subtype = MEDIASUBTYPE_RGB555; break;
    case pf16bit: subtype = MEDIASUBTYPE_RGB565; break;
    case pf24bit: subtype = MEDIASUBTYPE_RGB24; break;
    case pf32bit: subtype = MEDIASUBTYPE_RGB32; break;
    // pfCustom asks the grabber for the same RGB24 subtype as pf24bit.
    case pfCustom: subtype = MEDIASUBTYPE_RGB24; break;
    }
    return true;
}

} // namespace vcap
