// SPDX-License-Identifier: GPL-2.0-or-later
// TVideoCapture: reading, setting and selecting the video and audio modes of the sources.
#include "capture/VCap.h"

namespace {

// Deletes a media type the layer handed out, whatever happens after.
struct MediaTypeGuard
{
    AM_MEDIA_TYPE *mt = nullptr;
    ~MediaTypeGuard()
    {
        if (mt != nullptr)
            DeleteMediaType(mt);
    }
};

double rateOf(REFERENCE_TIME interval)
{
    return interval > 0 ? 10000000.0 / static_cast<double>(interval) : 0.0;
}

} // namespace

bool TVideoCapture::IsDVSource()
{
    if (!VideoStreamConfig_)
        return false;
    MediaTypeGuard g;
    if (FAILED(VideoStreamConfig_->GetFormat(&g.mt)) || g.mt == nullptr)
        return false;
    return g.mt->majortype == MEDIATYPE_Interleaved;
}

int TVideoCapture::VideoModeCount()
{
    if (IsDVSource())
        return static_cast<int>(DVResolutions.size());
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
    if (IsDVSource()) {
        if (index >= 0 && index < static_cast<int>(DVResolutions.size())) {
            info.Width = DVResolutions[index].Width;
            info.Height = DVResolutions[index].Height;
            info.BitCount = DVResolutions[index].BitCount;
        }
        return info;
    }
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
    info.MinFrameRate = rateOf(caps.MaxFrameInterval);
    info.MaxFrameRate = rateOf(caps.MinFrameInterval);
    return info;
}

TVideoFormatInfo TVideoCapture::GetCurrentVideoMode()
{
    TVideoFormatInfo info = vcap::zeroVideoFormat();
    if (!IsDVSource()) {
        if (!VideoStreamConfig_)
            return info;
        MediaTypeGuard g;
        if (FAILED(VideoStreamConfig_->GetFormat(&g.mt)) || g.mt == nullptr)
            return info;
        vcap::fillVideoFormat(info, *g.mt);
        return info;
    }
    if (!Graph_ || !DVDecoder_)
        return info;
    dshow::ComPtr<IIPDVDec> dec;
    int display = 0;
    if (DVDecoder_.queryInterface(IID_IIPDVDec, dec) == S_OK && dec->get_IPDisplay(&display) == S_OK
        && display >= 1000 && display <= 1003) {
        const TDVResolutionInfo &row = DVResolutions[display - 1000];
        info.Width = row.Width;
        info.Height = row.Height;
        info.BitCount = row.BitCount;
    }
    return info;
}

bool TVideoCapture::SetVideoMode(int index)
{
    if (Capturing_)
        return false;
    // A new mode needs a rebuilt graph.
    TearDownGraph();

    bool result = false;
    if (IsDVSource()) {
        if (index >= 0 && index < static_cast<int>(DVResolutions.size()))
            DVResolution_ = DVResolutions[index].Resolution;
    } else if (index >= 0 && index < VideoModeCount() && VideoStreamConfig_) {
        VIDEO_STREAM_CONFIG_CAPS caps{};
        MediaTypeGuard g;
        if (VideoStreamConfig_->GetStreamCaps(index, &g.mt, reinterpret_cast<BYTE *>(&caps)) == S_OK
            && g.mt != nullptr)
            result = VideoStreamConfig_->SetFormat(g.mt) == S_OK;
    }
    if (result)
        raise(OnChangeVCapMode);
    return result;
}

bool TVideoCapture::SelectVideoMode(const TVideoFormatInfo &format)
{
    if (SameVideoFormat(GetCurrentVideoMode(), format))
        return true;
    const int count = VideoModeCount();
    for (int i = 0; i < count; ++i)
        if (SameVideoFormat(GetVideoMode(i), format))
            return SetVideoMode(i);
    return false;
}

int TVideoCapture::AudioModeCount()
{
    if (!AudioStreamConfig_)
        return 0;
    int count = 0;
    int size = 0;
    if (FAILED(AudioStreamConfig_->GetNumberOfCapabilities(&count, &size)))
        return 0;
    return count;
}

TAudioFormatInfo TVideoCapture::GetAudioMode(int index)
{
    TAudioFormatInfo info = vcap::zeroAudioFormat();
    if (!(index >= 0 && index < AudioModeCount()) || !AudioStreamConfig_)
        return info;
    AUDIO_STREAM_CONFIG_CAPS caps{};
    MediaTypeGuard g;
    if (FAILED(AudioStreamConfig_->GetStreamCaps(index, &g.mt, reinterpret_cast<BYTE *>(&caps)))
        || g.mt == nullptr)
        return info;
    vcap::fillAudioFormat(info, *g.mt);
    return info;
}

TAudioFormatInfo TVideoCapture::GetCurrentAudioMode()
{
    TAudioFormatInfo info = vcap::zeroAudioFormat();
    if (!AudioStreamConfig_)
        return info;
    MediaTypeGuard g;
    if (FAILED(AudioStreamConfig_->GetFormat(&g.mt)) || g.mt == nullptr)
        return info;
    vcap::fillAudioFormat(info, *g.mt);
    return info;
}

bool TVideoCapture::SetAudioMode(int index)
{
    if (Capturing_)
        return false;
    const bool wasPreviewing = Previewing_;
    bool result = false;
    if (index >= 0 && index < AudioModeCount() && AudioStreamConfig_) {
        AUDIO_STREAM_CONFIG_CAPS caps{};
        MediaTypeGuard g;
        if (AudioStreamConfig_->GetStreamCaps(index, &g.mt, reinterpret_cast<BYTE *>(&caps)) == S_OK
            && g.mt != nullptr) {
            StopPreview();
            result = AudioStreamConfig_->SetFormat(g.mt) == S_OK;
        }
    }
    if (wasPreviewing)
        StartPreview();
    return result;
}

bool TVideoCapture::SelectAudioMode(const TAudioFormatInfo &format)
{
    if (SameAudioFormat(GetCurrentAudioMode(), format))
        return true;
    const int count = AudioModeCount();
    for (int i = 0; i < count; ++i)
        if (SameAudioFormat(GetAudioMode(i), format))
            return SetAudioMode(i);
    return false;
}
