// SPDX-License-Identifier: GPL-2.0-or-later
// The measurements kept with the pictures in vx.db: the table vx_measure, its rows and its trigger.
#include "records/MeasurementTable.h"

#include "records/Log.h"

#include <sqlcipher/sqlite3.h>

namespace records {

namespace {

// The order here fixes the column indexes 0 to 7 in readRows and the placeholders ?1 to ?8 in
// writeMeasurement. Change all three together.
const QString kColumns = QStringLiteral(
    "M_custid, M_Date, M_Pics, MS_confirmed, MS_engine, MS_when, MS_um_per_pixel, MS_document");

// Kept in UTC, to the millisecond, as ISO text: sorts as it reads.
QString whenText(const QDateTime &when)
{
    // An invalid time is stored as the current one. 10:15:30.250 at +02:00 becomes
    // "…T08:15:30.250Z".
    return (when.isValid() ? when.toUTC() : QDateTime::currentDateTimeUtc()).toString(Qt::ISODateWithMs);
}

// where is pasted into the SQL, so each distinct condition gets its own cached statement. params
// bind in order to ?1, ?2 and so on. The statement is reset on success and on any throw, so the
// cached statement can be used again.
std::vector<StoredMeasurement> readRows(SqlCipherDb &db, const QString &where, const QVariantList &params)
{
    Statement &st = db.cached(QStringLiteral("select %1 from vx_measure where %2 order by M_Date, M_custid, M_Pics")
                                  .arg(kColumns, where));
    std::vector<StoredMeasurement> found;
    try {
        for (int i = 0; i < params.size(); ++i)
            st.bind(i + 1, params[i]);
        while (st.step()) {
            StoredMeasurement m;
            m.clientId = st.column(0, FieldType::Integer).toInt();
            m.day = st.column(1, FieldType::Date).toDate();
            m.slot = st.column(2, FieldType::SmallInt).toInt();
            m.confirmed = st.column(3, FieldType::Integer).toInt() != 0;
            m.engineVersion = st.column(4, FieldType::String).toString();
            // Text that does not parse as ISO gives an invalid QDateTime rather than an error.
            m.when = QDateTime::fromString(st.column(5, FieldType::String).toString(), Qt::ISODateWithMs).toUTC();
            m.umPerPixel = st.real(6);
            m.document = st.blob(7);
            found.push_back(std::move(m));
        }
    } catch (...) {
        st.reset();
        throw;
    }
    st.reset();
    return found;
}

// Steps until the statement has no more rows, discarding any it returns, and resets it on every
// path, as readRows does.
void run(Statement &st, const QVariantList &params)
{
    try {
        for (int i = 0; i < params.size(); ++i)
            st.bind(i + 1, params[i]);
        while (st.step()) {
        }
    } catch (...) {
        st.reset();
        throw;
    }
    st.reset();
}

} // namespace

// The prefix names the table, index and trigger. If one client has two vx rows for slot 2 on a
// day, deleting the first keeps the measurement, and deleting the second removes it.
QString measurementTableSchema(const QString &schemaPrefix)
{
    return QStringLiteral(
               "CREATE TABLE IF NOT EXISTS %1vx_measure ("
               " M_custid INTEGER NOT NULL,"
               " M_Date DATE NOT NULL,"
               " M_Pics SMALLINT NOT NULL,"
               " MS_confirmed INTEGER NOT NULL,"
               " MS_engine TEXT NOT NULL,"
               " MS_when TEXT NOT NULL,"
               " MS_um_per_pixel REAL NOT NULL,"
               " MS_document BLOB NOT NULL,"
               " PRIMARY KEY (M_custid, M_Date, M_Pics));"
               "CREATE INDEX IF NOT EXISTS %1vx_measure_day ON vx_measure (M_Date);"
               // A picture row that goes takes its measurement, unless the same slot's row is
               // there twice (the tables never had a key that forbids it).
               "CREATE TRIGGER IF NOT EXISTS %1vx_measure_gone AFTER DELETE ON vx BEGIN"
               " DELETE FROM vx_measure WHERE M_custid = old.M_custid AND M_Date = old.M_Date"
               " AND M_Pics = old.M_Pics AND NOT EXISTS (SELECT 1 FROM vx WHERE M_custid = old.M_custid"
               " AND M_Date = old.M_Date AND M_Pics = old.M_Pics); END")
        .arg(schemaPrefix);
}

void ensureMeasurementTable(sqlite3 *db)
{
    // Only all three names in the attached vx schema skip the work. A partial set runs the whole
    // schema again, and IF NOT EXISTS leaves the parts already there alone.
    int present = 0;
    {
        Statement st(db, QStringLiteral("SELECT count(*) FROM vx.sqlite_master WHERE name IN "
                                        "('vx_measure', 'vx_measure_day', 'vx_measure_gone')"));
        if (st.step())
            present = st.column(0, FieldType::Integer).toInt();
    }
    if (present == 3)
        return;
    // BEGIN IMMEDIATE takes the write lock before anything is made, so the table, index and
    // trigger appear together or not at all.
    const QByteArray sql =
        (QStringLiteral("BEGIN IMMEDIATE;") + measurementTableSchema(QStringLiteral("vx.")) + QStringLiteral(";COMMIT;"))
            .toUtf8();
    char *error = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        qCWarning(lcRecords) << "vx.db: the measurement table cannot be made:" << (error ? error : "");
        sqlite3_free(error);
        // A failure after BEGIN leaves the transaction open, with autocommit off. Rolling it back
        // keeps the connection usable.
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return;
    }
    qCInfo(lcRecords) << "vx.db: measurement table made";
}

