// SPDX-License-Identifier: GPL-2.0-or-later
// How fast the station starts (no splash) and how fast a Save of six full slots runs.
#include "app/JvWidgets.h"
#include "app/StationStartup.h"
#include "app/records/TableFiles.h"
#include "app/records/uDm.h"
#include "app/uFm_main.h"
#include "platform/shell/ModulePath.h"
#include "platform/ui/UiService.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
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

// A picture with detail, so the JPEG encoder has real work to do.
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
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Venulux"));
    ui::TestScript::enable();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
