// SPDX-License-Identifier: GPL-2.0-or-later
// The one encrypted connection over the two table files, its statements and its transaction guard.
#include "records/SqlCipherDb.h"

#include "records/Log.h"
#include "records/MeasurementTable.h"
#include "records/SearchIndex.h"
#include "records/TableFiles.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <QUrl>

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <pthread.h>

#include <thread>
#include <utility>

namespace records {

namespace {

// Larger cipher pages mean fewer page decryptions per scan; the same size must be used for
// creating and for opening a file.
constexpr int kCipherPageSize = 4096;
// Decrypted pages kept per file. The client file gets more, so that the index a client search
// walks stays decrypted between searches in a store of a million clients; the cache only fills
// as far as a search reads.
constexpr int kCustCacheKiB = 64000;
constexpr int kVxCacheKiB = 16000;

QString fileOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

// A read-write URI that refuses to create a missing file.
QByteArray existingFileUri(const QString &path)
{
    return QUrl::fromLocalFile(path).toEncoded() + "?mode=rw";
}

QString describe(int rc, const QString &file)
{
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

// Key material is wiped as soon as it has been handed to the cipher library.
struct KeyBytes {
    QByteArray bytes;
    KeyBytes() = default;
    KeyBytes(const KeyBytes &) = delete;
    KeyBytes &operator=(const KeyBytes &) = delete;
    ~KeyBytes()
    {
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    }
};

// How the cipher library turns a passphrase into a page key: PBKDF2 over the file's salt (its
// first 16 bytes) with the library's iteration count and digest, 32 key bytes.
struct KeyDerivation {
    int iterations = 0;
    const EVP_MD *digest = nullptr;
};

KeyDerivation libraryKeyDerivation()
{
    KeyDerivation kdf;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return kdf;
    }
    auto pragma = [db](const char *sql) {
        QByteArray answer;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && st
            && sqlite3_step(st) == SQLITE_ROW)
            answer = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return answer;
    };
    kdf.iterations = pragma("PRAGMA cipher_default_kdf_iter").toInt();
    // Libraries before 4.0 know only SHA1 and do not answer this pragma.
    const QByteArray algorithm = pragma("PRAGMA cipher_default_kdf_algorithm").toUpper();
    if (algorithm.isEmpty() || algorithm.endsWith("SHA1"))
        kdf.digest = EVP_sha1();
    else if (algorithm.endsWith("SHA256"))
        kdf.digest = EVP_sha256();
    else if (algorithm.endsWith("SHA512"))
        kdf.digest = EVP_sha512();
    sqlite3_close(db);
    return kdf;
}

// The page key of one table file in the library's raw key form x'<hex>', derived from the
// passphrase exactly as the library would. Empty when the file or the settings cannot be read;
// the caller then keys with the passphrase itself.
void deriveRawKey(const QString &path, const QByteArray &password, const KeyDerivation &kdf,
                  KeyBytes *out)
{
    constexpr int kSaltBytes = 16;
    constexpr int kKeyBytes = 32;
    if (kdf.iterations <= 0 || !kdf.digest)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray salt = file.read(kSaltBytes);
    if (salt.size() != kSaltBytes)
        return;
    KeyBytes key;
    key.bytes.resize(kKeyBytes);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), kSaltBytes,
                          kdf.iterations, kdf.digest, kKeyBytes,
                          reinterpret_cast<unsigned char *>(key.bytes.data()))
        != 1)
        return;
    out->bytes = "x'" + key.bytes.toHex() + "'";
}

void execRaw(sqlite3 *db, const char *sql, const QString &file)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw DbError(describe(sqlite3_extended_errcode(db), file));
}

