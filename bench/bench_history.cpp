// SPDX-License-Identifier: GPL-2.0-or-later
// How fast the station chooses a client, shows a history day and loads the comparison overlay,
// for a client with 10 and with 1,000 inspection days.
#include "app/JvWidgets.h"
#include "app/StationStartup.h"
#include "records/Folders.h"
#include "records/PictureFiles.h"
#include "records/uDm.h"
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
using stationbench::waitForTables;

// A started station with one stored client of `days` inspection days; the two newest (yesterday
// and a week ago) have six picture files each, the older days only their rows.
struct ClientWithDays {
    BenchFolder folder;
    std::unique_ptr<TStation> station;
    TFm_main *w = nullptr;
    int id = 0;

    explicit ClientWithDays(int days)
    {
        StartupOptions options;
        options.pause = noPause;
        station = StartStation(options);
        waitForTables();
        w = station->mainForm.get();
        Dm->SaveClient({0, QStringLiteral("B-0001"), QStringLiteral("Bench"), {}, {}});
        id = Dm->CurId();
        const QDate today = QDate::currentDate();
        for (const QDate &day : {today.addDays(-1), today.addDays(-8)}) {
            for (int n = 1; n <= 6; ++n) {
                Dm->tbVx->Append();
                Dm->tbVx->FieldByName(QStringLiteral("M_custid")).SetValue(Dm->CurId());
                Dm->tbVx->FieldByName(QStringLiteral("M_Date")).SetValue(day);
                Dm->tbVx->FieldByName(QStringLiteral("M_Pics")).SetValue(n);
                Dm->tbVx->Post();
                records::SaveAsJpeg(busyPicture(n + day.day()), Dm->PicturePath(Dm->CurId(), day, n));
            }
        }
        // Older days, three days apart, going back from two weeks ago.
        if (days > 2) {
            records::SqlCipherDb &db = *Dm->Database1;
            records::Transaction t(db);
            records::Statement &vx = db.cached(
                QStringLiteral("insert into vx (M_custid, M_Date, M_Pics) values (?1, ?2, ?3)"));
            for (int d = 0; d < days - 2; ++d)
                for (int n = 1; n <= 6; ++n) {
                    vx.bind(1, id);
                    vx.bind(2, today.addDays(-14 - 3 * d));
                    vx.bind(3, n);
                    vx.step();
                    vx.reset();
                }
            t.commit();
            Dm->tbVx->First();
        }
        w->RefreshClientView();
    }
};

// Choosing the client, as a double click on its search row does: position, load, refresh.
void BM_ChooseClient(benchmark::State &state)
{
    ClientWithDays c(int(state.range(0)));
    for (auto _ : state) {
        Dm->LoadClient(c.id);
        c.w->RefreshClientView();
    }
    if (Dm->CurId() != c.id || !ui::TestScript::boxes().empty())
        state.SkipWithError("the client did not load");
}
BENCHMARK(BM_ChooseClient)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// Opening the history overlay: the day list and the newest day's pictures.
void BM_OpenHistory(benchmark::State &state)
{
    ClientWithDays c(int(state.range(0)));
    for (auto _ : state) {
        c.w->JvTransparentButton6Click();
        state.PauseTiming();
        c.w->JvTransparentButton11Click();
        state.ResumeTiming();
    }
    if (!ui::TestScript::boxes().empty())
        state.SkipWithError("the history did not open");
}
BENCHMARK(BM_OpenHistory)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// One step through the history grid: six picture files read and decoded into the slots.
void BM_HistoryNextDay(benchmark::State &state)
{
    ClientWithDays c(int(state.range(0)));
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
BENCHMARK(BM_HistoryNextDay)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// Opening the comparison overlay: both day lists and twelve thumbnails.
void BM_OpenComparison(benchmark::State &state)
{
    ClientWithDays c(int(state.range(0)));
    for (auto _ : state) {
        c.w->JvTransparentButton12Click();
        state.PauseTiming();
        c.w->JvTransparentButton13Click();
        state.ResumeTiming();
    }
    if (!c.w->JvSpecialImage[19]->hasPicture() || !ui::TestScript::boxes().empty())
        state.SkipWithError("the thumbnails did not load");
}
BENCHMARK(BM_OpenComparison)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return stationbench::runBenchmarks(argc, argv);
}
