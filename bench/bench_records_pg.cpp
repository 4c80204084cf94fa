// SPDX-License-Identifier: GPL-2.0-or-later
// The PostgreSQL record store over a local throwaway server: search, saving six slots, opening a day.
#include "records_pg/PgStore.h"
#include "records_pg/StoreError.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

constexpr int kClients = 100000;
const QString kScript = QStringLiteral(VENULUX_SCRIPTS_DIR "/pg-test-cluster.sh");

// The server of this run, started by the test script's own cluster script and stopped at exit.
struct Server
{
    QTemporaryDir state;
    QString host;
    bool start()
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(kScript, {QStringLiteral("start"), state.path()});
        if (!p.waitForFinished(180000) || p.exitCode() != 0)
            return false;
        QFile f(state.filePath(QStringLiteral("host")));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        host = QString::fromUtf8(f.readAll()).trimmed();
        return true;
    }
    ~Server() { QProcess::execute(kScript, {QStringLiteral("stop"), state.path()}); }
};

Server *server = nullptr;
std::unique_ptr<records::pg::PgStore> store;
records::pg::Client benchClient;
const QDate kDay(2026, 5, 4);

QByteArray picture(int seed)
{
    // About the size of a 640 x 480 JPEG at quality 85.
    QByteArray b(100 * 1024, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char((i * 7919 + seed * 131) >> 3);
    return b;
}

std::vector<records::pg::Picture> sixPictures()
{
    std::vector<records::pg::Picture> pics;
    for (int slot = 1; slot <= 6; ++slot)
        pics.push_back({slot, picture(slot)});
    return pics;
}

void setUpStore()
{
    records::pg::Connection admin({QStringLiteral("host='%1' user=venulux dbname=postgres").arg(server->host), {}, 10000});
    admin.open();
    admin.exec("CREATE DATABASE bench");
    store = std::make_unique<records::pg::PgStore>(
        records::pg::ConnectionSettings{QStringLiteral("host='%1' user=venulux dbname=bench").arg(server->host), {}, 5000});
    store->init();
    store->connection().exec(
        "INSERT INTO customers (c_no, c_name, c_addr, c_tel)"
        " SELECT 'M' || lpad(i::text, 6, '0'), 'Client ' || i, 'Street ' || i, '02-' || i"
        " FROM generate_series(1, $1) AS i",
        {records::pg::Param::int4(kClients)});
    store->connection().exec("ANALYZE");
    benchClient = *store->clientByNumber(QStringLiteral("M050000"));
    benchClient = store->storeDayPictures(benchClient, kDay, sixPictures());
}

void BM_SearchByNumberPart(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(store->searchClients(QStringLiteral("4711"), QString()));
}
BENCHMARK(BM_SearchByNumberPart)->Unit(benchmark::kMillisecond);

void BM_SearchByNamePart(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(store->searchClients(QString(), QStringLiteral("client 9999")));
}
BENCHMARK(BM_SearchByNamePart)->Unit(benchmark::kMillisecond);

void BM_ClientNoExists(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(store->clientNoExists(QStringLiteral("M099999")));
}
BENCHMARK(BM_ClientNoExists)->Unit(benchmark::kMillisecond);

// Client row and six 100 KB pictures in one transaction (replacing the day's slots).
void BM_StoreSixPictures(benchmark::State &state)
{
    const auto pics = sixPictures();
    for (auto _ : state)
        benchClient = store->storeDayPictures(benchClient, kDay, pics);
    state.SetBytesProcessed(state.iterations() * 6 * 100 * 1024);
}
BENCHMARK(BM_StoreSixPictures)->Unit(benchmark::kMillisecond);

// What the history shows for a client: the days, then the pictures of the newest one.
void BM_OpenDay(benchmark::State &state)
{
    for (auto _ : state) {
        const auto days = store->days(benchClient.id);
        benchmark::DoNotOptimize(store->dayPictures(benchClient.id, days.front()));
    }
}
BENCHMARK(BM_OpenDay)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Server s;
    server = &s;
    if (!s.start()) {
        std::fprintf(stderr, "bench_records_pg: the throwaway PostgreSQL server did not start\n");
        return 1;
    }
    try {
        setUpStore();
    } catch (const records::pg::StoreError &e) {
        std::fprintf(stderr, "bench_records_pg: %s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    store.reset();
    return 0;
}
