// SPDX-License-Identifier: GPL-2.0-or-later
// What the benchmarks of the started station share: a private program folder and busy pictures.
#pragma once

#include <QImage>
#include <QString>
#include <QTemporaryDir>

namespace stationbench {

// A program folder with empty tables, private HOME and settings, the virtual capture machine.
struct BenchFolder {
    QTemporaryDir home;
    QString programFolder;

    BenchFolder();
};

// A picture with detail, so the JPEG encoder and decoder have real work to do.
QImage busyPicture(int seed);

// Lets the started station finish opening its tables (at once where the start opens them
// before it returns).
void waitForTables();

// The start-up pause, skipped so that only the station's own work is measured.
void noPause(int);

// Runs the registered benchmarks under an offscreen QApplication with scripted message boxes.
int runBenchmarks(int argc, char **argv);

} // namespace stationbench
