// SPDX-License-Identifier: GPL-2.0-or-later
// The PostgreSQL record store over a local throwaway server: search, saving six slots, opening a
// day; and the data module's same operations on the server beside the station's own tables.
#include "bench/BenchServer.h"
#include "bench/BigTables.h"
#include "platform/shell/ModulePath.h"
#include "records/JpegFiles.h"
#include "records/uDm.h"
#include "records_pg/PgRecordStore.h"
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

using Server = BenchServer;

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

// ---- The data module as the station drives it: engine 0 the station's tables, 1 the server ----

std::unique_ptr<QTemporaryDir> cacheDir;
std::unique_ptr<TDm> dms[2];
int dayClient[2] = {0, 0};
const char *const kEngines[] = {"tables", "server"};

QImage slotPicture(int slot)
{
    // A 640 x 480 capture-like picture: smooth shades, different per slot.
    QImage img(640, 480, QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y) {
        uchar *line = img.scanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            line[3 * x] = uchar((x + slot * 40) & 0xff);
            line[3 * x + 1] = uchar((y * 2 + slot) & 0xff);
            line[3 * x + 2] = uchar(((x ^ y) >> 2) & 0xff);
        }
    }
    return img;
}

std::vector<TDayPicture> sixSlots()
{
    std::vector<TDayPicture> slots;
    for (int slot = 1; slot <= 6; ++slot)
        slots.push_back({slot, slotPicture(slot)});
    return slots;
}

void setUpDataModules()
{
    // The station's tables with the same 100 000 clients (generated once, kept between runs).
    shell::setModuleFileNameForTesting(benchdata::bigProgramFolder(kClients) + QStringLiteral("Venulux"));
    dms[0] = std::make_unique<TDm>();
    if (!dms[0]->TablesOpen())
        throw records::DbError(QStringLiteral("the station's tables did not open: ") +
                               dms[0]->StartProblemDetail());
    dayClient[0] = benchdata::bigClients(kClients).tenDays;

    cacheDir = std::make_unique<QTemporaryDir>();
    const QString cache = cacheDir->filePath(QStringLiteral("cache/"));
    dms[1] = std::make_unique<TDm>(
        std::make_unique<records::pg::PgRecordStore>(
            records::pg::ConnectionSettings{QStringLiteral("host='%1' user=venulux dbname=bench").arg(server->host), {}, 5000},
            cache),
        records::StationFolders{cacheDir->path() + QLatin1Char('/'), cache, cache});
    if (!dms[1]->TablesOpen())
        throw records::DbError(QStringLiteral("the server store did not open: ") + dms[1]->StartProblemDetail());
    dayClient[1] = benchClient.id;

    // The day the history benchmark opens, with its six pictures stored the station's way.
    for (int e = 0; e < 2; ++e) {
        dms[e]->LoadClient(dayClient[e]);
        dms[e]->SaveClient(dms[e]->CurrentClient(), kDay, sixSlots());
    }
}

// The client search as the grid shows it: the search, then the first page of rows read.
void BM_DmSearchFirstPage(benchmark::State &state)
{
    TDm &dm = *dms[state.range(0)];
    const bool byNumber = state.range(1) == 0;
    int rows = 0;
    for (auto _ : state) {
        dm.SearchClients(byNumber ? QStringLiteral("4711") : QString(),
                         byNumber ? QString() : QStringLiteral("client 9999"));
        rows = 0;
        for (dm.ClientSearch().First(); !dm.ClientSearch().Eof() && rows < 17; dm.ClientSearch().Next(), ++rows)
            benchmark::DoNotOptimize(dm.ClientSearch().FieldByName(QStringLiteral("C_Name")).AsString());
    }
    dm.ClientSearch().Close();
    state.SetLabel(std::string(kEngines[state.range(0)]) + (byNumber ? " number" : " name"));
    state.counters["rows"] = rows;
}
BENCHMARK(BM_DmSearchFirstPage)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// Save of a client with six 640 x 480 slots: JPEG encoding, pictures and rows.
void BM_DmSaveSixSlots(benchmark::State &state)
{
    TDm &dm = *dms[state.range(0)];
    dm.LoadClient(dayClient[state.range(0)]);
    const std::vector<TDayPicture> slots = sixSlots();
    for (auto _ : state)
        dm.SaveClient(dm.CurrentClient(), kDay, slots);
    state.SetLabel(kEngines[state.range(0)]);
}
BENCHMARK(BM_DmSaveSixSlots)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// A history day as the window opens it: the client's days, then each slot's file read.
void BM_DmOpenHistoryDay(benchmark::State &state)
{
    TDm &dm = *dms[state.range(0)];
    const int id = dayClient[state.range(0)];
    qint64 bytes = 0;
    for (auto _ : state) {
        dm.OpenHistoryDates(id);
        bytes = 0;
        for (int slot = 1; slot <= 6; ++slot) {
            QFile f(dm.PicturePath(id, kDay, slot));
            if (f.open(QIODevice::ReadOnly))
                bytes += f.readAll().size();
        }
    }
    state.SetLabel(kEngines[state.range(0)]);
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_DmOpenHistoryDay)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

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
        setUpDataModules();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_records_pg: %s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dms[1].reset();
    dms[0].reset();
    cacheDir.reset();
    store.reset();
    return 0;
}