void writeMeasurement(SqlCipherDb &db, const StoredMeasurement &m)
{
    // The picture row is checked first, so no measurement is ever stored without a vx row that has
    // the same key.
    Statement &row = db.cached(QStringLiteral("select 1 from vx where M_custid = ?1 and M_Date = ?2 and M_Pics = ?3"));
    bool there = false;
    try {
        row.bind(1, m.clientId);
        row.bind(2, m.day);
        row.bind(3, m.slot);
        there = row.step();
    } catch (...) {
        row.reset();
        throw;
    }
    row.reset();
    if (!there)
        throw DbError(QStringLiteral("Client %1 has no picture %2 on %3 to keep a measurement with")
                          .arg(m.clientId)
                          .arg(m.slot)
                          .arg(m.day.toString(Qt::ISODate)));
    // "insert or replace" on the primary key replaces the slot's earlier measurement. confirmed is
    // stored as 0 or 1.
    run(db.cached(QStringLiteral("insert or replace into vx_measure (%1) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
                      .arg(kColumns)),
        {m.clientId, m.day, m.slot, int(m.confirmed), m.engineVersion, whenText(m.when), m.umPerPixel,
         // Never null: an empty document is stored as empty bytes.
         m.document.isNull() ? QByteArray("") : m.document});
}

void removeMeasurement(SqlCipherDb &db, int clientId, const QDate &day, int slot)
{
    run(db.cached(QStringLiteral("delete from vx_measure where M_custid = ?1 and M_Date = ?2 and M_Pics = ?3")),
        {clientId, day, slot});
}

std::vector<StoredMeasurement> readSlotMeasurement(SqlCipherDb &db, int clientId, const QDate &day, int slot)
{
    return readRows(db, QStringLiteral("M_custid = ?1 and M_Date = ?2 and M_Pics = ?3"), {clientId, day, slot});
}

std::vector<StoredMeasurement> readDayMeasurements(SqlCipherDb &db, int clientId, const QDate &day)
{
    return readRows(db, QStringLiteral("M_custid = ?1 and M_Date = ?2"), {clientId, day});
}

std::vector<StoredMeasurement> readClientMeasurements(SqlCipherDb &db, int clientId)
{
    return readRows(db, QStringLiteral("M_custid = ?1"), {clientId});
}

std::vector<StoredMeasurement> readAllMeasurements(SqlCipherDb &db)
{
    // The condition "1" matches every row.
    return readRows(db, QStringLiteral("1"), {});
}

std::vector<StoredMeasurement> readPeriodMeasurements(SqlCipherDb &db, const QDate &from, const QDate &to,
                                                      bool confirmedOnly)
{
    // With confirmedOnly false, ?3 is 0 and the confirmed test always holds. With it true, ?3 is 1
    // and only rows with MS_confirmed not 0 pass.
    return readRows(db, QStringLiteral("M_Date >= ?1 and M_Date <= ?2 and (MS_confirmed <> 0 or ?3 = 0)"),
                    {from, to, int(confirmedOnly)});
}

} // namespace records
