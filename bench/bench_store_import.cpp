// SPDX-License-Identifier: GPL-2.0-or-later
// vxstore import of a station's data folder onto a throwaway server, against psql's \copy of the
// same client rows and pictures (binary, one transaction), run one after the other in each
// iteration. Reported: vxstore's time (the benchmark's), the reference's (reference_ms), their
// ratio, and vxstore's peak memory (peak_MB), which stays flat as the pictures grow.
#include "bench/BenchServer.h"
#include "records/SqlCipherDb.h"
#include "records/TableFiles.h"
#include "records_pg/PgConnection.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

// posix_spawnp gets this process's own environment through environ, so each child sees the same
// PATH and variables as the benchmark.
extern char **environ;

namespace {

// The same password makes the station's tables in stationFolder and is written to table.pw for
// vxstore, so the two must stay one value.
const QByteArray kPassword = "bench";
// Every picture file has this size: 4,000 pictures come to 245,760,000 bytes on disk.
constexpr int kPictureBytes = 60 * 1024;  // a 640 x 480 picture of skin at quality 85

using Server = BenchServer;

// Both are set in main before any benchmark runs; connInfo and stationFolder read them.
Server *server = nullptr;
QTemporaryDir *work = nullptr;

// Both vxstore's config and psql's -d use this string, so both tools reach the same bench
// database.
QString connInfo() { return QStringLiteral("host='%1' user=venulux dbname=bench").arg(server->host); }

// Runs a program to its end; false unless it exits with 0. peakKb: its peak resident memory.
bool run(const QStringList &command, long *peakKb = nullptr)
{
    // args owns the encoded bytes and argv only points into them, so args must outlive the spawn.
    std::vector<QByteArray> args;
    for (const QString &a : command)
        args.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    // posix_spawnp needs argv to end with a null pointer.
    argv.push_back(nullptr);
    // Their reports are not the benchmark's output; failures still show on stderr.
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init(&quiet);
    ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // The p variant searches PATH, so a bare "psql" is found; vxstore is given by its full path.
    const int spawned = ::posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return false;
    int status = 0;
    rusage usage{};
    // wait4 reports that child's own usage, not the sum over every child, so the peak belongs to
    // this one run; on Linux ru_maxrss is in kilobytes.
    if (::wait4(pid, &status, 0, &usage) != pid)
        return false;
    if (peakKb)
        *peakKb = usage.ru_maxrss;
    // A child killed by a signal counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A station's data folder with these many clients and pictures (spread over the clients),
// made once per size.
QString stationFolder(int clients, int pictures)
{
    // The path holds both counts, so each benchmark size gets its own folder, and later runs reuse
    // it.
    const QString folder = work->filePath(QStringLiteral("station-%1-%2/data/").arg(clients).arg(pictures));
    if (QFileInfo::exists(folder + QStringLiteral("cust.db")))
        return folder;
    QDir().mkpath(folder + QStringLiteral("pics"));
    records::createEmptyTables(folder, kPassword);
    records::SqlCipherDb db;
    db.open(folder, kPassword);
    // One transaction covers every client and picture row; it commits only after both loops.
    records::Transaction t(db);
    records::Statement &client = db.cached(QStringLiteral("INSERT INTO main.cust (C_Id, C_No, C_Name, C_Addr, C_Tel)"
                                                          " VALUES (?1, ?2, ?3, ?4, ?5)"));
    for (int i = 1; i <= clients; ++i) {
        client.bind(1, i);
        // For example, client 42 gets the number "M000042".
        client.bind(2, QStringLiteral("M%1").arg(i, 6, 10, QLatin1Char('0')));
        client.bind(3, QStringLiteral("Client %1").arg(i));
        client.bind(4, QStringLiteral("Street %1").arg(i));
        client.bind(5, QStringLiteral("02-%1").arg(i));
        client.step();
        client.reset();
    }
    records::Statement &row = db.cached(QStringLiteral("INSERT INTO vx.vx (M_custid, M_Date, M_Pics) VALUES (?1, ?2, ?3)"));
    // The buffer is reused, and its bytes are rewritten for each n so that no two picture files
    // are alike.
    QByteArray bytes(kPictureBytes, '\0');
    for (int n = 0; n < pictures; ++n) {
        // With 1,000 clients and n = 2500: id = 501, n / clients = 2, so the day is the first day
        // plus 0 and the slot is 3. Each client takes slots 1 to 6 on a day before the day moves
        // on.
        const int id = 1 + n % clients;
        const QDate day = QDate(2024, 1, 1).addDays(n / clients / 6);
        const int slot = 1 + (n / clients) % 6;
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919 + n * 131) >> 3);
        const QString clientFolder = folder + QStringLiteral("pics/%1/").arg(id);
        QDir().mkpath(clientFolder);
        // The file's name is the day as yyyyMMdd and the slot, for example "_3.jpg", under the
        // client's own folder.
        QFile f(clientFolder + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("_%1.jpg").arg(slot));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write the bench pictures");
        row.bind(1, id);
        row.bind(2, day);
        row.bind(3, slot);
        row.step();
        row.reset();
    }
    t.commit();
    return folder;
}

void emptyServer(records::pg::Connection &c)
{
    // Every timed run starts from empty tables; CHECKPOINT writes out the dirty pages of the
    // previous run first, so they are not flushed inside the next timing.
    c.exec("TRUNCATE customers, pictures, clips, clip_pieces, measurements, audit");
    c.exec("CHECKPOINT");
}

