// SPDX-License-Identifier: GPL-2.0-or-later
// Speed of the data module: client search over many clients, and start-up to the first query.
#include "app/records/TableFiles.h"
#include "app/records/uDm.h"
#include "platform/shell/ModulePath.h"
#include "platform/ui/UiService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A program folder whose tables hold `clients` clients with three inspection days of six
// pictures for every hundredth client.
class BenchFolder
{
public:
    explicit BenchFolder(int clients)
    {
        QDir().mkpath(dir_.path() + QStringLiteral("/data"));
        QFile program(dir_.path() + QStringLiteral("/Venulux"));
        program.open(QIODevice::WriteOnly);
        records::createEmptyTables(dir_.path() + QStringLiteral("/data/"));

        static const char *const surnames[] = {"Chen", "Lin", "Huang", "Chang", "Lee", "Wang",
                                               "Wu", "Liu", "Tsai", "Yang", "Hsu", "Cheng"};
        static const char *const given[] = {"Mei", "Hua", "Ling", "Wei", "Jun", "Yi", "Hao",
                                            "Ting", "Ya", "Chun", "Fang", "Ming", "Xin", "An"};
        records::SqlCipherDb db;
        db.open(dir_.path() + QStringLiteral("/data/"), records::defaultTablePassword());
        records::Transaction t(db);
        records::Statement &cust = db.cached(QStringLiteral(
            "insert into cust (C_No, C_Name, C_Addr, C_Tel) values (?1, ?2, ?3, ?4)"));
        records::Statement &vx = db.cached(
            QStringLiteral("insert into vx (M_custid, M_Date, M_Pics) values (?1, ?2, ?3)"));
        for (int i = 0; i < clients; ++i) {
            const int n = int((i * 7919LL) % 1000003);
            cust.bind(1, QStringLiteral("M%1").arg(n, 7, 10, QLatin1Char('0')));
            cust.bind(2, QStringLiteral("%1 %2 %3").arg(QLatin1String(surnames[n % 12]),
                                                        QLatin1String(given[(n / 12) % 14]),
                                                        QLatin1String(given[(n / 168) % 14])));
            cust.bind(3, QStringLiteral("No. %1, Lane 3, Zhongshan Road, Taipei").arg(n % 500));
            cust.bind(4, QStringLiteral("02-2%1").arg(n, 7, 10, QLatin1Char('0')));
            cust.step();
            cust.reset();
            if (i % 100 == 0) {
                const qint64 id = db.lastInsertRowId();
                for (int day = 0; day < 3; ++day)
                    for (int slot = 1; slot <= 6; ++slot) {
                        vx.bind(1, id);
                        vx.bind(2, QDate(2024, 1, 1).addDays(day * 30));
                        vx.bind(3, slot);
                        vx.step();
                        vx.reset();
                    }
            }
        }
        t.commit();
    }

    void use() const { shell::setModuleFileNameForTesting(dir_.path() + QStringLiteral("/Venulux")); }

private:
    QTemporaryDir dir_;
};

BenchFolder &folder(int clients)
{
    static std::unique_ptr<BenchFolder> empty, large;
    auto &f = clients == 0 ? empty : large;
    if (!f)
        f = std::make_unique<BenchFolder>(clients);
    f->use();
    return *f;
}

// A name as the operator types it: a few hundred matches among 100,000 clients.
void BM_SearchClientsByName(benchmark::State &state)
{
    folder(100000);
    TDm dm;
    int rows = 0;
    for (auto _ : state) {
        dm.SearchClients(QString(), QStringLiteral("Wang Ya"));
        rows = dm.QyCust->RecordCount();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SearchClientsByName)->Unit(benchmark::kMillisecond);

// A short name part that one client in seven has.
void BM_SearchClientsByBroadName(benchmark::State &state)
{
    folder(100000);
    TDm dm;
    int rows = 0;
    for (auto _ : state) {
        dm.SearchClients(QString(), QStringLiteral("Ling"));
        rows = dm.QyCust->RecordCount();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SearchClientsByBroadName)->Unit(benchmark::kMillisecond);

void BM_SearchClientsByNumber(benchmark::State &state)
{
    folder(100000);
    TDm dm;
    int rows = 0;
    for (auto _ : state) {
        dm.SearchClients(QStringLiteral("M00123"), QString());
        rows = dm.QyCust->RecordCount();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SearchClientsByNumber)->Unit(benchmark::kMillisecond);

void BM_SearchClientsAll(benchmark::State &state)
{
    folder(100000);
    TDm dm;
    int rows = 0;
    for (auto _ : state) {
        dm.SearchClients(QString(), QString());
        rows = dm.QyCust->RecordCount();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SearchClientsAll)->Unit(benchmark::kMillisecond);

// Start-up of the data module (folders, key derivation for both files, opening both tables)
// and the first query a client view runs.
void BM_CreateAndFirstQuery(benchmark::State &state)
{
    folder(int(state.range(0)));
    for (auto _ : state) {
        TDm dm;
        dm.tbCust->Last();
        dm.LoadCurrentClient();
        benchmark::DoNotOptimize(dm.OpenHistoryDates(dm.CurId));
    }
}
BENCHMARK(BM_CreateAndFirstQuery)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ui::TestScript::enable();  // a failure shows no real box
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
