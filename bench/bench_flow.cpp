// SPDX-License-Identifier: GPL-2.0-or-later
// Speed of measuring the flow in a 5 s clip of 640 x 480 frames at 30 frames per second, on one
// core, the frames already decoded (as a clip reader hands them over).
#include "analysis/FlowMeasure.h"
#include "analysis/SyntheticClip.h"
#include "analysis/WorkingMemory.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

class Frames : public analysis::FlowFrameSource {
public:
    std::vector<QImage> images;
    std::vector<double> times;

    bool next(analysis::FlowFrame &f) override
    {
        if (at_ >= images.size())
            return false;
        const QImage &q = images[at_];
        f.width = q.width();
        f.height = q.height();
        f.rgb = q.constBits();
        f.stride = q.bytesPerLine();
        f.seconds = times[at_++];
        return true;
    }
    bool rewind() override
    {
        at_ = 0;
        return true;
    }

private:
    std::size_t at_ = 0;
};

// arg: frames per second (30 or 60), for 5 s of a healthy nail fold with a probe held by hand.
void BM_MeasureFlow5s(benchmark::State &state)
{
    analysis::SyntheticClipOptions o;
    o.picture.seed = 4242;
    o.picture.noiseSigma = 3;
    o.picture.blurSigma_px = 0.6;
    o.framesPerSecond = double(state.range(0));
    o.seconds = 5;
    o.velocity_um_s = 600;
    o.jitter_um = 10;
    const analysis::SyntheticClip clip(o);
    Frames frames;
    for (int i = 0; i < clip.frameCount(); ++i) {
        frames.images.push_back(clip.frame(i));
        frames.times.push_back(clip.frameTime(i));
    }
    int loops = 0;
    for (auto _ : state) {
        frames.rewind();
        const analysis::FlowMeasurement m = analysis::measureFlow(frames, clip.umPerPixel());
        loops = m.measuredLoops;
        benchmark::DoNotOptimize(loops);
    }
    state.counters["loops"] = loops;
    state.counters["frames"] = clip.frameCount();
}
BENCHMARK(BM_MeasureFlow5s)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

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