void BM_Import(benchmark::State &state)
{
    const int clients = int(state.range(0)), pictures = int(state.range(1));
    const QString folder = stationFolder(clients, pictures);
    const QString conf = work->filePath(QStringLiteral("vxstore.conf"));
    // vxstore is found relative to the benchmark binary's folder.
    const QString vxstore = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/vxstore");
    const QStringList import{vxstore, QStringLiteral("--config"), conf, QStringLiteral("--password-file"),
                             work->filePath(QStringLiteral("table.pw")), QStringLiteral("import"), folder};
    records::pg::Connection c({connInfo(), {}, 10000});
    c.open();

    // The reference's input: the same rows as the server holds them after an import, in
    // psql's binary copy format.
    emptyServer(c);
    // This untimed import fills the server once, so the \copy TO below can export exactly what
    // vxstore stores.
    if (!run(import)) {
        state.SkipWithError("vxstore import failed");
        return;
    }
    const QString customers = work->filePath(QStringLiteral("customers.copy"));
    const QString pics = work->filePath(QStringLiteral("pictures.copy"));
    const QStringList psql{QStringLiteral("psql"), QStringLiteral("-X"), QStringLiteral("-q"),
                           QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), connInfo()};
    // Both exports run in one psql session; ON_ERROR_STOP makes psql exit non-zero on the first
    // error.
    if (!run(psql + QStringList{QStringLiteral("-c"),
                                QStringLiteral("\\copy customers (c_id, c_no, c_name, c_addr, c_tel) TO '%1' (FORMAT binary)").arg(customers),
                                QStringLiteral("-c"),
                                QStringLiteral("\\copy pictures (m_custid, m_date, m_pics, jpeg) TO '%1' (FORMAT binary)").arg(pics)})) {
        state.SkipWithError("psql \\copy TO failed");
        return;
    }
    // -1 puts both \copy FROM commands in one transaction, the same way the import runs.
    const QStringList reference = psql + QStringList{
        QStringLiteral("-1"), QStringLiteral("-c"),
        QStringLiteral("\\copy customers (c_id, c_no, c_name, c_addr, c_tel) FROM '%1' (FORMAT binary)").arg(customers),
        QStringLiteral("-c"),
        QStringLiteral("\\copy pictures (m_custid, m_date, m_pics, jpeg) FROM '%1' (FORMAT binary)").arg(pics)};

    double referenceTotal = 0, ownTotal = 0;
    long peakKb = 0;
    for (auto _ : state) {
        // Each iteration runs the reference first and then vxstore, each on an emptied server.
        emptyServer(c);
        QElapsedTimer timer;
        timer.start();
        if (!run(reference)) {
            state.SkipWithError("psql \\copy FROM failed");
            return;
        }
        const double referenceSeconds = double(timer.nsecsElapsed()) / 1e9;
        emptyServer(c);
        timer.restart();
        long kb = 0;
        if (!run(import, &kb)) {
            state.SkipWithError("vxstore import failed");
            return;
        }
        const double ownSeconds = double(timer.nsecsElapsed()) / 1e9;
        // Only vxstore's time is the benchmark's manual time; the reference's time goes to its own
        // counter.
        state.SetIterationTime(ownSeconds);
        referenceTotal += referenceSeconds;
        ownTotal += ownSeconds;
        // The peak is the highest over the iterations, not their mean.
        peakKb = std::max(peakKb, kb);
    }
    const double n = double(state.iterations());
    // reference_ms is the mean per iteration. The ratio compares the totals: for example 8 s
    // against 10 s over five iterations gives 0.8.
    state.counters["reference_ms"] = referenceTotal / n * 1000;
    state.counters["ratio"] = ownTotal / referenceTotal;
    state.counters["peak_MB"] = double(peakKb) / 1024;
}
// 10,000 clients alone; 1,000 clients with 1,000 and with 4,000 pictures (memory flat).
BENCHMARK(BM_Import)
    ->Args({10000, 0})
    ->Args({1000, 1000})
    ->Args({1000, 4000})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Server s;
    server = &s;
    // The server must be up before the database, the settings and any benchmark.
    if (!s.start()) {
        std::fprintf(stderr, "bench_store_import: the throwaway PostgreSQL server did not start\n");
        return 1;
    }
    // The work folder and every station folder in it are removed when dir is destroyed at the end
    // of main.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vx-bench-import-XXXXXX"));
    work = &dir;
    try {
        records::pg::Connection admin({QStringLiteral("host='%1' user=venulux dbname=postgres").arg(s.host), {}, 10000});
        admin.open();
        admin.exec("CREATE DATABASE bench");
        QFile conf(dir.filePath(QStringLiteral("vxstore.conf")));
        QFile pw(dir.filePath(QStringLiteral("table.pw")));
        // The password file is readable and writable only by its owner.
        if (!conf.open(QIODevice::WriteOnly) || !pw.open(QIODevice::WriteOnly) ||
            !pw.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw std::runtime_error("cannot write the bench settings");
        conf.write("[Database]\nConnInfo=" + connInfo().toUtf8() + "\nConnectTimeout=10\n");
        pw.write(kPassword + "\n");
        // The files are closed, and so written out, before vxstore reads them.
        conf.close();
        pw.close();
        // Runs once against the new bench database, before any benchmark; a failure ends the
        // program with status 1.
        if (!run({QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/vxstore"),
                  QStringLiteral("--config"), conf.fileName(), QStringLiteral("init")}))
            throw std::runtime_error("vxstore init failed");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_store_import: %s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
