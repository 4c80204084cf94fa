// SPDX-License-Identifier: GPL-2.0-or-later
// TGraphConfig: one complete capture set-up, applied to the component in one step.
#pragma once

#include "capture/VCapFormats.h"

#include <string>

class TGraphConfig
{
public:
    TGraphConfig();

    // Every field back to its default.
    void SetDefaults();

    std::string VideoDevice;       // DisplayName in VideoDevices
    TVideoFormatInfo VideoFormat;
    bool WantCapture;
    bool WantPreview;
    bool WantBitmaps;
    TPixelFormat BitmapPixelFormat;
};
