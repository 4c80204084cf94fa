// SPDX-License-Identifier: GPL-2.0-or-later
// The client search's first screen over a million clients on both engines, each search beside
// the query the station ran before its trigram index, in the same run.
#include "bench/BenchServer.h"
#include "bench/BigTables.h"
#include "platform/shell/ModulePath.h"
#include "records/TableFiles.h"
#include "records/uDm.h"
#include "records_pg/PgRecordStore.h"
#include "records_pg/PgStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kMillion = 1000000;
constexpr int kScreenRows = 17;  // the rows the search grid shows at once
constexpr int kPageRows = 40;    // the first page both engines read

// What an operator types: a name (a few thousand of the million), a common name part, a name
// nobody has (rare pieces), a member number, everyone, a name nobody has made of pieces
// everybody has, and two characters nobody has.
struct Search {
    const char *label;
    const char *number;
    const char *name;
};
const Search kSearches[] = {
    {"name", "", "Wang Ya"},         {"common_part", "", "Ling"}, {"no_match", "", "Nobody Here"},
    {"number", "M00123", ""},        {"all", "", ""},             {"no_match_common_pieces", "", "Chen Chen"},
    {"no_match_two_chars", "", "Qz"},
};

// The patterns the data module makes of the two fields.
std::pair<QByteArray, QByteArray> patterns(const Search &s)
{
    if (!*s.number && !*s.name)
        return {"%", "%"};
    auto one = [](const char *v) { return *v ? "%" + QByteArray(v) + "%" : QByteArray("----__________"); };
    return {one(s.number), one(s.name)};
}

// ---- the station's tables ----

std::unique_ptr<TDm> tablesDm;

int readScreen(TQuery *q)
{
    int rows = 0;
    for (q->First(); !q->Eof() && rows < kScreenRows; q->Next(), ++rows)
        for (int f = 0; f < q->FieldCount(); ++f)
            benchmark::DoNotOptimize(q->Fields(f).AsString());
    return rows;
}

// way 0: the data module's search now; way 1: the first page of the query it ran before, on the
// same connection.
void BM_TablesFirstScreen(benchmark::State &state)
{
    const Search &s = kSearches[state.range(0)];
    TDm &dm = *tablesDm;
    int rows = 0;
    if (state.range(1) == 0) {
        for (auto _ : state) {
            dm.SearchClients(QString::fromLatin1(s.number), QString::fromLatin1(s.name));
            rows = readScreen(&dm.ClientSearch());
        }
        dm.ClientSearch().Close();
    } else {
        const auto [no, name] = patterns(s);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(dm.Database1->handle(),
                           "select * from cust where (c_no like ?1 or c_name like ?2) "
                           "order by c_no, c_name, c_id limit 40",
                           -1, &st, nullptr);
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
        rows = std::min(rows, kScreenRows);
    }
    state.SetLabel(std::string(s.label) + (state.range(1) == 0 ? " indexed" : " before"));
    state.counters["rows"] = rows;
}
BENCHMARK(BM_TablesFirstScreen)->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Saving a client's number and name, one transaction as the station's save: the row with its
// index pieces (the triggers), beside the same update on a copy of cust.db whose triggers were
// dropped (the table as it was before the index).
sqlite3 *plainCust = nullptr;
std::unique_ptr<QTemporaryDir> plainDir;

