// SPDX-License-Identifier: GPL-2.0-or-later
// TVideoCapture: reading, setting and selecting the video modes of the capture source.
#include "capture/VCap.h"

namespace {

// Deletes a media type the layer handed out, whatever happens after.
struct MediaTypeGuard
{
    AM_MEDIA_TYPE *mt = nullptr;
    // Frees the media type on every return path of the function that holds the guard, including
    // early ones.
    ~MediaTypeGuard()
    {
        if (mt != nullptr)
            DeleteMediaType(mt);
    }
};

double rateOf(REFERENCE_TIME interval)
{
    // Converts a 100-ns interval to frames per second: 333333 gives about 30.0, 400000 gives 25.0.
    // Zero or a negative interval gives 0 rather than a division by zero.
    return interval > 0 ? 10000000.0 / static_cast<double>(interval) : 0.0;
}

} // namespace

int TVideoCapture::VideoModeCount()
{
    // Yields 0 without a stream configuration or when the count query fails, so loops over modes
    // simply do nothing.
    if (!VideoStreamConfig_)
        return 0;
    int count = 0;
    int size = 0;
    if (FAILED(VideoStreamConfig_->GetNumberOfCapabilities(&count, &size)))
        return 0;
    return count;
}

TVideoFormatInfo TVideoCapture::GetVideoMode(int index)
{
    TVideoFormatInfo info = vcap::zeroVideoFormat();
    // An index out of range returns the all-zero format instead of querying the device.
    if (!(index >= 0 && index < VideoModeCount()) || !VideoStreamConfig_)
        return info;

    VIDEO_STREAM_CONFIG_CAPS caps{};
    MediaTypeGuard g;
    if (FAILED(VideoStreamConfig_->GetStreamCaps(index, &g.mt, reinterpret_cast<BYTE *>(&caps)))
        || g.mt == nullptr)
        return info;

    vcap::fillVideoFormat(info, *g.mt);
    if (dshow::bitmapHeaderOf(*g.mt) != nullptr) {
        // AvgTimePerFrame sits at the same place in both header kinds.
        const auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(g.mt->pbFormat);
        info.FrameRate = rateOf(vih->AvgTimePerFrame);
    }
    // The longest interval gives the lowest rate and the shortest gives the highest: a
    // MaxFrameInterval of 2000000 yields a MinFrameRate of 5.
    info.MinFrameRate = rateOf(caps.MaxFrameInterval);
    info.MaxFrameRate = rateOf(caps.MinFrameInterval);
    return info;
}

TVideoFormatInfo TVideoCapture::GetCurrentVideoMode()
{
    TVideoFormatInfo info = vcap::zeroVideoFormat();
    if (!VideoStreamConfig_)
        return info;
    MediaTypeGuard g;
    if (FAILED(VideoStreamConfig_->GetFormat(&g.mt)) || g.mt == nullptr)
        return info;
    // Unlike GetVideoMode, the frame rate fields are not read from the header here.
    vcap::fillVideoFormat(info, *g.mt);
    return info;
}

bool TVideoCapture::SetVideoMode(int index)
{
    // Refused while capturing. Otherwise the graph is torn down even when the index later proves
    // invalid.
    if (Capturing_)
        return false;
    // A new mode needs a rebuilt graph.
    TearDownGraph();

    bool result = false;
    if (index >= 0 && index < VideoModeCount() && VideoStreamConfig_) {
        VIDEO_STREAM_CONFIG_CAPS caps{};
        MediaTypeGuard g;
        if (VideoStreamConfig_->GetStreamCaps(index, &g.mt, reinterpret_cast<BYTE *>(&caps)) == S_OK
            && g.mt != nullptr)
            result = VideoStreamConfig_->SetFormat(g.mt) == S_OK;
    }
    // OnChangeVCapMode fires only when SetFormat accepted the new mode.
    if (result)
        raise(OnChangeVCapMode);
    return result;
}

bool TVideoCapture::SelectVideoMode(const TVideoFormatInfo &format)
{
    // If the current mode already matches, it succeeds without a teardown. Otherwise the first
    // matching index is applied, and false means no mode matches.
    if (SameVideoFormat(GetCurrentVideoMode(), format))
        return true;
    const int count = VideoModeCount();
    for (int i = 0; i < count; ++i)
        if (SameVideoFormat(GetVideoMode(i), format))
            return SetVideoMode(i);
    return false;
}
