// SPDX-License-Identifier: GPL-2.0-or-later
// Speed of saving a 640 x 480 picture as a JPEG file and of decoding it back.
#include "records/JpegFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A camera-like picture: smooth background with loops and noise, so the coder has real work.
QImage cameraPicture()
{
    QImage img(640, 480, QImage::Format_RGB888);
    quint32 seed = 12345;
    for (int y = 0; y < 480; ++y) {
        uchar *line = img.scanLine(y);
        for (int x = 0; x < 640; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28);
            line[3 * x] = uchar(150 + (x * 60 / 640) + noise);
            line[3 * x + 1] = uchar(90 + (y * 40 / 480) + noise);
            line[3 * x + 2] = uchar(80 + noise);
        }
    }
    QPainter p(&img);
    p.setPen(QPen(QColor(120, 20, 30), 6));
    for (int i = 0; i < 12; ++i)
        p.drawArc(40 + i * 48, 100 + (i % 3) * 60, 40, 220, 0, 180 * 16);
    return img;
}

// The folder for written files: VENULUX_BENCH_DIR, else a folder below the working folder (a
// real disk, unlike a memory-backed /tmp, so that syncing costs what it costs at the counter).
QString benchFolder()
{
    const QString base = qEnvironmentVariable("VENULUX_BENCH_DIR", QDir::currentPath());
    return base + QStringLiteral("/bench-pictures");
}

void BM_SaveAsJpeg640x480(benchmark::State &state)
{
    const QImage picture = cameraPicture();
    const QString folder = benchFolder();
    const QString path = folder + QStringLiteral("/pics/17/20240102_1.jpg");
    for (auto _ : state)
        records::SaveAsJpeg(picture, path);
    state.counters["bytes"] = double(QFile(path).size());
    QDir(folder).removeRecursively();
}
BENCHMARK(BM_SaveAsJpeg640x480)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_EncodeJpeg640x480(benchmark::State &state)
{
    const QImage picture = cameraPicture();
    for (auto _ : state)
        benchmark::DoNotOptimize(records::EncodeJpeg(picture));
}
BENCHMARK(BM_EncodeJpeg640x480)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

// The same file written without syncing, to show what the sync costs.
void BM_EncodeAndWriteUnsynced640x480(benchmark::State &state)
{
    const QImage picture = cameraPicture();
    const QString folder = benchFolder();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/unsynced.jpg");
    for (auto _ : state) {
        const QByteArray jpeg = records::EncodeJpeg(picture);
        QFile f(path + QStringLiteral(".tmp"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(jpeg);
        f.close();
        QFile::remove(path);
        QFile::rename(path + QStringLiteral(".tmp"), path);
    }
    QDir(folder).removeRecursively();
}
BENCHMARK(BM_EncodeAndWriteUnsynced640x480)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_JpegToBitmap640x480(benchmark::State &state)
{
    const QByteArray jpeg = records::EncodeJpeg(cameraPicture());
    for (auto _ : state)
        benchmark::DoNotOptimize(records::JpegToBitmap(jpeg));
}
BENCHMARK(BM_JpegToBitmap640x480)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