// Sets the key (a passphrase or a raw key) and the cipher layout on a fresh connection; nothing
// is read yet.
void keyConnection(sqlite3 *db, const QByteArray &password, const QString &file)
{
    if (sqlite3_key(db, password.constData(), int(password.size())) != SQLITE_OK)
        throw DbError(QStringLiteral("%1: the table password cannot be set").arg(file));
    const QByteArray pageSize = QByteArray::number(kCipherPageSize);
    execRaw(db, "PRAGMA cipher_page_size = " + pageSize, file);
    // Attached files take the default layout of the process.
    execRaw(db, "PRAGMA cipher_default_page_size = " + pageSize, file);
}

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
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(stmt_, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::QDate: {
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
            rc = sqlite3_bind_text(stmt_, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        throw DbError(QStringLiteral("SQL error: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
}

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
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL)
        return {};
    switch (type) {
    case FieldType::AutoInc:
    case FieldType::Integer:
    case FieldType::SmallInt:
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
    return QVariant(QString::fromUtf8(t, sqlite3_column_bytes(stmt_, column)));
}

QByteArray Statement::blob(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt_, column));
    return QByteArray(data, sqlite3_column_bytes(stmt_, column));
}

double Statement::real(int column) const
{
    return sqlite3_column_double(stmt_, column);
}

// ---- SqlCipherDb ----

SqlCipherDb::SqlCipherDb() = default;

SqlCipherDb::~SqlCipherDb()
{
    close();
}

void SqlCipherDb::open(const QString &dataFolder, const QByteArray &password)
{
    close();
    // Each file has its own salt, so each needs its own slow key derivation: both run at once,
    // the picture table's on a second thread. A key that does not open its file (other cipher
    // settings) is replaced by the passphrase, with which the library derives it itself.
    const KeyDerivation kdf = libraryKeyDerivation();
    KeyBytes custKey, vxKey;
    {
        const QString vxFile = dataFolder + QLatin1String(kVxFile);
        std::thread vxThread([&] { deriveRawKey(vxFile, password, kdf, &vxKey); });
        pthread_setname_np(vxThread.native_handle(), "vx-tablekey");
        deriveRawKey(dataFolder + QLatin1String(kCustFile), password, kdf, &custKey);
        vxThread.join();
    }
    if (!custKey.bytes.isEmpty() && !vxKey.bytes.isEmpty()) {
        try {
            openKeyed(dataFolder, custKey.bytes, vxKey.bytes);
            return;
        } catch (const DbError &) {
            qCDebug(lcRecords) << "derived keys refused; keying with the passphrase";
        }
    }
    openKeyed(dataFolder, password, password);
}

void SqlCipherDb::openKeyed(const QString &dataFolder, const QByteArray &custKey,
                            const QByteArray &vxKey)
{
    const QString custPath = dataFolder + QLatin1String(kCustFile);
    const QString vxPath = dataFolder + QLatin1String(kVxFile);
    const QString custName = QLatin1String(kCustFile);
    const QString vxName = QLatin1String(kVxFile);

    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(existingFileUri(custPath).constData(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
    // Owns db until it is handed to db_.
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> guard(db, sqlite3_close);
    if (rc != SQLITE_OK)
        throw DbError(describe(rc, custName));
    sqlite3_extended_result_codes(db, 1);
    keyConnection(db, custKey, custName);
    execRaw(db, "SELECT count(*) FROM main.sqlite_master", custName);

    {
        Statement attach(db, QStringLiteral("ATTACH DATABASE ?1 AS vx KEY ?2"));
        attach.bind(1, QString::fromUtf8(existingFileUri(vxPath)));
        attach.bind(2, vxKey);
        try {
            attach.step();
        } catch (const DbError &) {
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
    execRaw(db, "PRAGMA main.cache_size = " + QByteArray::number(-kCustCacheKiB), custName);
    execRaw(db, "PRAGMA vx.cache_size = " + QByteArray::number(-kVxCacheKiB), vxName);

    // The rows of one client's day and slot are found by this index, so that finding them
    // does not depend on how many days the client has. Tables made before it get it on their
    // first open; a file that cannot be written works without it, only slower.
    if (sqlite3_exec(db, "CREATE INDEX IF NOT EXISTS vx.index_vx_day ON vx (M_custid, M_Date, M_Pics)",
                     nullptr, nullptr, nullptr)
        != SQLITE_OK)
        qCWarning(lcRecords) << vxName << "index_vx_day cannot be made:" << sqlite3_errmsg(db);
    // The same for the client search's index; at a million clients it takes about a minute.
    hasSearchIndex_ = ensureSearchIndex(db);
    // The measurements kept with the pictures: vx.db of a folder or backup from before them
    // gets their table here.
    ensureMeasurementTable(db);

    db_ = guard.release();
}

void SqlCipherDb::close() noexcept
{
    if (!db_)
        return;
    cache_.clear();
    if (!sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    savepoints_ = 0;
    hasSearchIndex_ = false;
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void SqlCipherDb::takeOver(SqlCipherDb &other) noexcept
{
    if (&other == this)
        return;
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    other.cache_.clear();
    savepoints_ = std::exchange(other.savepoints_, 0);
    hasSearchIndex_ = std::exchange(other.hasSearchIndex_, false);
}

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

void SqlCipherDb::exec(const QString &sql)
{
    Statement st(db_, sql);
    while (st.step()) {
    }
}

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
        const QByteArray sql = "BEGIN;" + schema.toUtf8() + ";COMMIT;";
        execRaw(db, sql.constData(), name);
    }
    if (!temp.rename(path))
        throw DbError(QStringLiteral("%1 cannot be put in place: %2").arg(name, temp.errorString()));
    temp.setAutoRemove(false);
}

// ---- Transaction ----

Transaction::Transaction(SqlCipherDb &db) : db_(db)
{
    name_ = QStringLiteral("vxguard%1").arg(db_.savepoints_);
    db_.exec(QStringLiteral("SAVEPOINT ") + name_);
    ++db_.savepoints_;
}

Transaction::~Transaction()
{
    if (done_ || !db_.isOpen())
        return;
    --db_.savepoints_;
    try {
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
    db_.exec(QStringLiteral("RELEASE ") + name_);
    --db_.savepoints_;
    done_ = true;
}

} // namespace records
