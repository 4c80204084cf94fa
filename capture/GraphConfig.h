// SPDX-License-Identifier: GPL-2.0-or-later
// TGraphConfig: one complete capture set-up, applied to the component in one step.
#pragma once

#include "capture/VCapFormats.h"

#include <cstdint>
#include <string>

class TGraphConfig
{
public:
    TGraphConfig();

    // Every field back to its default except CompressorState.
    void SetDefaults();

    std::string VideoDevice;       // DisplayName in VideoDevices
    std::string AudioDevice;       // DisplayName in AudioDevices
    std::string VideoCompressor;   // used only with file capture
    std::string AudioCompressor;   // used only with file capture
    TAudioFormatInfo AudioFormat;
    TVideoFormatInfo VideoFormat;
    std::string CompressorState;   // opaque bytes for the video compressor
    bool WantCapture;
    bool WantPreview;
    bool WantBitmaps;
    bool WantAudio;
    bool WantDVAudio;
    bool WantAudioPreview;
    TPixelFormat BitmapPixelFormat;
    TDVResolution DVResolution;
    std::string CaptureFileName;
    bool UseTempFile;
    std::string TempCaptureFileName;
    bool DoPreallocFile;
    std::uint32_t PreallocFileSize;   // megabytes
};
