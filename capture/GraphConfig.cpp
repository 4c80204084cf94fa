// SPDX-License-Identifier: GPL-2.0-or-later
// TGraphConfig defaults.
#include "capture/GraphConfig.h"

// Delegates to SetDefaults, so a fresh config and a reset one always hold identical values.
TGraphConfig::TGraphConfig()
{
    SetDefaults();
}

void TGraphConfig::SetDefaults()
{
    VideoDevice.clear();
    VideoFormat = vcap::zeroVideoFormat();
    WantCapture = false;
    WantPreview = false;
    WantBitmaps = false;
    BitmapPixelFormat = pf24bit;
}
