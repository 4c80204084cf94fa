// SPDX-License-Identifier: GPL-2.0-or-later
// Peak memory and time of vxbackup backup and restore against the number of files (3k to 300k).
#include "records/TableFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Measures peak memory and wall time of the vxbackup tool as it backs up and restores generated
// trees of 3,000, 30,000 and 300,000 files. ensureTree builds each tree once, runTool spawns the
// tool as a child process and reads the child's peak resident memory, and each benchmark runs one
// iteration per size. The restore benchmark reuses the container the backup benchmark left behind,
// or makes one first. environ is handed to the child so it runs with this process's environment.
extern char **environ;

namespace {

// Trees are made once per size under VENULUX_BENCH_SCALE (default ./bench-backup-scale) and
// kept, since 300k files take a while to create: two real tables and six small pictures per
// client and day.
QString scaleFolder()
{
    return qEnvironmentVariable("VENULUX_BENCH_SCALE",
                                QDir::currentPath() + QStringLiteral("/bench-backup-scale"));
}

QString ensureTree(int files)
{
    const QString data = scaleFolder() + QStringLiteral("/%1/data/").arg(files);
    const QString done = scaleFolder() + QStringLiteral("/%1/complete").arg(files);
    if (QFile::exists(done))
        return data;
    // A tree without its "complete" marker is a leftover from an interrupted build, so it is wiped
    // and made again from scratch.
    QDir(scaleFolder() + QStringLiteral("/%1").arg(files)).removeRecursively();
    records::createEmptyTables(data);
    QByteArray bytes(600, '\0');
    for (int i = 0; i < files; ++i) {
        // Each client gets 60 files, 10 days of 6 pictures. For example, i = 65 gives client
        // 65/60+1 = 2, day (65/6)%10+1 = 1 and picture 65%6+1 = 6.
        const int client = i / 60 + 1;
        const int day = (i / 6) % 10 + 1;
        const QString folder = data + QStringLiteral("pics/%1/").arg(client);
        // The client's folder is made once, when its first file (i a multiple of 60) comes.
        if (i % 60 == 0)
            QDir().mkpath(folder);
        // Only every fourth byte is rewritten, mixing in i, so each file's content differs while
        // the other bytes stay zero.
        for (int b = 0; b < bytes.size(); b += 4)
            bytes[b] = char((i * 2654435761u + b) >> 13);
        QFile f(folder + QStringLiteral("202401%1_%2.jpg").arg(day, 2, 10, QLatin1Char('0')).arg(i % 6 + 1));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    // The marker is written only after every file, so a tree counts as finished only when the loop
    // ran to its end.
    QFile(done).open(QIODevice::WriteOnly);
    return data;
}

// Runs vxbackup with args; returns its peak resident memory in MiB, or -1 on failure.
double runTool(const QStringList &args)
{
    // argv holds raw pointers into these QByteArrays, so bytes is filled completely before argv is
    // built and must outlive the spawn.
    std::vector<QByteArray> bytes{QByteArrayLiteral(VXBACKUP_PATH)};
    for (const QString &a : args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    struct rusage usage {};
    // wait4 returns the rusage of this one child. A failed wait, death by a signal or any nonzero
    // exit code all give -1.
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    // For example, ru_maxrss = 204800 gives 200 MiB.
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void BM_VxBackupPack(benchmark::State &state)
{
    const int files = int(state.range(0));
    const QString data = ensureTree(files);
    const QString target = scaleFolder() + QStringLiteral("/%1.backup").arg(files);
    ::sync(); // the tree's own writing is not the backup's cost
    double peak = 0;
    for (auto _ : state) {
        const double mib = runTool({QStringLiteral("backup"), data, target});
        if (mib < 0) {
            state.SkipWithError("vxbackup backup failed");
            return;
        }
        peak = std::max(peak, mib);
    }
    state.counters["files"] = files;
    state.counters["peak_MiB"] = peak;
    // kIsRate divides by the elapsed time, so this is files handled per second.
    state.counters["files_per_s"] = benchmark::Counter(double(files) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VxBackupPack)->Arg(3000)->Arg(30000)->Arg(300000)->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VxBackupRestore(benchmark::State &state)
{
    const int files = int(state.range(0));
    const QString data = ensureTree(files);
    const QString container = scaleFolder() + QStringLiteral("/%1.backup").arg(files);
    // The container from the backup benchmark is reused. Otherwise one is made here, before the
    // timed loop.
    if (!QFile::exists(container) &&
        runTool({QStringLiteral("backup"), data, container}) < 0) {
        state.SkipWithError("vxbackup backup failed");
        return;
    }
    const QString target = scaleFolder() + QStringLiteral("/%1-restored/data").arg(files);
    ::sync();
    double peak = 0;
    for (auto _ : state) {
        // The previous restore is deleted with timing paused, so each restore writes into an
        // absent target and deletion is not counted.
        state.PauseTiming();
        QDir(target).removeRecursively();
        state.ResumeTiming();
        const double mib = runTool({QStringLiteral("restore"), container, target});
        if (mib < 0) {
            state.SkipWithError("vxbackup restore failed");
            return;
        }
        peak = std::max(peak, mib);
    }
    // Only the restored copy is removed. The source tree and the container stay for later runs.
    QDir(target).removeRecursively();
    state.counters["files"] = files;
    state.counters["peak_MiB"] = peak;
    state.counters["files_per_s"] = benchmark::Counter(double(files) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VxBackupRestore)->Arg(3000)->Arg(30000)->Arg(300000)->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
