// SPDX-License-Identifier: GPL-2.0-or-later
// Video and audio mode records, their equality rules and the DV resolution table.
#include "capture/VCapFormats.h"

#include <cstring>

const std::array<TDVResolutionInfo, 4> DVResolutions = {{
    {dvrFull, 1000, 720, 576, 24},
    {dvrHalf, 1001, 360, 288, 24},
    {dvrQuater, 1002, 180, 144, 24},
    {dvrDC, 1003, 88, 72, 24},
}};

long DVDisplayValue(TDVResolution resolution)
{
    for (const auto &row : DVResolutions)
        if (row.Resolution == resolution)
            return row.DisplayValue;
    return 0;
}

bool SameVideoFormat(const TVideoFormatInfo &a, const TVideoFormatInfo &b)
{
    return a.SubType == b.SubType && a.Height == b.Height && a.Width == b.Width
           && a.BitCount == b.BitCount;
}

bool SameAudioFormat(const TAudioFormatInfo &a, const TAudioFormatInfo &b)
{
    if (!(a.SubType == b.SubType))
        return false;
    if (a.SubType == MEDIASUBTYPE_PCM)
        return a.SamplesPerSec == b.SamplesPerSec && a.BitsPerSample == b.BitsPerSample
               && a.Channels == b.Channels;
    return a.AvgBytesPerSec == b.AvgBytesPerSec && a.SamplesPerSec == b.SamplesPerSec
           && a.Channels == b.Channels;
}

namespace vcap {

TVideoFormatInfo zeroVideoFormat()
{
    TVideoFormatInfo info;
    std::memset(&info, 0, sizeof info);
    return info;
}

TAudioFormatInfo zeroAudioFormat()
{
    TAudioFormatInfo info;
    std::memset(&info, 0, sizeof info);
    return info;
}

void fillVideoFormat(TVideoFormatInfo &info, const AM_MEDIA_TYPE &mt)
{
    info.MajorType = mt.majortype;
    info.SubType = mt.subtype;
    if (const BITMAPINFOHEADER *bih = dshow::bitmapHeaderOf(mt)) {
        info.Width = bih->biWidth < 0 ? -bih->biWidth : bih->biWidth;
        info.Height = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
        info.BitCount = bih->biBitCount;
    }
}

void fillAudioFormat(TAudioFormatInfo &info, const AM_MEDIA_TYPE &mt)
{
    if (!(mt.formattype == FORMAT_WaveFormatEx) || mt.pbFormat == nullptr
        || mt.cbFormat < sizeof(WAVEFORMATEX))
        return;
    const auto *wf = reinterpret_cast<const WAVEFORMATEX *>(mt.pbFormat);
    info.MajorType = mt.majortype;
    info.SubType = mt.subtype;
    info.SamplesPerSec = wf->nSamplesPerSec;
    info.BitsPerSample = wf->wBitsPerSample;
    info.Channels = wf->nChannels;
    info.AvgBytesPerSec = wf->nAvgBytesPerSec;
}

bool grabberSubtype(TPixelFormat format, GUID &subtype)
{
    switch (format) {
    case pfDevice: return false;
    case pf1bit: subtype = MEDIASUBTYPE_RGB1; break;
    case pf4bit: subtype = MEDIASUBTYPE_RGB4; break;
    case pf8bit: subtype = MEDIASUBTYPE_RGB8; break;
    case pf15bit: subtype = MEDIASUBTYPE_RGB555; break;
    case pf16bit: subtype = MEDIASUBTYPE_RGB565; break;
    case pf24bit: subtype = MEDIASUBTYPE_RGB24; break;
    case pf32bit: subtype = MEDIASUBTYPE_RGB32; break;
    case pfCustom: subtype = MEDIASUBTYPE_RGB24; break;
    }
    return true;
}

} // namespace vcap
