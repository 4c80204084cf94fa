// SPDX-License-Identifier: GPL-2.0-or-later
// How fast the station starts (no splash), saves six full slots and shows the first screen of a
// client search, each beside its reference.
#include "app/JvWidgets.h"
#include "app/StationStartup.h"
#include "records/Folders.h"
#include "records/PictureFiles.h"
#include "records/uDm.h"
#include "app/uFm_main.h"
#include "bench/BigTables.h"
#include "bench/StationBench.h"
#include "platform/shell/ModulePath.h"
#include "platform/ui/UiService.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QLineEdit>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using stationbench::BenchFolder;
using stationbench::busyPicture;
using stationbench::noPause;
using stationbench::waitForTables;

constexpr int kMillion = 1000000;

void useBigTables()
{
    shell::setModuleFileNameForTesting(benchdata::bigProgramFolder(kMillion)
                                       + QStringLiteral("Venulux"));
}

// Start to the main window shown, on empty tables (0) and on a million clients.
void BM_StartToMainWindowShown(benchmark::State &state)
{
    BenchFolder folder;
    if (state.range(0) > 0)
        useBigTables();
    for (auto _ : state) {
        StartupOptions options;
        options.pause = noPause;
        auto station = StartStation(options);
        benchmark::DoNotOptimize(station->mainForm->isVisible());
        state.PauseTiming();
        waitForTables();
        station.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToMainWindowShown)->Arg(0)->Arg(kMillion)->Unit(benchmark::kMillisecond);

// Start to the tables open and keyed, ready for the operator.
void BM_StartToTablesReady(benchmark::State &state)
{
    BenchFolder folder;
    if (state.range(0) > 0)
        useBigTables();
    for (auto _ : state) {
        StartupOptions options;
        options.pause = noPause;
        auto station = StartStation(options);
        waitForTables();
        state.PauseTiming();
        station.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToTablesReady)->Arg(0)->Arg(kMillion)->Unit(benchmark::kMillisecond);

// Reference: a bare Qt window of the main window's size, created and shown.
void BM_BareQtWindowShown(benchmark::State &state)
{
    for (auto _ : state) {
        QWidget window;
        window.resize(1024, 768);
        window.show();
        benchmark::DoNotOptimize(window.isVisible());
        state.PauseTiming();
        window.close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareQtWindowShown)->Unit(benchmark::kMillisecond);

// Save with six full slots for a stored client with 10 or 1,000 earlier days.
void BM_SaveSixSlots(benchmark::State &state)
{
    BenchFolder folder;
    StartupOptions options;
    options.pause = noPause;
    auto station = StartStation(options);
    waitForTables();
    TFm_main *w = station->mainForm.get();
    Dm->SaveClient({0, QStringLiteral("B-0001"), QStringLiteral("Bench"), {}, {}});
    benchdata::addDays(Dm->DataFolder(), Dm->CurId(), int(state.range(0)));
    w->RefreshClientView();
    for (auto _ : state) {
        state.PauseTiming();
        for (int n = 1; n <= TFm_main::kSlotCount; ++n)
            w->JvSpecialImage[n]->setBitmap(busyPicture(n));
        ui::TestScript::clear();
        state.ResumeTiming();
        w->JvTransparentButton7Click();
    }
    if (ui::TestScript::boxes().size() != 1 || Dm->IsNewClient())
        state.SkipWithError("the save did not finish");
}
BENCHMARK(BM_SaveSixSlots)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// Reference: six pictures written with SaveAsJpeg, each synced to disk.
void BM_SixSyncedSaveAsJpeg(benchmark::State &state)
{
    BenchFolder folder;
    QImage pictures[7];
    for (int n = 1; n <= 6; ++n)
        pictures[n] = busyPicture(n);
    for (auto _ : state)
        for (int n = 1; n <= 6; ++n)
            records::SaveAsJpeg(pictures[n], folder.programFolder + QStringLiteral("data/pics/1/ref_%1.jpg").arg(n));
}
BENCHMARK(BM_SixSyncedSaveAsJpeg)->Unit(benchmark::kMillisecond);

// The search overlay over a million clients: the search button to the grid's first screen of
// texts (the name, a common name part, a name nobody has, all).
void BM_SearchGridFirstScreen(benchmark::State &state)
{
    static const char *const names[] = {"Wang Ya", "Ling", "Nobody Here", ""};
    BenchFolder folder;
    useBigTables();
    StartupOptions options;
    options.pause = noPause;
    auto station = StartStation(options);
    waitForTables();
    TFm_main *w = station->mainForm.get();
    w->JvTransparentButton5Click();
    w->Edit6->setText(QString::fromLatin1(names[state.range(0)]));
    const QAbstractItemModel *model = w->JvDBUltimGrid1->model();
    int rows = 0;
    for (auto _ : state) {
        w->JvTransparentButton9Click();
        rows = std::min(model->rowCount(), 17);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < model->columnCount(); ++c)
                benchmark::DoNotOptimize(model->index(r, c).data().toString());
    }
    w->JvTransparentButton10Click();
    state.SetLabel(names[state.range(0)]);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SearchGridFirstScreen)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return stationbench::runBenchmarks(argc, argv);
}
