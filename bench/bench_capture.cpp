// SPDX-License-Identifier: GPL-2.0-or-later
// Latency from GrabFrame to OnBitmapGrabbed with the virtual capture machine previewing at 30 fps.
#include "app/CaptureSetup.h"
#include "texts/uTavo_const.h"
#include "capture/VCap.h"
#include "platform/ui/UiService.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// One iteration: arm a grab, run the event loop until the handler has the bitmap. With
// range(0) = 1 each arming waits a random part of a frame interval first (not timed), as an
// operator's click would; with 0 it follows the previous grab at once, the worst phase.
void BM_GrabFrameToBitmap(benchmark::State &state)
{
    const bool randomPhase = state.range(0) != 0;
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> phase_ms(0, 33);
    TVideoCapture cap;
    cap.resize(640, 480);
    bool arrived = false;
    cap.OnBitmapGrabbed = [&](const TCapturedBitmap &bmp) {
        benchmark::DoNotOptimize(bmp.constBits());
        arrived = true;
    };
    if (!ConfigureCapture(&cap) || !cap.Previewing()) {
        state.SkipWithError("the virtual capture machine did not start");
        return;
    }
    // Let the stream settle before measuring.
    QElapsedTimer warm;
    warm.start();
    while (warm.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    std::vector<double> latencies_ms;
    for (auto _ : state) {
        if (randomPhase) {
            QElapsedTimer idle;
            idle.start();
            const int wait_ms = phase_ms(rng);
            while (idle.elapsed() < wait_ms)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        arrived = false;
        QElapsedTimer t;
        t.start();
        if (!cap.GrabFrame()) {
            state.SkipWithError("GrabFrame refused");
            break;
        }
        while (!arrived && t.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        latencies_ms.push_back(ms);
    }
    state.counters["median_ms"] = percentile(latencies_ms, 0.5);
    state.counters["p95_ms"] = percentile(latencies_ms, 0.95);
    state.counters["max_ms"] = percentile(latencies_ms, 1.0);
    state.counters["frame_interval_ms"] = 1000.0 / 30.0;
}
BENCHMARK(BM_GrabFrameToBitmap)
    ->ArgName("random_phase")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(120)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("VENULUX_VIRTUAL_CAMERA", "1", 1);
    QApplication app(argc, argv);
    ui::TestScript::enable();   // a failure box must not block the run
    SetTextsEnglish();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
