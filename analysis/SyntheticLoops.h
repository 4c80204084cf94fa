// SPDX-License-Identifier: GPL-2.0-or-later
// Synthetic capillary pictures with a known truth, for measuring the engine's accuracy.
#pragma once

#include <QImage>
#include <QPointF>

#include <vector>

namespace analysis {

// What a picture is made of. Everything not fixed here is drawn from the seed.
struct SyntheticOptions {
    unsigned seed = 1;
    int width = 640;
    int height = 480;
    // Skin colour (RGB) before lighting; loops absorb green most, blue less, red least.
    int skinRed = 225, skinGreen = 175, skinBlue = 160;
    double gradient = 0;      // lighting falls by this fraction across the picture (0..0.6)
    double blurSigma_px = 0;  // optical blur
    double noiseSigma = 0;    // sensor noise, grey levels per channel
    double maxLean_deg = 0;   // the row leans by up to this angle, either way
    bool touching = false;    // one pair of neighbours touches along its length
    int jpegQuality = 85;     // 0 keeps the picture uncompressed
    double limbWidth_px = 0;  // 0: drawn per picture between 5 and 12
};

// One loop as drawn: the top of its centre line and its widths (the loop's across both limbs,
// outer edge to outer edge).
struct SyntheticLoop {
    QPointF apex;
    double leftWidth_px = 0;
    double rightWidth_px = 0;
    double loopWidth_px = 0;
};

struct SyntheticPicture {
    QImage image;  // Format_RGB888
    std::vector<SyntheticLoop> loops;  // one row, left to right
    double meanLimbWidth_px = 0;
    double meanLoopWidth_px = 0;
};

// The same options give the same picture, bit for bit.
SyntheticPicture makeSyntheticPicture(const SyntheticOptions &options);

} // namespace analysis
