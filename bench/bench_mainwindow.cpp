// SPDX-License-Identifier: GPL-2.0-or-later
// How fast the station starts (no splash) and how fast a Save of six full slots runs.
#include "app/JvWidgets.h"
#include "app/StationStartup.h"
#include "app/records/uDm.h"
#include "app/uFm_main.h"
#include "bench/StationBench.h"
#include "platform/ui/UiService.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using stationbench::BenchFolder;
using stationbench::busyPicture;
using stationbench::noPause;

void BM_StartToMainWindowShown(benchmark::State &state)
{
    BenchFolder folder;
    for (auto _ : state) {
        StartupOptions options;
        options.pause = noPause;
        auto station = StartStation(options);
        benchmark::DoNotOptimize(station->mainForm->isVisible());
        state.PauseTiming();
        station.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToMainWindowShown)->Unit(benchmark::kMillisecond);

void BM_SaveSixSlots(benchmark::State &state)
{
    BenchFolder folder;
    StartupOptions options;
    options.pause = noPause;
    auto station = StartStation(options);
    TFm_main *w = station->mainForm.get();
    w->Edit1->setText(QStringLiteral("B-0001"));
    w->Edit2->setText(QStringLiteral("Bench"));
    for (auto _ : state) {
        state.PauseTiming();
        for (int n = 1; n <= 6; ++n)
            w->JvSpecialImage[n]->setBitmap(busyPicture(n));
        ui::TestScript::clear();
        state.ResumeTiming();
        w->JvTransparentButton7Click();
    }
    if (ui::TestScript::boxes().empty() || Dm->IsNewClient)
        state.SkipWithError("the save did not finish");
}
BENCHMARK(BM_SaveSixSlots)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return stationbench::runBenchmarks(argc, argv);
}
