// SPDX-License-Identifier: GPL-2.0-or-later
// The one encrypted connection over the two table files, its statements and its transaction guard.
#include "app/records/SqlCipherDb.h"

#include "app/records/TableFiles.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

// Makes the SQLCipher header declare the key functions, such as sqlite3_key, used below.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

namespace records {

namespace {

// Larger cipher pages mean fewer page decryptions per scan; the same size must be used for
// creating and for opening a file.
constexpr int kCipherPageSize = 4096;
// About 16 MB of decrypted pages per file, so that a search over many clients stays in memory.
constexpr int kCacheKiB = 16000;

QString fileOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

// A read-write URI that refuses to create a missing file.
QByteArray existingFileUri(const QString &path)
{
    // The mode parameter only takes effect because the connection is opened with SQLITE_OPEN_URI.
    return QUrl::fromLocalFile(path).toEncoded() + "?mode=rw";
}

QString describe(int rc, const QString &file)
{
    // Masks an extended code down to its primary code, so all of the variants of a code share one
    // message; other codes fall back to sqlite3_errstr on the full code.
    switch (rc & 0xff) {
    case SQLITE_CANTOPEN:
        return QStringLiteral("%1 is missing or cannot be opened").arg(file);
    case SQLITE_NOTADB:
        return QStringLiteral("%1 cannot be read: wrong table password or damaged file").arg(file);
    case SQLITE_CORRUPT:
        return QStringLiteral("%1 is damaged").arg(file);
    case SQLITE_READONLY:
        return QStringLiteral("%1 is read-only").arg(file);
    default:
        return QStringLiteral("%1: %2").arg(file, QString::fromUtf8(sqlite3_errstr(rc)));
    }
}

void execRaw(sqlite3 *db, const char *sql, const QString &file)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw DbError(describe(sqlite3_extended_errcode(db), file));
}

// Sets the key and the cipher layout on a fresh connection; nothing is read yet.
void keyConnection(sqlite3 *db, const QByteArray &password, const QString &file)
{
    // The key is only tried on the first read, so a wrong password shows up later as
    // SQLITE_NOTADB, which describe reports as a wrong password or a damaged file.
    if (sqlite3_key(db, password.constData(), int(password.size())) != SQLITE_OK)
        throw DbError(QStringLiteral("%1: the table password cannot be set").arg(file));
    const QByteArray pageSize = QByteArray::number(kCipherPageSize);
    execRaw(db, "PRAGMA cipher_page_size = " + pageSize, file);
    // Attached files take the default layout of the process.
    execRaw(db, "PRAGMA cipher_default_page_size = " + pageSize, file);
}

// Compares names case-insensitively; column 1 of table_info is the column name, extra columns are
// allowed, and a missing table yields no rows and so false.
bool tableHasColumns(sqlite3 *db, const char *schema, const char *table, const QStringList &columns)
{
    Statement st(db, QStringLiteral("PRAGMA %1.table_info(%2)")
                         .arg(QLatin1String(schema), QLatin1String(table)));
    QStringList found;
    while (st.step())
        found << st.column(1, FieldType::String).toString().toLower();
    for (const QString &c : columns) {
        if (!found.contains(c.toLower()))
            return false;
    }
    return true;
}

} // namespace

// ---- Statement ----

Statement::Statement(sqlite3 *db, const QString &sql) : db_(db)
{
    if (!db_)
        throw DbError(QStringLiteral("The tables are closed"));
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db_, text.constData(), int(text.size()), &stmt_, nullptr) != SQLITE_OK)
        throw DbError(QStringLiteral("SQL error: %1").arg(QString::fromUtf8(sqlite3_errmsg(db_))));
    // SQL made only of whitespace or comments prepares without error but gives a null statement.
    if (!stmt_)
        throw DbError(QStringLiteral("SQL error: empty statement"));
}

Statement::~Statement()
{
    sqlite3_finalize(stmt_);
}