void BM_TablesSaveClient(benchmark::State &state)
{
    sqlite3 *db = state.range(0) == 0 ? tablesDm->Database1->handle() : plainCust;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "update cust set C_No = ?1, C_Name = ?2 where C_Id = 500000", -1, &st, nullptr);
    int n = 0;
    for (auto _ : state) {
        const QByteArray no = "B" + QByteArray::number(n % 1000);
        const QByteArray name = "Bench Client " + QByteArray::number(n++ % 1000);
        sqlite3_bind_text(st, 1, no.constData(), int(no.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, 2, name.constData(), int(name.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE)
            state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    state.SetLabel(state.range(0) == 0 ? "with index" : "before");
}
BENCHMARK(BM_TablesSaveClient)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void makePlainCopy(const QString &dataFolder)
{
    plainDir = std::make_unique<QTemporaryDir>();
    const QString path = plainDir->filePath(QStringLiteral("cust.db"));
    if (!QFile::copy(dataFolder + QStringLiteral("cust.db"), path))
        throw records::DbError(QStringLiteral("cust.db cannot be copied"));
    sqlite3_open_v2(QFile::encodeName(path).constData(), &plainCust, SQLITE_OPEN_READWRITE, nullptr);
    const QByteArray password = records::defaultTablePassword();
    sqlite3_key(plainCust, password.constData(), int(password.size()));
    const char *const setup[] = {"PRAGMA cipher_page_size = 4096", "PRAGMA journal_mode = DELETE",
                                 "DROP TRIGGER cust_gram_insert", "DROP TRIGGER cust_gram_update_no", "DROP TRIGGER cust_gram_update_name",
                                 "DROP TRIGGER cust_gram_delete"};
    for (const char *sql : setup)
        if (sqlite3_exec(plainCust, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw records::DbError(QStringLiteral("the copy of cust.db: ") + QString::fromUtf8(sqlite3_errmsg(plainCust)));
}

// ---- the server ----

using Server = BenchServer;

Server *server = nullptr;
std::unique_ptr<records::pg::PgStore> admin;
std::unique_ptr<QTemporaryDir> cacheDir;
std::unique_ptr<TDm> serverDm;

// The server's search as the store runs it, on a table of its own name.
QByteArray serverSearch(const char *table, const QByteArray &no, const QByteArray &name)
{
    auto condition = [](const char *column, const QByteArray &pattern, int n) {
        const bool letters = std::any_of(pattern.begin(), pattern.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
        const QByteArray param = "$" + QByteArray::number(n);
        if (!letters && !pattern.startsWith('%') && !pattern.startsWith('_'))
            return QByteArray(column) + " LIKE " + param;
        return "lower(" + QByteArray(column) + ") LIKE lower(" + param + " COLLATE \"C\")";
    };
    return "SELECT c_id, c_no, c_name, c_addr, c_tel FROM " + QByteArray(table) + " WHERE (" +
           condition("c_no", no, 1) + " OR " + condition("c_name", name, 2) +
           ") ORDER BY c_no, c_name, c_id LIMIT 40";
}

// way 0: the data module's search on the store with its trigram indexes; way 1: the same query
// on a copy of the clients without them (a store before the upgrade step).
void BM_ServerFirstScreen(benchmark::State &state)
{
    const Search &s = kSearches[state.range(0)];
    if (!serverDm) {
        state.SkipWithError("no server (VENULUX_BENCH_TABLES_ONLY)");
        return;
    }
    int rows = 0;
    if (state.range(1) == 0) {
        for (auto _ : state) {
            serverDm->SearchClients(QString::fromLatin1(s.number), QString::fromLatin1(s.name));
            rows = readScreen(&serverDm->ClientSearch());
        }
        serverDm->ClientSearch().Close();
    } else {
        const auto [no, name] = patterns(s);
        const QByteArray sql = serverSearch("bench_customers_plain", no, name);
        for (auto _ : state) {
            const records::pg::Result r = admin->connection().exec(
                sql.constData(), {records::pg::Param::text(QString::fromLatin1(no)),
                                  records::pg::Param::text(QString::fromLatin1(name))});
            rows = std::min(r.rows(), kScreenRows);
            for (int i = 0; i < rows; ++i)
                benchmark::DoNotOptimize(r.text(i, 2));
        }
    }
    state.SetLabel(std::string(s.label) + (state.range(1) == 0 ? " indexed" : " before"));
    state.counters["rows"] = rows;
}
BENCHMARK(BM_ServerFirstScreen)->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond);

void setUp()
{
    // The station's tables (made once, kept under $VENULUX_BENCH_DATA; the first open of tables
    // from before the index makes it, and says how long it took).
    shell::setModuleFileNameForTesting(benchdata::bigProgramFolder(kMillion) + QStringLiteral("Venulux"));
    QElapsedTimer opening;
    opening.start();
    tablesDm = std::make_unique<TDm>();
    if (!tablesDm->TablesOpen())
        throw records::DbError(QStringLiteral("the station's tables did not open: ") +
                               tablesDm->StartProblemDetail());
    std::fprintf(stderr, "bench_search: the tables opened in %lld ms\n", qint64(opening.elapsed()));
    makePlainCopy(benchdata::bigProgramFolder(kMillion) + QStringLiteral("data/"));
    // Filling the server takes minutes: left out when only the tables are measured.
    if (qEnvironmentVariableIntValue("VENULUX_BENCH_TABLES_ONLY"))
        return;

    // The server with the same million clients.
    records::pg::Connection postgres(
        {QStringLiteral("host='%1' user=venulux dbname=postgres").arg(server->host), {}, 10000});
    postgres.open();
    postgres.exec("CREATE DATABASE bench");
    records::pg::ConnectionSettings settings{
        QStringLiteral("host='%1' user=venulux dbname=bench").arg(server->host), {}, 10000};
    // Filling a million rows and indexing them runs for minutes.
    settings.statementTimeout_ms = 0;
    admin = std::make_unique<records::pg::PgStore>(settings);
    // The rows go in before the trigram indexes: the upgrade step then builds them in one pass.
    admin->initAtSchema(records::pg::kSchemaVersion - 1);
    records::pg::Connection &c = admin->connection();
    QElapsedTimer filling;
    filling.start();
    c.exec("INSERT INTO customers (c_no, c_name, c_addr, c_tel)"
           " SELECT 'M' || lpad(n::text, 7, '0'),"
           " (ARRAY['Chen','Lin','Huang','Chang','Lee','Wang','Wu','Liu','Tsai','Yang','Hsu','Cheng'])[n % 12 + 1]"
           " || ' ' || (ARRAY['Mei','Hua','Ling','Wei','Jun','Yi','Hao','Ting','Ya','Chun','Fang','Ming','Xin','An'])[(n / 12) % 14 + 1]"
           " || ' ' || (ARRAY['Mei','Hua','Ling','Wei','Jun','Yi','Hao','Ting','Ya','Chun','Fang','Ming','Xin','An'])[(n / 168) % 14 + 1],"
           " 'No. ' || n % 500 || ', Lane 3, Zhongshan Road, Taipei', '02-2' || lpad(n::text, 7, '0')"
           " FROM (SELECT (i::bigint * 7919) % 1000003 AS n FROM generate_series(0, $1 - 1) AS i) AS s",
           {records::pg::Param::int4(kMillion)});
    c.exec("CREATE TABLE bench_customers_plain AS SELECT * FROM customers");
    c.exec("CREATE INDEX ON bench_customers_plain (c_no COLLATE \"C\", c_name COLLATE \"C\", c_id)");
    c.exec("CREATE INDEX ON bench_customers_plain (c_name COLLATE \"C\")");
    admin->upgrade();
    c.exec("VACUUM ANALYZE");
    std::fprintf(stderr, "bench_search: the server's clients made in %lld ms\n", qint64(filling.elapsed()));

    cacheDir = std::make_unique<QTemporaryDir>();
    const QString cache = cacheDir->filePath(QStringLiteral("cache/"));
    settings.statementTimeout_ms = 5000;  // the station's
    serverDm = std::make_unique<TDm>(std::make_unique<records::pg::PgRecordStore>(settings, cache),
                                     records::StationFolders{cacheDir->path() + QLatin1Char('/'), cache, cache});
    if (!serverDm->TablesOpen())
        throw records::DbError(QStringLiteral("the server store did not open: ") + serverDm->StartProblemDetail());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Server s;
    server = &s;
    if (!s.start()) {
        std::fprintf(stderr, "bench_search: the throwaway PostgreSQL server did not start\n");
        return 1;
    }
    try {
        setUp();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_search: %s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    serverDm.reset();
    admin.reset();
    tablesDm.reset();
    sqlite3_close(plainCust);
    return 0;
}
