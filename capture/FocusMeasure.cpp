// SPDX-License-Identifier: GPL-2.0-or-later
// The focus measure on a grey copy a quarter the size, and its normalisation to the best value seen.
#include "capture/FocusMeasure.h"

#include "platform/dshow/MediaType.h"

#include <algorithm>

namespace vcap {

double focusMeasure(const BYTE *dib, std::size_t size, LONG width, LONG height, int bitCount,
                    std::vector<float> &scratch)
{
    constexpr int kBlock = 4;
    if (!dib || (bitCount != 24 && bitCount != 32) || width < 3 * kBlock || height < 3 * kBlock)
        return 0.0;
    const std::size_t stride = dshow::dibStride(width, WORD(bitCount));
    if (size < stride * std::size_t(height))
        return 0.0;
    const int bpp = bitCount / 8;
    const int w = int(width / kBlock);
    const int h = int(height / kBlock);
    scratch.resize(std::size_t(w) * std::size_t(h));

    // Grey (B + 2G + R) of the middle 2 x 2 of each block: a quarter of the pixels is read and
    // the copy is smoothed just enough that sensor noise does not pass for detail.
    for (int y = 0; y < h; ++y) {
        const BYTE *r0 = dib + stride * std::size_t(y * kBlock + 1);
        const BYTE *r1 = r0 + stride;
        float *out = scratch.data() + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            const std::size_t o = std::size_t(x * kBlock + 1) * std::size_t(bpp);
            const int sum = r0[o] + 2 * r0[o + 1] + r0[o + 2] + r0[o + bpp] + 2 * r0[o + bpp + 1] + r0[o + bpp + 2]
                            + r1[o] + 2 * r1[o + 1] + r1[o + 2] + r1[o + bpp] + 2 * r1[o + bpp + 1]
                            + r1[o + bpp + 2];
            out[x] = float(sum) * (1.0f / 16.0f);
        }
    }

    // Variance of the Laplacian over the inner pixels.
    double sum = 0.0;
    double sumSq = 0.0;
    for (int y = 1; y < h - 1; ++y) {
        const float *up = scratch.data() + std::size_t(y - 1) * std::size_t(w);
        const float *mid = up + w;
        const float *down = mid + w;
        float rowSum = 0.0f;
        float rowSq = 0.0f;
        for (int x = 1; x < w - 1; ++x) {
            const float l = up[x] + down[x] + mid[x - 1] + mid[x + 1] - 4.0f * mid[x];
            rowSum += l;
            rowSq += l * l;
        }
        sum += rowSum;
        sumSq += rowSq;
    }
    const double n = double(w - 2) * double(h - 2);
    const double mean = sum / n;
    return std::max(0.0, sumSq / n - mean * mean);
}

double FocusHint::update(double measure)
{
    if (measure > best_)
        best_ = measure;
    level_ = best_ > 0.0 ? std::clamp(measure / best_, 0.0, 1.0) : 0.0;
    return level_;
}

} // namespace vcap