void Statement::bind(int index, const QVariant &value)
{
    int rc = SQLITE_OK;
    // Both an invalid variant and a null one bind SQL NULL.
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::QDate: {
            // Dates are stored as ISO text (yyyy-MM-dd), the form column() parses back.
            const QByteArray t = value.toDate().toString(Qt::ISODate).toUtf8();
            rc = sqlite3_bind_text(stmt_, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            // A Bool is bound as 0 or 1.
            rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
            break;
        case QMetaType::QByteArray: {
            // Raw bytes (the key of an attached file) go in unchanged.
            const QByteArray b = value.toByteArray();
            rc = sqlite3_bind_blob(stmt_, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt_, index, value.toDouble());
            break;
        default: {
            const QByteArray t = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since t is destroyed at the end of the
            // case; any type not listed is bound as its string text.
            rc = sqlite3_bind_text(stmt_, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        throw DbError(QStringLiteral("SQL error: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
}

// A name the statement does not use is ignored, so one set of values can serve several statements.
void Statement::bind(const QString &name, const QVariant &value)
{
    const QByteArray key = (QLatin1Char(':') + name).toUtf8();
    const int index = sqlite3_bind_parameter_index(stmt_, key.constData());
    if (index > 0)
        bind(index, value);
}

int Statement::parameterCount() const
{
    return sqlite3_bind_parameter_count(stmt_);
}

// Strips the prefix character, so ":name" gives "name"; a "?" parameter has no name and gives an
// empty string.
QString Statement::parameterName(int index) const
{
    const char *name = sqlite3_bind_parameter_name(stmt_, index);
    QString s = name ? QString::fromUtf8(name) : QString();
    if (!s.isEmpty() && (s[0] == QLatin1Char(':') || s[0] == QLatin1Char('@') || s[0] == QLatin1Char('$')))
        s.remove(0, 1);
    return s;
}

bool Statement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The code and message are captured before the reset, because the reset could replace them.
    const int code = sqlite3_extended_errcode(db_);
    const QString msg = QString::fromUtf8(sqlite3_errmsg(db_));
    sqlite3_reset(stmt_);
    if ((code & 0xff) == SQLITE_CONSTRAINT)
        throw DbError(QStringLiteral("The row was refused: %1").arg(msg));
    throw DbError(QStringLiteral("Table error: %1").arg(msg));
}

void Statement::reset()
{
    sqlite3_reset(stmt_);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(stmt_);
}

QString Statement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

FieldType Statement::columnType(int column) const
{
    const char *decl = sqlite3_column_decltype(stmt_, column);
    if (!decl) {
        // An expression: go by what it holds.
        return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER ? FieldType::Integer
                                                                     : FieldType::String;
    }
    // Matches by substring in this order; SMALLINT must come before INT because "SMALLINT"
    // contains "INT". Examples: "smallint" gives SmallInt, "INTEGER" gives Integer, "DATETIME"
    // gives Date, "VARCHAR(40)" gives String.
    const QByteArray d = QByteArray(decl).toUpper();
    if (d.contains("SMALLINT"))
        return FieldType::SmallInt;
    if (d.contains("INT"))
        return FieldType::Integer;
    if (d.contains("DATE"))
        return FieldType::Date;
    if (d.contains("MEMO"))
        return FieldType::Memo;
    return FieldType::String;
}

QVariant Statement::column(int column, FieldType type) const
{
    // NULL gives an invalid QVariant whatever type is asked for.
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL)
        return {};
    switch (type) {
    case FieldType::AutoInc:
    case FieldType::Integer:
    case FieldType::SmallInt:
        // The 64-bit value is narrowed to int.
        return QVariant(int(sqlite3_column_int64(stmt_, column)));
    case FieldType::Date: {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
        const QDate d = QDate::fromString(QString::fromUtf8(t), Qt::ISODate);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case FieldType::String:
    case FieldType::Memo:
        break;
    }
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    // Passing the byte count keeps any embedded NUL bytes in the text.
    return QVariant(QString::fromUtf8(t, sqlite3_column_bytes(stmt_, column)));
}

// ---- SqlCipherDb ----

SqlCipherDb::SqlCipherDb() = default;

SqlCipherDb::~SqlCipherDb()
{
    close();
}

// close() runs first and db_ is set only at the end, so any failure leaves the object closed, with
// guard closing the half-opened connection.
void SqlCipherDb::open(const QString &dataFolder, const QByteArray &password)
{
    close();
    const QString custPath = dataFolder + QLatin1String(kCustFile);
    const QString vxPath = dataFolder + QLatin1String(kVxFile);
    const QString custName = QLatin1String(kCustFile);
    const QString vxName = QLatin1String(kVxFile);

    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(existingFileUri(custPath).constData(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
    // Owns db until it is handed to db_.
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> guard(db, sqlite3_close);
    // sqlite3_open_v2 can return a handle even when it fails, so the guard is created before rc is
    // checked.
    if (rc != SQLITE_OK)
        throw DbError(describe(rc, custName));
    // Enables the extended codes that describe masks and that step reads back.
    sqlite3_extended_result_codes(db, 1);
    keyConnection(db, password, custName);
    // The first real read of the file; a wrong password or a damaged file fails here.
    execRaw(db, "SELECT count(*) FROM main.sqlite_master", custName);

    {
        // The KEY clause keys the attached file with the same password, bound as a raw blob.
        Statement attach(db, QStringLiteral("ATTACH DATABASE ?1 AS vx KEY ?2"));
        attach.bind(1, QString::fromUtf8(existingFileUri(vxPath)));
        attach.bind(2, password);
        try {
            attach.step();
        } catch (const DbError &) {
            // The error is rewritten so that it names the picture file rather than the client
            // file.
            throw DbError(describe(sqlite3_extended_errcode(db), vxName));
        }
    }
    execRaw(db, "SELECT count(*) FROM vx.sqlite_master", vxName);

    if (!tableHasColumns(db, "main", "cust", {"C_No", "C_Id", "C_Name", "C_Addr", "C_Tel"}))
        throw DbError(QStringLiteral("%1 holds no client table").arg(custName));
    if (!tableHasColumns(db, "vx", "vx", {"M_custid", "M_Date", "M_Pics", "M_memo"}))
        throw DbError(QStringLiteral("%1 holds no picture table").arg(vxName));

    // A rollback journal (not WAL) keeps each file complete on its own once a transaction ends,
    // and makes a transaction over both files atomic.
    execRaw(db, "PRAGMA main.journal_mode = DELETE", custName);
    execRaw(db, "PRAGMA vx.journal_mode = DELETE", vxName);
    // A negative cache_size is read by SQLite as KiB rather than as a page count.
    const QByteArray cache = QByteArray::number(-kCacheKiB);
    execRaw(db, "PRAGMA main.cache_size = " + cache, custName);
    execRaw(db, "PRAGMA vx.cache_size = " + cache, vxName);

    db_ = guard.release();
}

void SqlCipherDb::close() noexcept
{
    if (!db_)
        return;
    // Finalizing the cached statements first lets sqlite3_close_v2 close the connection at once.
    cache_.clear();
    if (!sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // Any open transaction was rolled back above, so no savepoint remains and the depth starts
    // again from zero.
    savepoints_ = 0;
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

// Each distinct SQL text is prepared once and reset before it is returned; reset keeps earlier
// bindings, so a caller must bind every parameter again.
Statement &SqlCipherDb::cached(const QString &sql)
{
    if (!db_)
        throw DbError(QStringLiteral("The tables are closed"));
    auto it = cache_.find(sql);
    if (it == cache_.end())
        it = cache_.emplace(sql, std::make_unique<Statement>(db_, sql)).first;
    it->second->reset();
    return *it->second;
}

// Runs the statement to completion and discards any rows; only the first statement in sql is
// prepared.
void SqlCipherDb::exec(const QString &sql)
{
    Statement st(db_, sql);
    while (st.step()) {
    }
}

// Returns 0 while the tables are closed.
qint64 SqlCipherDb::lastInsertRowId() const
{
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

void SqlCipherDb::createFile(const QString &path, const QByteArray &password, const QString &schema)
{
    const QString name = fileOf(path);
    if (QFileInfo::exists(path))
        throw DbError(QStringLiteral("%1 exists already").arg(name));

    // A unique name beside the final one; the file only takes its real name once complete.
    QTemporaryFile temp(path + QStringLiteral(".new-XXXXXX"));
    if (!temp.open())
        throw DbError(QStringLiteral("%1 cannot be created: %2").arg(name, temp.errorString()));
    const QString tempPath = temp.fileName();
    // Closed so that SQLite opens the file itself; an empty file is a valid new database.
    temp.close();

    {
        sqlite3 *db = nullptr;
        const int rc = sqlite3_open_v2(QFile::encodeName(tempPath).constData(), &db,
                                       SQLITE_OPEN_READWRITE, nullptr);
        std::unique_ptr<sqlite3, int (*)(sqlite3 *)> guard(db, sqlite3_close);
        if (rc != SQLITE_OK)
            throw DbError(describe(rc, name));
        keyConnection(db, password, name);
        execRaw(db, "PRAGMA journal_mode = DELETE", name);
        // The whole schema runs in one transaction, so a failing statement leaves no tables
        // behind.
        const QByteArray sql = "BEGIN;" + schema.toUtf8() + ";COMMIT;";
        execRaw(db, sql.constData(), name);
    }
    if (!temp.rename(path))
        throw DbError(QStringLiteral("%1 cannot be put in place: %2").arg(name, temp.errorString()));
    // After the rename the temporary object refers to the final file, so auto-removal is turned
    // off to keep it.
    temp.setAutoRemove(false);
}

// ---- Transaction ----

Transaction::Transaction(SqlCipherDb &db) : db_(db)
{
    // Names are numbered by nesting depth, so nested guards stay distinct: the outer one is
    // vxguard0, an inner one vxguard1.
    name_ = QStringLiteral("vxguard%1").arg(db_.savepoints_);
    db_.exec(QStringLiteral("SAVEPOINT ") + name_);
    ++db_.savepoints_;
}

Transaction::~Transaction()
{
    // Nothing is undone after commit, or once close() has already rolled everything back.
    if (done_ || !db_.isOpen())
        return;
    --db_.savepoints_;
    try {
        // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes it.
        db_.exec(QStringLiteral("ROLLBACK TO ") + name_);
        db_.exec(QStringLiteral("RELEASE ") + name_);
    } catch (const DbError &) {
        // The connection itself failed; nothing more can be undone from here.
    }
}

void Transaction::commit()
{
    if (done_)
        return;
    // Releasing the outermost savepoint commits to both files; an inner one merges into the
    // enclosing savepoint.
    db_.exec(QStringLiteral("RELEASE ") + name_);
    --db_.savepoints_;
    done_ = true;
}

} // namespace records
