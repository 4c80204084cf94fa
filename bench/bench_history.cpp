// SPDX-License-Identifier: GPL-2.0-or-later
// How fast the history overlay shows a day and the comparison overlay loads its two days.
#include "app/JvWidgets.h"
#include "app/StationStartup.h"
#include "app/records/PictureFiles.h"
#include "app/records/uDm.h"
#include "app/uFm_main.h"
#include "bench/StationBench.h"
#include "platform/ui/UiService.h"

#include <QLabel>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using stationbench::BenchFolder;
using stationbench::busyPicture;
using stationbench::noPause;

// A started station with one stored client and two days of six pictures each.
struct ClientWithTwoDays {
    BenchFolder folder;
    std::unique_ptr<TStation> station;
    TFm_main *w = nullptr;

    ClientWithTwoDays()
    {
        StartupOptions options;
        options.pause = noPause;
        station = StartStation(options);
        w = station->mainForm.get();
        Dm->CurNo = QStringLiteral("B-0001");
        Dm->CurName = QStringLiteral("Bench");
        Dm->SaveCurrentClient();
        const QDate today = QDate::currentDate();
        for (const QDate &day : {today.addDays(-1), today.addDays(-8)}) {
            for (int n = 1; n <= 6; ++n) {
                Dm->tbVx->Append();
                Dm->tbVx->FieldByName(QStringLiteral("M_custid")).SetValue(Dm->CurId);
                Dm->tbVx->FieldByName(QStringLiteral("M_Date")).SetValue(day);
                Dm->tbVx->FieldByName(QStringLiteral("M_Pics")).SetValue(n);
                Dm->tbVx->Post();
                SaveAsJpeg(busyPicture(n + day.day()), PicturePath(Dm->CurId, day, n));
            }
        }
        w->RefreshClientView();
    }
};

// One step through the history grid: six picture files read and decoded into the slots.
void BM_HistoryNextDay(benchmark::State &state)
{
    ClientWithTwoDays c;
    c.w->JvTransparentButton6Click();
    int row = 0;
    for (auto _ : state) {
        row = 1 - row;
        c.w->JvDBUltimGrid2->setCurrentCell(row, 0);
    }
    if (!c.w->JvSpecialImage[6]->hasPicture() || !ui::TestScript::boxes().empty())
        state.SkipWithError("the day did not show");
    c.w->JvTransparentButton11Click();
}
BENCHMARK(BM_HistoryNextDay)->Unit(benchmark::kMillisecond);

// Opening the comparison overlay: both day lists and twelve thumbnails.
void BM_OpenComparison(benchmark::State &state)
{
    ClientWithTwoDays c;
    for (auto _ : state) {
        c.w->JvTransparentButton12Click();
        state.PauseTiming();
        c.w->JvTransparentButton13Click();
        state.ResumeTiming();
    }
    if (!c.w->JvSpecialImage[19]->hasPicture() || !ui::TestScript::boxes().empty())
        state.SkipWithError("the thumbnails did not load");
}
BENCHMARK(BM_OpenComparison)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return stationbench::runBenchmarks(argc, argv);
}
