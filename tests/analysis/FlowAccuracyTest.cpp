// SPDX-License-Identifier: GPL-2.0-or-later
// Accuracy of the flow engine on synthetic clips whose velocities are known, one condition of
// real clips at a time. The engine was tuned on seeds 1 to 20; these (from 700000 up) it never
// saw. The table it prints is the one the measurement notes quote.
#include "analysis/FlowMeasure.h"
#include "analysis/SyntheticClip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using analysis::SyntheticClipOptions;
using analysis::SyntheticFlow;

namespace {

struct Condition {
    const char *name;
    unsigned seed;  // the first of the condition's two clips
    std::function<void(SyntheticClipOptions &)> set;
};

const Condition kConditions[] = {
    {"steady 100 um/s", 700010, [](SyntheticClipOptions &o) { o.velocity_um_s = 100; }},
    {"steady 300 um/s", 700020, [](SyntheticClipOptions &o) { o.velocity_um_s = 300; }},
    {"steady 700 um/s", 700030, [](SyntheticClipOptions &o) { o.velocity_um_s = 700; }},
    {"steady 1100 um/s", 700040, [](SyntheticClipOptions &o) { o.velocity_um_s = 1100; }},
    {"steady 1500 um/s", 700050, [](SyntheticClipOptions &o) { o.velocity_um_s = 1500; }},
    {"60 fps, 3000 um/s", 700060, [](SyntheticClipOptions &o) { o.framesPerSecond = 60; o.seconds = 2; o.velocity_um_s = 3000; }},
    {"pulsing 600 um/s", 700070, [](SyntheticClipOptions &o) { o.flow = SyntheticFlow::Pulsing; o.seconds = 4; o.velocity_um_s = 600; }},
    {"stopping 400 um/s", 700080, [](SyntheticClipOptions &o) { o.flow = SyntheticFlow::Stopping; o.seconds = 4; o.velocity_um_s = 400; }},
    {"hand-held probe, 15 um", 700090, [](SyntheticClipOptions &o) { o.jitter_um = 15; o.velocity_um_s = 500; }},
    {"blur, noise, JPEG 75", 700100, [](SyntheticClipOptions &o) {
         o.picture.blurSigma_px = 1.2; o.picture.noiseSigma = 5; o.picture.jpegQuality = 75; o.velocity_um_s = 800; }},
    {"uneven frame times", 700110, [](SyntheticClipOptions &o) { o.timeJitter = 0.3; o.velocity_um_s = 900; }},
};

double medianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

struct Outcome {
    bool measurable = false;
    double measured = 0, truth = 0;  // median over the matched loops
    int loops = 0, directionRight = 0;
    double worstLimb = 0;            // largest relative error of a limb
};

Outcome run(const SyntheticClipOptions &o)
{
    const analysis::SyntheticClip clip(o);
    analysis::SyntheticClipFrames frames(clip);
    const analysis::FlowMeasurement m = analysis::measureFlow(frames, clip.umPerPixel());
    Outcome out;
    out.measurable = m.measurable;
    std::vector<double> measured, truth;
    for (const analysis::LoopFlow &l : m.loops) {
        if (!l.measured)
            continue;
        const analysis::SyntheticFlowLoop *drawn = nullptr;
        double nearest = 1e9;
        for (const analysis::SyntheticFlowLoop &t : clip.loops()) {
            const double d = std::hypot(t.apex.x() - l.apex.x(), t.apex.y() - l.apex.y());
            if (d < nearest) {
                nearest = d;
                drawn = &t;
            }
        }
        if (!drawn || nearest > 12)
            continue;
        ++out.loops;
        out.directionRight += l.arterialLeft == drawn->arterialLeft;
        // Each limb against the drawn speed of the kind the engine named it: a mix-up of the
        // arterial and the venous limb shows as an error.
        const double art = drawn->arterial_um_s, ven = drawn->venous_um_s;
        double want = 0;
        int n = 0;
        if (l.arterial.measured) {
            out.worstLimb = std::max(out.worstLimb, std::abs(l.arterial.velocity_um_s / art - 1));
            want += art;
            ++n;
        }
        if (l.venous.measured) {
            out.worstLimb = std::max(out.worstLimb, std::abs(l.venous.velocity_um_s / ven - 1));
            want += ven;
            ++n;
        }
        measured.push_back(l.velocity_um_s);
        truth.push_back(want / n);
    }
    out.measured = medianOf(measured);
    out.truth = medianOf(truth);
    return out;
}

class FlowAccuracy : public testing::TestWithParam<Condition> {};

// Each condition, two clips: the median velocity within ±10 % of what was drawn, at least three
// loops followed in each, and the arterial limb found on its side in most loops (where a limb's
// course is lost near the apex its side can be missed).
TEST_P(FlowAccuracy, MedianVelocityWithinTenPercent)
{
    const Condition &c = GetParam();
    int loops = 0, directionRight = 0;
    for (unsigned seed = c.seed; seed < c.seed + 2; ++seed) {
        SyntheticClipOptions o;
        o.picture.seed = seed;
        o.picture.noiseSigma = 3;
        o.picture.blurSigma_px = 0.6;
        o.seconds = 3;
        c.set(o);
        const Outcome r = run(o);
        const double error = r.truth > 0 ? r.measured / r.truth - 1 : 1;
        std::printf("%-24s seed %6u  drawn %5.0f  measured %5.0f um/s  %+5.1f %%  loops %2d  direction %3d %%"
                    "  worst limb %+4.0f %%\n",
                    c.name, seed, r.truth, r.measured, 100 * error, r.loops,
                    r.loops ? 100 * r.directionRight / r.loops : 0, 100 * r.worstLimb);
        SCOPED_TRACE("seed " + std::to_string(seed));
        ASSERT_TRUE(r.measurable);
        EXPECT_GE(r.loops, 3);
        EXPECT_LE(std::abs(error), 0.10);
        loops += r.loops;
        directionRight += r.directionRight;
    }
    EXPECT_GE(100 * directionRight, 85 * loops);
}

std::string conditionName(const testing::TestParamInfo<Condition> &info)
{
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Clips, FlowAccuracy, testing::ValuesIn(kConditions), conditionName);

} // namespace
