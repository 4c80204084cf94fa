// SPDX-License-Identifier: GPL-2.0-or-later
// Speed of the data module: client search over a million clients, the operations on one client
// with many days, and start-up to the first query, each beside a plain-table reference.
#include "records/TableFiles.h"
#include "records/uDm.h"
#include "bench/BigTables.h"
#include "platform/shell/ModulePath.h"
#include "platform/ui/UiService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kMillion = 1000000;
// The rows the search grid shows at once.
constexpr int kScreenRows = 17;

void useProgramFolder(const QString &program)
{
    shell::setModuleFileNameForTesting(program + QStringLiteral("Venulux"));
}

TDm &bigDm()
{
    static std::unique_ptr<TDm> dm;
    if (!dm) {
        useProgramFolder(benchdata::bigProgramFolder(kMillion));
        dm = std::make_unique<TDm>();
    }
    return *dm;
}

// What the grid reads for its first screen: every field of the first rows.
int readFirstScreen(TQuery *q)
{
    int rows = 0;
    for (q->First(); !q->Eof() && rows < kScreenRows; q->Next(), ++rows)
        for (int f = 0; f < q->FieldCount(); ++f)
            benchmark::DoNotOptimize(q->Fields(f).AsString());
    return rows;
}

// The searches an operator makes: a name (a few thousand of the million), a common name part
// (one in seven), a name nobody has (the whole table is looked through), a member number, all.
struct Search {
    const char *number;
    const char *name;
};
const Search kSearches[] = {
    {"", "Wang Ya"}, {"", "Ling"}, {"", "Nobody Here"}, {"M00123", ""}, {"", ""},
};
const char *const kSearchNames[] = {"name", "common_part", "no_match", "number", "all"};

void BM_SearchFirstScreen(benchmark::State &state)
{
    TDm &dm = bigDm();
    const Search &s = kSearches[state.range(0)];
    int rows = 0;
    for (auto _ : state) {
        dm.SearchClients(QString::fromLatin1(s.number), QString::fromLatin1(s.name));
        rows = readFirstScreen(&dm.ClientSearch());
    }
    dm.ClientSearch().Close();
    state.SetLabel(kSearchNames[state.range(0)]);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SearchFirstScreen)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Every row of the result, as a grid scrolled to its end needs them.
void BM_SearchWholeResult(benchmark::State &state)
{
    TDm &dm = bigDm();
    const Search &s = kSearches[state.range(0)];
    int rows = 0;
    for (auto _ : state) {
        dm.SearchClients(QString::fromLatin1(s.number), QString::fromLatin1(s.name));
        rows = dm.ClientSearch().RecordCount();
    }
    dm.ClientSearch().Close();
    state.SetLabel(kSearchNames[state.range(0)]);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SearchWholeResult)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Reference: the search's SQL on the same connection, every row stepped and its texts read,
