// SPDX-License-Identifier: GPL-2.0-or-later
// How fast the history overlay shows a day and the comparison overlay loads its two days.
#include "app/JvWidgets.h"
#include "app/StationStartup.h"
#include "app/records/PictureFiles.h"
#include "app/records/TableFiles.h"
#include "app/records/uDm.h"
#include "app/uFm_main.h"
#include "platform/shell/ModulePath.h"
#include "platform/ui/UiService.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// A program folder with empty tables, private HOME and settings, the virtual capture machine.
struct BenchFolder {
    QTemporaryDir home;
    QString programFolder;

    BenchFolder()
    {
        const QByteArray h = home.path().toLocal8Bit();
        setenv("HOME", h.constData(), 1);
        setenv("XDG_CONFIG_HOME", (h + "/.config").constData(), 1);
        setenv("XDG_DATA_HOME", (h + "/.local/share").constData(), 1);
        setenv("VENULUX_VIRTUAL_CAMERA", "1", 1);
        programFolder = home.path() + QStringLiteral("/prog/");
        QDir().mkpath(programFolder + QStringLiteral("data"));
        QFile program(programFolder + QStringLiteral("Venulux"));
        if (program.open(QIODevice::WriteOnly))
            program.close();
        shell::setModuleFileNameForTesting(programFolder + QStringLiteral("Venulux"));
        records::createEmptyTables(programFolder + QStringLiteral("data/"));
    }
};

// A picture with detail, so the decoder has real work to do.
QImage busyPicture(int seed)
{
    QImage picture(640, 480, QImage::Format_RGB888);
    QRandomGenerator random(seed);
    for (int y = 0; y < picture.height(); ++y) {
        uchar *line = picture.scanLine(y);
        for (int x = 0; x < picture.width() * 3; ++x)
            line[x] = uchar((x * 7 + y * 3 + random.bounded(40)) & 0xff);
    }
    return picture;
}

void noPause(int) {}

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
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Venulux"));
    ui::TestScript::enable();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
