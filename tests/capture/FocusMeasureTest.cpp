// SPDX-License-Identifier: GPL-2.0-or-later
// The focus measure and its reading against the best value seen.
#include "capture/FocusMeasure.h"
#include "platform/dshow/MediaType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A bottom-up 24-bit DIB of a checkerboard of square cells, each edge softened over blur pixels.
std::vector<BYTE> checkerboard(LONG w, LONG h, int cell, int blur)
{
    // Rows lie stride bytes apart, so the buffer is stride times h bytes rather than w times 3
    // times h.
    const DWORD stride = dshow::dibStride(w, 24);
    std::vector<BYTE> dib(std::size_t(stride) * h, 0);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) {
            double v = 0;
            int n = 0;
            // This is a box average over a (2·blur+1)² window. With blur 0 each pixel is pure 0 or
            // 255. With blur 3, 49 samples are averaged, so each edge ramps over about 7 pixels.
            for (int dy = -blur; dy <= blur; ++dy)
                for (int dx = -blur; dx <= blur; ++dx, ++n)
                    v += (((x + dx) / cell + (y + dy) / cell) % 2) ? 255.0 : 0.0;
            const BYTE g = BYTE(std::lround(v / n));
            BYTE *p = dib.data() + std::size_t(stride) * y + std::size_t(x) * 3;
            // All three channels are equal, so the frame is gray.
            p[0] = p[1] = p[2] = g;
        }
    return dib;
}

double measure(const std::vector<BYTE> &dib, LONG w, LONG h, int bits = 24)
{
    std::vector<float> scratch;
    return vcap::focusMeasure(dib.data(), dib.size(), w, h, bits, scratch);
}

} // namespace

TEST(FocusMeasure, SharpEdgesMeasureHigherThanSoftOnesAndFlatIsZero)
{
    const auto sharp = checkerboard(160, 120, 16, 0);
    const auto soft = checkerboard(160, 120, 16, 3);
    const auto softer = checkerboard(160, 120, 16, 6);
    EXPECT_GT(measure(sharp, 160, 120), measure(soft, 160, 120));
    EXPECT_GT(measure(soft, 160, 120), measure(softer, 160, 120));
    EXPECT_GT(measure(softer, 160, 120), 0.0);

    // A uniform frame has no edges at all, so the measure must be exactly 0.
    std::vector<BYTE> flat(std::size_t(dshow::dibStride(160, 24)) * 120, 128);
    EXPECT_EQ(measure(flat, 160, 120), 0.0);
}

TEST(FocusMeasure, FramesItCannotReadMeasureZero)
{
    const auto dib = checkerboard(64, 48, 8, 0);
    static const struct
    {
        const char *what;
        LONG w, h;
        int bits;
        std::size_t size;
    } cases[] = {
        {"too small", 8, 8, 24, 0},
        {"palette frame", 64, 48, 8, 0},
        {"shorter than its header says", 64, 48, 24, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> scratch;
        // A size of 0 in the table means the whole buffer. The third case passes 100 bytes for a
        // 64×48 frame that needs stride·48.
        EXPECT_EQ(vcap::focusMeasure(dib.data(), c.size ? c.size : dib.size(), c.w, c.h, c.bits, scratch), 0.0);
    }
    std::vector<float> scratch;
    EXPECT_EQ(vcap::focusMeasure(nullptr, 0, 64, 48, 24, scratch), 0.0);
}

TEST(FocusHint, ReadsAsAShareOfTheBestSinceTheLastReset)
{
    vcap::FocusHint hint;
    EXPECT_EQ(hint.update(0.0), 0.0);
    EXPECT_EQ(hint.update(200.0), 1.0);
    EXPECT_DOUBLE_EQ(hint.update(100.0), 0.5);
    EXPECT_FALSE(hint.sharp());
    EXPECT_DOUBLE_EQ(hint.update(180.0), 0.9);
    EXPECT_TRUE(hint.sharp());
    // Another skin or light: a new live view starts its own scale.
    hint.reset();
    // After reset, 20 is the new best and reads as 1.
    EXPECT_EQ(hint.update(20.0), 1.0);
}