// nothing kept.
void BM_SearchPlainSqlite(benchmark::State &state)
{
    TDm &dm = bigDm();
    const Search &s = kSearches[state.range(0)];
    const bool all = !*s.number && !*s.name;
    auto pattern = [all](const char *v) {
        return all ? QByteArray("%") : *v ? "%" + QByteArray(v) + "%" : QByteArray("----__________");
    };
    const QByteArray no = pattern(s.number), name = pattern(s.name);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(dm.Database1->handle(),
                       "select *  from cust where c_no like ?1 or c_name like ?2 order by c_no,c_name ",
                       -1, &st, nullptr);
    int rows = 0;
    for (auto _ : state) {
        sqlite3_bind_text(st, 1, no.constData(), int(no.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, name.constData(), int(name.size()), SQLITE_STATIC);
        rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < 5; ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(st, c));
            ++rows;
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    state.SetLabel(kSearchNames[state.range(0)]);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SearchPlainSqlite)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Choosing a client with 10 or 1,000 days: positioning on it, loading it, and finding today's
// picture rows of its six slots, as the refresh after choosing does.
void BM_ChooseClient(benchmark::State &state)
{
    TDm &dm = bigDm();
    const benchdata::BigClients ids = benchdata::bigClients(kMillion);
    const int id = state.range(0) == 10 ? ids.tenDays : ids.thousandDays;
    const QDate today = QDate::currentDate();
    for (auto _ : state) {
        dm.LoadClient(id);
        for (int n = 1; n <= 6; ++n)
            benchmark::DoNotOptimize(
                dm.tbVx->Locate(QStringLiteral("m_custid;m_date;m_pics"), {id, today, n}));
    }
    if (dm.CurId() != id)
        state.SkipWithError("the client was not found");
}
BENCHMARK(BM_ChooseClient)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// A small store for the deletes: 200 other clients with 10 days each.
struct DeleteFolder {
    QTemporaryDir dir;
    QString program = dir.path() + QStringLiteral("/");
    std::unique_ptr<TDm> dm;

    DeleteFolder()
    {
        QDir().mkpath(program + QStringLiteral("data"));
        QFile exe(program + QStringLiteral("Venulux"));
        exe.open(QIODevice::WriteOnly);
        exe.close();
        records::createEmptyTables(program + QStringLiteral("data/"));
        useProgramFolder(program);
        dm = std::make_unique<TDm>();
        for (int i = 0; i < 200; ++i)
            addClient(QStringLiteral("O-%1").arg(i), 10);
    }

    // Stores a client with `days` days of six picture rows; returns its id.
    int addClient(const QString &no, int days)
    {
        records::SqlCipherDb &db = *dm->Database1;
        records::Transaction t(db);
        records::Statement &cust =
            db.cached(QStringLiteral("insert into cust (C_No, C_Name) values (?1, ?2)"));
        cust.bind(1, no);
        cust.bind(2, QStringLiteral("Delete Me"));
        cust.step();
        cust.reset();
        const int id = int(db.lastInsertRowId());
        records::Statement &vx = db.cached(
            QStringLiteral("insert into vx (M_custid, M_Date, M_Pics) values (?1, ?2, ?3)"));
        for (int d = 0; d < days; ++d)
            for (int n = 1; n <= 6; ++n) {
                vx.bind(1, id);
                vx.bind(2, QDate(2020, 1, 1).addDays(d));
                vx.bind(3, n);
                vx.step();
                vx.reset();
            }
        t.commit();
        return id;
    }
};

void BM_DeleteClient(benchmark::State &state)
{
    DeleteFolder f;
    for (auto _ : state) {
        state.PauseTiming();
        const int id = f.addClient(QStringLiteral("DEL"), int(state.range(0)));
        f.dm->LoadClient(id);
        state.ResumeTiming();
        f.dm->DeleteCurrentClient();
    }
}
BENCHMARK(BM_DeleteClient)->Arg(100)->Arg(1000)->Arg(2000)->Iterations(5)->Unit(benchmark::kMillisecond);

// Reference: the client's rows and its picture rows deleted in one transaction.
void BM_DeleteClientOneTransaction(benchmark::State &state)
{
    DeleteFolder f;
    for (auto _ : state) {
        state.PauseTiming();
        const int id = f.addClient(QStringLiteral("DEL"), int(state.range(0)));
        state.ResumeTiming();
        records::SqlCipherDb &db = *f.dm->Database1;
        db.exec(QStringLiteral("BEGIN"));
        db.exec(QStringLiteral("DELETE FROM vx WHERE M_custid = %1").arg(id));
        db.exec(QStringLiteral("DELETE FROM cust WHERE C_Id = %1").arg(id));
        db.exec(QStringLiteral("COMMIT"));
    }
}
BENCHMARK(BM_DeleteClientOneTransaction)->Arg(100)->Arg(1000)->Arg(2000)->Iterations(5)->Unit(benchmark::kMillisecond);

// Start-up of the data module (folders, both keys, opening both tables) and the first query a
// client view runs, on empty tables and on the million.
void BM_CreateAndFirstQuery(benchmark::State &state)
{
    static QTemporaryDir empty;
    QString program;
    if (state.range(0) == 0) {
        program = empty.path() + QStringLiteral("/");
        if (!QFile::exists(program + QStringLiteral("data/cust.db"))) {
            QDir().mkpath(program + QStringLiteral("data"));
            QFile exe(program + QStringLiteral("Venulux"));
            exe.open(QIODevice::WriteOnly);
            exe.close();
            records::createEmptyTables(program + QStringLiteral("data/"));
        }
    } else {
        program = benchdata::bigProgramFolder(kMillion);
    }
    useProgramFolder(program);
    for (auto _ : state) {
        TDm dm;
        dm.tbCust->Last();
        dm.LoadClient(dm.tbCust->FieldByName(QStringLiteral("C_Id")).AsInteger());
        benchmark::DoNotOptimize(dm.OpenHistoryDates(dm.CurId()));
    }
}
BENCHMARK(BM_CreateAndFirstQuery)->Arg(0)->Arg(kMillion)->Unit(benchmark::kMillisecond);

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
