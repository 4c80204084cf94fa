// SPDX-License-Identifier: GPL-2.0-or-later
// Speed of packing a data folder of a few hundred pictures (1 and 2 threads), of packing and
// reading the file back as the station does, and of restoring it.
#include "records/BackupContainer.h"
#include "records/JpegFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

// VENULUX_BENCH_DATA names the data folder to pack; when it does not exist yet it is made with
// 300 camera-like pictures (50 clients, 6 slots) and two table files, and kept afterwards so
// that other tools can be timed on the same files.
QString dataFolder()
{
    // When the variable is unset, the folder is bench-backup-data under the current directory.
    return qEnvironmentVariable("VENULUX_BENCH_DATA",
                                QDir::currentPath() + QStringLiteral("/bench-backup-data"));
}

// The picture depends only on n, through a linear congruential generator. seed >> 27 keeps the top
// 5 bits, giving noise of 0 to 31, so red stays at most 140 + 63 + 31 = 234 and no channel wraps.
// The arcs give the JPEG encoder edges as well as noise.
QImage picture(int n)
{
    QImage img(640, 480, QImage::Format_RGB888);
    quint32 seed = 77u + quint32(n);
    for (int y = 0; y < 480; ++y) {
        uchar *line = img.scanLine(y);
        for (int x = 0; x < 640; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 27);
            line[3 * x] = uchar(140 + ((x + n * 7) % 64) + noise);
            line[3 * x + 1] = uchar(80 + (y * 40 / 480) + noise);
            line[3 * x + 2] = uchar(70 + noise);
        }
    }
    QPainter p(&img);
    p.setPen(QPen(QColor(110, 20, 30), 5 + n % 4));
    for (int i = 0; i < 10; ++i)
        p.drawArc(30 + i * 58, 90 + ((i + n) % 4) * 50, 44, 230, 0, 180 * 16);
    return img;
}

// Adds up the sizes of every file below folder, subfolders included, for the bytes-processed
// figures.
qint64 folderBytes(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// The static initializer builds this once per process. An existing folder is taken as it stands,
// so files from an earlier run are reused.
const QString &ensureData()
{
    static const QString folder = [] {
        const QString f = dataFolder();
        if (!QDir(f).exists()) {
            // Makes pictures n = 7 to 306, from client 1 slot 1 to client 50 slot 6, with one
            // folder per client.
            for (int client = 1; client <= 50; ++client)
                for (int slot = 1; slot <= 6; ++slot)
                    records::SaveAsJpeg(picture(client * 6 + slot),
                               f + QStringLiteral("/pics/%1/20240102_%2.jpg").arg(client).arg(slot));
            for (const char *table : {"cust.db", "vx.db"}) {
                QFile t(f + QLatin1Char('/') + QLatin1String(table));
                t.open(QIODevice::WriteOnly);
                QByteArray page(4096, '\0');
                // Each table is 64 pages of 4096 bytes, 256 KiB in all. page is reused, so every
                // page also carries the numbers of the earlier passes; for example, i = 2 writes "
                // 15838" at offset 2.
                for (int i = 0; i < 64; ++i) {
                    page.replace(i % 4000, 12, QByteArray::number(i * 7919).rightJustified(12));
                    t.write(page);
                }
            }
        }
        return f;
    }();
    return folder;
}

QString scratch()
{
    return QDir::currentPath() + QStringLiteral("/bench-backup-out");
}

void BM_Pack(benchmark::State &state)
{
    const QString data = ensureData();
    QDir().mkpath(scratch());
    const QString target = scratch() + QStringLiteral("/pack.backup");
    records::PackOptions options;
    // The thread count comes from the Arg values, 1 and 2.
    options.threads = int(state.range(0));
    for (auto _ : state)
        records::PackFolder(data, records::Subfolders::Include, target, options);
    // folderBytes runs after the timed loop, so walking the folder is not counted.
    state.SetBytesProcessed(state.iterations() * folderBytes(data));
    // 302 is the 300 pictures plus the two table files.
    state.counters["files"] = 302;
}
// UseRealTime reports wall time, which is where a second thread can show a gain. Five repetitions
// are run and only their aggregates are reported.
BENCHMARK(BM_Pack)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly();

// The station's Backup: the pack, then the file read back (every entry inflated and checked)
// before it is called successful. Beside BM_Pack/2 it shows what the read-back costs.
void BM_PackAndReadBack(benchmark::State &state)
{
    const QString data = ensureData();
    QDir().mkpath(scratch());
    const QString target = scratch() + QStringLiteral("/readback.backup");
    for (auto _ : state) {
        // No options are passed here, so the pack uses its defaults.
        records::PackFolder(data, records::Subfolders::Include, target);
        // DoNotOptimize keeps the check's result in use, so the call is not dropped.
        benchmark::DoNotOptimize(records::CheckContainer(target));
    }
    state.SetBytesProcessed(state.iterations() * folderBytes(data));
}
BENCHMARK(BM_PackAndReadBack)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_Unpack(benchmark::State &state)
{
    const QString data = ensureData();
    QDir().mkpath(scratch());
    const QString container = scratch() + QStringLiteral("/unpack.backup");
    // Packed once, outside the loop, so only the unpack is timed.
    records::PackFolder(data, records::Subfolders::Include, container);
    const QString target = scratch() + QStringLiteral("/restored");
    for (auto _ : state) {
        records::UnpackContainer(container, target, records::ExistingFiles::Replace, records::Placement::AsStored);
        // Removing the restored tree is left out of the timing, and each pass then restores into a
        // folder that no longer exists.
        state.PauseTiming();
        QDir(target).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * folderBytes(data));
}
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_Verify(benchmark::State &state)
{
    const QString data = ensureData();
    QDir().mkpath(scratch());
    const QString container = scratch() + QStringLiteral("/verify.backup");
    // Packed once, outside the loop, so only the verify is timed.
    records::PackFolder(data, records::Subfolders::Include, container);
    for (auto _ : state)
        benchmark::DoNotOptimize(records::VerifyContainer(container));
    state.SetBytesProcessed(state.iterations() * folderBytes(data));
}
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)
    ->ReportAggregatesOnly();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Only the scratch output is removed. The data folder stays for later runs and other tools.
    QDir(scratch()).removeRecursively();
    return 0;
}
