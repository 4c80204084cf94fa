// SPDX-License-Identifier: GPL-2.0-or-later
// Where the vessels of a picture are: absorption, a multi-scale tube filter and its mask, at one
// working scale in micrometres.
#pragma once

#include <opencv2/core.hpp>

#include <QImage>

namespace analysis {

// Every picture is resampled to this scale before any step, so that every size below is a
// size in micrometres whatever the camera's magnification.
inline constexpr double kWorkingUmPerPixel = 2.0;

struct VesselMap {
    double scale = 1;         // working pixels per picture pixel
    cv::Mat green;            // CV_32F, working scale
    cv::Mat absorb;           // CV_32F, relative green absorption (background 0, vessels > 0)
    cv::Mat absorbRed;        // CV_32F, the same in red (a vessel absorbs red far less)
    cv::Mat vesselness;       // CV_32F, tube response over its noise (0 outside tubes)
    // CV_32F: the local vessel axis as the doubled angle's cosine and sine (an axis has no
    // sign, so its angle doubled averages without cancelling).
    cv::Mat axisCos2, axisSin2;
    cv::Mat mask;             // CV_8U, 255 on vessels (glare and neutral-coloured tubes removed)
    cv::Mat glare;            // CV_8U, 255 on saturated pixels and their rim
    double noise = 0;         // noise of absorb, robust estimate
    double glareShare = 0;    // of the picture
    double contrast = 0;      // median tube response on the mask, in noise units
    double vesselShare = 0;   // share of the picture on the mask

    // Full-resolution absorption for widths, in picture pixels.
    cv::Mat absorbFull;
};

// Builds the map of an RGB888 picture at umPerPixel (> 0). Never throws for picture content.
VesselMap buildVesselMap(const QImage &rgb888, double umPerPixel);

} // namespace analysis
