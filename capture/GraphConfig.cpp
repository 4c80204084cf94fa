// SPDX-License-Identifier: GPL-2.0-or-later
// TGraphConfig defaults.
#include "capture/GraphConfig.h"

TGraphConfig::TGraphConfig()
{
    SetDefaults();
}

void TGraphConfig::SetDefaults()
{
    VideoDevice.clear();
    AudioDevice.clear();
    VideoCompressor.clear();
    AudioCompressor.clear();
    AudioFormat = vcap::zeroAudioFormat();
    VideoFormat = vcap::zeroVideoFormat();
    WantCapture = false;
    WantPreview = false;
    WantBitmaps = false;
    WantAudio = false;
    WantDVAudio = false;
    WantAudioPreview = true;
    BitmapPixelFormat = pf24bit;
    DVResolution = dvrFull;
    CaptureFileName = "capture.avi";
    UseTempFile = false;
    TempCaptureFileName = "captemp.avi";
    DoPreallocFile = false;
    PreallocFileSize = 0;
}
