// SPDX-License-Identifier: GPL-2.0-or-later
// Large tables for the benchmarks, generated once into a folder outside the repository.
#include "bench/BigTables.h"

#include "records/SqlCipherDb.h"
#include "records/TableFiles.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace benchdata {

namespace {

// The folder that holds one subfolder per table size; an unset or empty VENULUX_BENCH_DATA falls
// back to the default.
QString rootFolder()
{
    const char *env = std::getenv("VENULUX_BENCH_DATA");
    return QString::fromLocal8Bit(env && *env ? env : "/tmp/venulux-bench-data");
}

// Adds `slots` picture rows for each of `days` days, the newest yesterday and each older day three
// days before the one after it: days = 3, slots = 6 gives 18 rows dated 1, 4 and 7 days ago. Both
// callers run it inside a transaction.
void insertDays(records::SqlCipherDb &db, qint64 custId, int days, int slots)
{
    records::Statement &vx = db.cached(
        QStringLiteral("insert into vx (M_custid, M_Date, M_Pics) values (?1, ?2, ?3)"));
    const QDate newest = QDate::currentDate().addDays(-1);
    for (int day = 0; day < days; ++day)
        for (int slot = 1; slot <= slots; ++slot) {
            vx.bind(1, custId);
            vx.bind(2, newest.addDays(-day * 3));
            vx.bind(3, slot);
            vx.step();
            // Reset so the cached statement can be bound and stepped again for the next row.
            vx.reset();
        }
}

// Adds one client with a fixed address and telephone and returns the row id the insert gave it.
qint64 insertClient(records::SqlCipherDb &db, const QString &no, const QString &name)
{
    records::Statement &cust = db.cached(QStringLiteral(
        "insert into cust (C_No, C_Name, C_Addr, C_Tel) values (?1, ?2, ?3, ?4)"));
    cust.bind(1, no);
    cust.bind(2, name);
    cust.bind(3, QStringLiteral("No. 5, Lane 3, Zhongshan Road, Taipei"));
    cust.bind(4, QStringLiteral("02-27001234"));
    cust.step();
    cust.reset();
    return db.lastInsertRowId();
}

// The tables are built in a sibling folder, clients-N.building/, and moved into place only at the
// end. bigProgramFolder regenerates whenever data/vx.db is missing, so a run stopped midway leaves
// no data folder and the next run starts over.
void generate(const QString &program, int clients)
{
    const QString folder = program + QStringLiteral("data/");
    const QString building = program.chopped(1) + QStringLiteral(".building/");
    // Clears what an earlier, stopped build left behind.
    QDir(building).removeRecursively();
    records::createEmptyTables(building);
    static const char *const surnames[] = {"Chen", "Lin", "Huang", "Chang", "Lee", "Wang",
                                           "Wu", "Liu", "Tsai", "Yang", "Hsu", "Cheng"};
    static const char *const given[] = {"Mei", "Hua", "Ling", "Wei", "Jun", "Yi", "Hao",
                                        "Ting", "Ya", "Chun", "Fang", "Ming", "Xin", "An"};
    {
        records::SqlCipherDb db;
        db.open(building, records::defaultTablePassword());
        records::Transaction t(db);
        records::Statement &cust = db.cached(QStringLiteral(
            "insert into cust (C_No, C_Name, C_Addr, C_Tel) values (?1, ?2, ?3, ?4)"));
        for (int i = 0; i < clients; ++i) {
            // Spreads the member numbers instead of counting up: i = 1 gives n = 7919, so member
            // number M0007919. n stays below 1000003, so seven digits always hold it, and the name
            // parts are picked by n as well.
            const int n = int((i * 7919LL) % 1000003);
            cust.bind(1, QStringLiteral("M%1").arg(n, 7, 10, QLatin1Char('0')));
            cust.bind(2, QStringLiteral("%1 %2 %3").arg(QLatin1String(surnames[n % 12]),
                                                        QLatin1String(given[(n / 12) % 14]),
                                                        QLatin1String(given[(n / 168) % 14])));
            cust.bind(3, QStringLiteral("No. %1, Lane 3, Zhongshan Road, Taipei").arg(n % 500));
            cust.bind(4, QStringLiteral("02-2%1").arg(n, 7, 10, QLatin1Char('0')));
            cust.step();
            cust.reset();
            // Every hundredth client, starting with the first, gets three days of six rows.
            // lastInsertRowId is the id of the client just inserted.
            if (i % 100 == 0)
                insertDays(db, db.lastInsertRowId(), 3, 6);
        }
        // These are inserted after all the numbered clients, in the order bigClients relies on.
        insertDays(db, insertClient(db, QStringLiteral("D-10"), QStringLiteral("Ten Days")), 10, 6);
        insertDays(db, insertClient(db, QStringLiteral("D-1000"), QStringLiteral("Thousand Days")),
                   1000, 6);
        insertDays(db, insertClient(db, QStringLiteral("D-2000"), QStringLiteral("Two Thousand Days")),
                   2000, 6);
        t.commit();
    }
    // The program folder is emptied only now, after the tables are complete. It then gets an empty
    // Venulux file beside data/.
    QDir(program).removeRecursively();
    QDir().mkpath(program);
    QFile exe(program + QStringLiteral("Venulux"));
    exe.open(QIODevice::WriteOnly);
    exe.close();
    // The trailing slashes are dropped, so clients-N.building becomes clients-N/data.
    QDir().rename(building.chopped(1), folder.chopped(1));
}

} // namespace

QString bigProgramFolder(int clients)
{
    const QString program = rootFolder() + QStringLiteral("/clients-%1/").arg(clients);
    if (!QFileInfo::exists(program + QStringLiteral("data/vx.db"))) {
        QDir().mkpath(rootFolder());
        generate(program, clients);
    }
    return program;
}

// This holds while the cust table starts empty and row ids run from 1 in insert order: with 1000
// clients, the three get ids 1001, 1002 and 1003.
BigClients bigClients(int clients)
{
    // The three are added after the others, in this order.
    return {clients + 1, clients + 2, clients + 3};
}

// Opens an existing data folder and adds the days in one transaction, six rows a day, dated as
// insertDays dates them.
void addDays(const QString &dataFolder, int custId, int days)
{
    records::SqlCipherDb db;
    db.open(dataFolder, records::defaultTablePassword());
    records::Transaction t(db);
    insertDays(db, custId, days, 6);
    t.commit();
}

} // namespace benchdata
