// SPDX-License-Identifier: GPL-2.0-or-later
// Speed of measuring the capillary loops of one 640 x 480 picture.
#include "analysis/LoopMeasure.h"
#include "analysis/SyntheticLoops.h"

#include <benchmark/benchmark.h>

namespace {

QImage picture(bool hard)
{
    analysis::SyntheticOptions o;
    o.seed = 4242;
    if (hard) {
        o.skinRed = 170;
        o.skinGreen = 120;
        o.skinBlue = 100;
        o.gradient = 0.4;
        o.blurSigma_px = 1.2;
        o.noiseSigma = 6;
        o.maxLean_deg = 15;
        o.touching = true;
    }
    return analysis::makeSyntheticPicture(o).image;
}

// arg 0: a plain picture; 1: dark skin, gradient, blur, noise, lean and a touching pair.
void BM_MeasureLoops640x480(benchmark::State &state)
{
    const QImage image = picture(state.range(0) == 1);
    int loops = 0;
    for (auto _ : state) {
        const analysis::Measurement m = analysis::measureLoops(image, 1.5);
        loops = m.count;
        benchmark::DoNotOptimize(loops);
    }
    state.counters["loops"] = loops;
}
BENCHMARK(BM_MeasureLoops640x480)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
