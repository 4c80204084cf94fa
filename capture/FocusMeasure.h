// SPDX-License-Identifier: GPL-2.0-or-later
// How sharp a frame is: the variance of the Laplacian of a small grey copy, and its reading against the best seen.
#pragma once

#include "platform/dshow/Types.h"

#include <cstdint>
#include <vector>

namespace vcap {

// The focus measure of a bottom-up 24- or 32-bit DIB (rows padded to 4 bytes): each 4 x 4 block
// becomes one grey pixel (the mean of its middle 2 x 2), and the result is the variance of the
// 4-neighbour Laplacian over that copy. Larger is sharper; 0 for a flat picture, and for a frame
// too small, of another bit count or shorter than its header says. scratch is reused between
// calls so that a stream allocates nothing per frame.
double focusMeasure(const BYTE *dib, std::size_t size, LONG width, LONG height, int bitCount,
                    std::vector<float> &scratch);

// The measure as the operator reads it: a share of the best value seen since the live view
// started, so that it reads the same across skins and lighting.
class FocusHint
{
public:
    // A new live view: nothing seen yet.
    void reset() { best_ = 0.0; level_ = 0.0; }
    // Takes a measure and returns the level, 0 to 1 (1 for the best so far).
    double update(double measure);
    double level() const { return level_; }
    // At this level or above the picture counts as sharp.
    static constexpr double kSharp = 0.8;
    bool sharp() const { return level_ >= kSharp; }

private:
    double best_ = 0.0;
    double level_ = 0.0;
};

} // namespace vcap
