// SPDX-License-Identifier: GPL-2.0-or-later
// Speed of the installer's folder copier: one large file, and a tree of small files.
#include "setup/fcopynew.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Times TFileCopyNew copying one 32 MiB file and copying a tree of 200 small files, both inside
// temporary folders. writeBytes fills the sources in 64 KiB blocks. The large-file case copies
// onto the same target every iteration, with an override callback that always allows it. The tree
// case copies into a new numbered folder each iteration.
bool writeBytes(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(1 << 16, 'v');
    // The last block is cut short. For example, size 100,000 writes 65,536 bytes and then 34,464
    // bytes.
    for (qint64 left = size; left > 0; left -= block.size())
        if (file.write(block.constData(), qMin<qint64>(left, block.size())) < 0)
            return false;
    return true;
}

void BM_CopyOneLargeFile(benchmark::State &state)
{
    QTemporaryDir dir;
    // The argument is in MiB: 32 << 20 = 33,554,432 bytes.
    const qint64 size = state.range(0) << 20;
    const QString source = dir.path() + QStringLiteral("/source.bin");
    if (!writeBytes(source, size)) {
        state.SkipWithError("cannot write the source file");
        return;
    }
    TFileCopyNew copier;
    // Answering yes lets the second and later iterations replace the target the first one wrote.
    copier.setOnOverriding([](TFileCopyNew *, bool &canOverride) { canOverride = true; });
    for (auto _ : state) {
        if (!copier.CopyOneFile(source, dir.path() + QStringLiteral("/target.bin")))
            state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_CopyOneLargeFile)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyTreeOfSmallFiles(benchmark::State &state)
{
    QTemporaryDir dir;
    const int files = static_cast<int>(state.range(0));
    const QString source = dir.path() + QStringLiteral("/app/");
    for (int i = 0; i < files; ++i) {
        // Files are spread over ten folders f0 to f9. With 200 files, each folder holds 20.
        const QString folder = source + QStringLiteral("f%1/").arg(i % 10);
        QDir().mkpath(folder);
        if (!writeBytes(folder + QStringLiteral("%1.jpg").arg(i), 4096)) {
            state.SkipWithError("cannot write the source tree");
            return;
        }
    }
    TFileCopyNew copier;
    copier.setIncludeSubFolders(true);
    copier.setShowProgressOnMemo(false);
    copier.setSourceFile(source + QLatin1Char('*'));
    int run = 0;
    for (auto _ : state) {
        // A new target per run (install0, install1, ...) means every copy goes into an empty
        // folder.
        copier.setTargetFile(dir.path() + QStringLiteral("/install%1/*").arg(run++));
        copier.Execute();
    }
    // One item is one copied file.
    state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_CopyTreeOfSmallFiles)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
