// SPDX-License-Identifier: GPL-2.0-or-later
// What the benchmarks of the started station share: a private program folder and busy pictures.
#include "bench/StationBench.h"

#include "records/TableFiles.h"
#include "records/uDm.h"
#include "platform/shell/ModulePath.h"
#include "platform/ui/UiService.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace stationbench {

// Points HOME and the XDG folders into the temporary directory, so the settings and data the
// station writes stay private to this run.
BenchFolder::BenchFolder()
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
    // The empty Venulux file gives the program folder a module file. Once it is registered, the
    // station's module folder resolves to programFolder.
    shell::setModuleFileNameForTesting(programFolder + QStringLiteral("Venulux"));
    records::createEmptyTables(programFolder + QStringLiteral("data/"));
}

QImage busyPicture(int seed)
{
    QImage picture(640, 480, QImage::Format_RGB888);
    QRandomGenerator random(seed);
    // Each byte is a gradient plus 0 to 39 of noise from the seeded generator, so the same seed
    // always gives the same picture.
    for (int y = 0; y < picture.height(); ++y) {
        uchar *line = picture.scanLine(y);
        for (int x = 0; x < picture.width() * 3; ++x)
            line[x] = uchar((x * 7 + y * 3 + random.bounded(40)) & 0xff);
    }
    return picture;
}

void noPause(int) {}

void waitForTables()
{
    QElapsedTimer timer;
    timer.start();
    // Pumps events in slices of up to 5 ms until the tables open, Dm is gone, or 10 s pass. A
    // timeout returns without any error.
    while (Dm && !Dm->TablesOpen() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

int runBenchmarks(int argc, char **argv)
{
    // This must be set before QApplication is constructed, since the application picks its
    // platform plugin then.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Venulux"));
    ui::TestScript::enable();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace stationbench
