// SPDX-License-Identifier: GPL-2.0-or-later
// Speed of measuring the capillary loops of one 640 x 480 picture.
#include "analysis/LoopMeasure.h"
#include "analysis/SyntheticLoops.h"
#include "analysis/WorkingMemory.h"

#include <benchmark/benchmark.h>

namespace {

QImage picture(bool hard)
{
    analysis::SyntheticOptions o;
    o.seed = 4242;
    if (hard) {
        o.rotation_deg = 30;
        o.foldBend_um = 60;
        o.keratin = true;
        o.glareSpots = 3;
        o.rows = 2;
        o.plexus = true;
        o.tortuousShare = 0.2;
        o.gradient = 0.4;
        o.blurSigma_px = 1.2;
        o.noiseSigma = 4;
        o.jpegQuality = 75;
    }
    return analysis::makeSyntheticPicture(o).image;
}

// arg 0: a healthy upright nail fold; 1: the fold at 30 degrees and bent, keratin, glare, two
// rows, plexus, tortuous loops, uneven lamp, blur, noise and JPEG quality 75.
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

// As the station and vxmeasure run it: freed working memory kept for the next picture.
int main(int argc, char **argv)
{
    analysis::keepWorkingMemoryForReuse();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
