// SPDX-License-Identifier: GPL-2.0-or-later
// The two table files' layout, their creation, and the table password setting.
#include "records/TableFiles.h"

#include "records/BackupFormat.h"
#include "records/BackupJournal.h"
#include "records/FileError.h"
#include "records/InstallationSettings.h"
#include "records/JpegFiles.h"
#include "records/MeasurementTable.h"
#include "records/SearchIndex.h"
#include "records/SqlCipherDb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

// Defined before the include so that the SQLCipher header declares sqlite3_key and sqlite3_rekey,
// which the opening and rekeying below call.
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#ifndef VENULUX_DEFAULT_TABLE_PASSWORD
#error "VENULUX_DEFAULT_TABLE_PASSWORD is set by the build (CMake cache variable)"
#endif

namespace records {

namespace {

// Widths are checked by the table as well, so that no way of writing can store a longer text.
const char *const kCustSchema =
    "CREATE TABLE cust ("
    " C_No VARCHAR(20) CHECK (length(C_No) <= 20),"
    " C_Id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " C_Name VARCHAR(30) CHECK (length(C_Name) <= 30),"
    " C_Addr VARCHAR(60) CHECK (length(C_Addr) <= 60),"
    " C_Tel VARCHAR(30) CHECK (length(C_Tel) <= 30));"
    "CREATE INDEX index_cust_no ON cust (C_No, C_Name)";

const char *const kVxSchema =
    "CREATE TABLE vx ("
    " M_custid INTEGER,"
    " M_Date DATE,"
    " M_Pics SMALLINT,"
    " M_memo MEMO TEXT);"
    "CREATE INDEX index_vx ON vx (M_custid)";

// The cipher layout the connection in SqlCipherDb.cpp uses for every table file.
constexpr const char *kCipherPageSizePragma = "PRAGMA cipher_page_size = 4096";

// Owns one handle for a scope. sqlite3_close accepts nullptr, and it also frees a handle left by a
// failed sqlite3_open_v2, so every path out of a function closes the file.
struct Connection {
    sqlite3 *db = nullptr;
    ~Connection() { sqlite3_close(db); }
};

// Runs SQL whose rows are not needed. It is used right after keying, where a failure most often
// means a wrong key, so the message names both causes with SQLite's own text.
void runOn(sqlite3 *db, const char *sql, const QString &file)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DbError(QStringLiteral("%1 cannot be read: wrong table password or damaged file (%2)")
                          .arg(file, QString::fromUtf8(sqlite3_errmsg(db))));
}

void openKeyed(Connection &c, const QString &path, const QByteArray &password,
               const QString &shownName = {})
{
    const QString file = shownName.isEmpty() ? QFileInfo(path).fileName() : shownName;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &c.db, SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK)
        throw DbError(QStringLiteral("%1 cannot be opened").arg(file));
    if (sqlite3_key(c.db, password.constData(), int(password.size())) != SQLITE_OK)
        throw DbError(QStringLiteral("%1: the table password cannot be set").arg(file));
    runOn(c.db, kCipherPageSizePragma, file);
    runOn(c.db, "SELECT count(*) FROM sqlite_master", file);
}

// Copies a file byte for byte into a new file (0600), synced.
void copyFile(const QByteArray &from, const QByteArray &to)
{
    // The output is opened only when the input opened. O_EXCL makes an existing target a failure
    // instead of overwriting it.
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    const int out = in < 0 ? -1 : ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = in >= 0 && out >= 0;
    char buffer[64 * 1024];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 ends the copy as success; a negative read other than EINTR fails it.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // A short write counts as a failure, not as a partial write to continue.
        ok = ::write(out, buffer, std::size_t(n)) == n;
    }
    // fsync runs before close, so the copy is on disk before anything refers to it.
    ok = ok && ::fsync(out) == 0;
    if (in >= 0)
        ::close(in);
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    if (!ok)
        throw DbError(QStringLiteral("%1 cannot be copied: %2")
                          .arg(QFile::decodeName(from), QString::fromLocal8Bit(std::strerror(errno))));
}

// Called by rekeyTables between deciding and putting the files in place; set only through
// setRekeyDecidedHookForTesting.
void (*rekeyDecidedHook)() = nullptr;

} // namespace

void checkTableFile(const QString &path, const QByteArray &password, const char *table,
                    TableCheck check, const QString &shownName)
{
    // The name used in every message; path stays what is opened.
    const QString file = shownName.isEmpty() ? QFileInfo(path).fileName() : shownName;
    Connection c;
    openKeyed(c, path, password, file);
    sqlite3_stmt *st = nullptr;
    const char *pragma =
        check == TableCheck::Quick ? "PRAGMA quick_check" : "PRAGMA integrity_check";
    if (sqlite3_prepare_v2(c.db, pragma, -1, &st, nullptr) != SQLITE_OK)
        throw DbError(QStringLiteral("%1 cannot be checked").arg(file));
    // Declared after c, so it is destroyed first and the statement is finalized before the
    // connection closes.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> guard(st, sqlite3_finalize);
    const bool sound = sqlite3_step(st) == SQLITE_ROW &&
                       std::strcmp(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)), "ok") == 0;
    if (!sound)
        throw DbError(QStringLiteral("%1 is damaged").arg(file));
    // Finalizes the check statement before the guard takes the next one.
    guard.reset();
    if (sqlite3_prepare_v2(c.db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1",
                           -1, &st, nullptr) != SQLITE_OK)
        throw DbError(QStringLiteral("%1 cannot be checked").arg(file));
    guard.reset(st);
    // SQLITE_STATIC requires table to outlive the statement; the callers pass string literals.
    sqlite3_bind_text(st, 1, table, -1, SQLITE_STATIC);
    // Exactly one table of that name must exist; a missing table gives 0.
    if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int(st, 0) != 1)
        throw DbError(QStringLiteral("%1 holds no %2 table").arg(file, QLatin1String(table)));
}

namespace {

// Whether every table passes its check with the password.
template <typename Tables>
bool opensWith(const QByteArray &root, const Tables &tables, const QByteArray &password)
{
    // Only DbError means "does not open"; any other exception still propagates.
    try {
        for (const auto &t : tables)
            checkTableFile(QFile::decodeName(root + '/' + t.file), password, t.table);
    } catch (const DbError &) {
        return false;
    }
    return true;
}

} // namespace

void setRekeyDecidedHookForTesting(void (*hook)())
{
    rekeyDecidedHook = hook;
}

void rekeyTables(const QString &dataFolder, const QByteArray &oldPassword,
                 const QByteArray &newPassword, RekeyReport *report)
{
    RekeyReport ignored;
    // With no report given, the results go to a local that is discarded. Either way the report is
    // cleared first, so no stale flags survive.
    RekeyReport &r = report ? *report : ignored;
    r = RekeyReport();
    if (newPassword.isEmpty())
        throw DbError(QStringLiteral("The new table password is empty"));
    QByteArray root = QFile::encodeName(QDir(dataFolder).absolutePath());
    // Held for the whole rekey, so a restore cannot replay into the folder at the same time.
    records::backupjournal::FolderLock lock(root);
    if (!lock.tryLock())
        throw DbError(QStringLiteral("Another process is restoring into %1").arg(dataFolder));
    // Read before replay, which removes the journal.
    r.recovering = QFileInfo::exists(QFile::decodeName(root + '/' + backupformat::kRestoreJournal));
    // Finishes an interrupted restore or rekey before the old password is tried, so the check sees
    // the files as they now are.
    r.recovered = records::backupjournal::replay(root);
    records::backupjournal::removeLeftovers(root);

    const struct {
        const char *file;
        const char *table;
    } tables[] = {{kCustFile, "cust"}, {kVxFile, "vx"}};

    // Both must open with the old password; this also plays back a crash-left journal. A rekey
    // to this same password that was decided and then cut short has just been finished above:
    // the tables then open with the new password only, which is what was asked for.
    try {
        for (const auto &t : tables)
            checkTableFile(QFile::decodeName(root + '/' + t.file), oldPassword, t.table);
    } catch (const DbError &) {
        // Example: a rekey from A to B is decided, then the process dies; the next start replays
        // it. Re-running A to B fails with A but opens with B, so alreadyNew is set. With equal
        // passwords the first failure is rethrown unchanged.
        if (newPassword == oldPassword || !opensWith(root, tables, newPassword))
            throw;
        r.alreadyNew = true;
        return;
    }
    r.openedWithOld = true;

    // mkdtemp replaces the X's in place, hence the writable QByteArray; the staging folder sits
    // inside the data folder.
    QByteArray staging = root + "/.restore-XXXXXX";
    if (!::mkdtemp(staging.data()))
        throw DbError(QStringLiteral("Cannot write into %1").arg(dataFolder));
    bool decided = false;
    // The staging folder is removed on any exit before the decision. After it, the journal there
    // is still needed by replay at the next start.
    struct Cleanup {
        const QByteArray &path;
        const bool &decided;
        ~Cleanup()
        {
            if (!decided)
                records::backupjournal::removeTree(path);
        }
    } cleanup{staging, decided};

    int index = 0;
    for (const auto &t : tables) {
        // Copies are named 1 and 2 in table order; journal.move below uses the same numbers.
        const QByteArray copy = staging + '/' + QByteArray::number(++index);
        copyFile(root + '/' + t.file, copy);
        {
            Connection c;
            // Only the copy is rekeyed, so the live file keeps the old key until the commit. The
            // scope closes the copy before it is checked.
            openKeyed(c, QFile::decodeName(copy), oldPassword);
            if (sqlite3_rekey(c.db, newPassword.constData(), int(newPassword.size())) != SQLITE_OK)
                throw DbError(QStringLiteral("%1 cannot be given the new password: %2")
                                  .arg(QLatin1String(t.file), QString::fromUtf8(sqlite3_errmsg(c.db))));
        }
        // Rekeying returning OK is not trusted alone: the copy must pass the full check with the
        // new password.
        checkTableFile(QFile::decodeName(copy), newPassword, t.table);
    }

    const QByteArray list = staging + "/journal";
    {
        // Given the staging path relative to the data folder, e.g. root "/d" and staging
        // "/d/.restore-ab12Cd" give ".restore-ab12Cd".
        records::backupjournal::Writer journal(list, staging.mid(root.size() + 1));
        index = 0;
        for (const auto &t : tables)
            journal.move(++index, t.file);
        // Side files of the old tables are dropped so that none is applied to the new files.
        for (const auto &t : tables)
            for (const char *suffix : {"-journal", "-wal", "-shm"})
                journal.drop(QByteArray(t.file) + suffix);
        journal.close();
    }
    // The point of no return: from here a crash leaves both files new after the next start's
    // replay.
    records::backupjournal::commit(root, list);
    decided = true;
    r.decided = true;
    if (rekeyDecidedHook)
        rekeyDecidedHook();
    // Puts both files in place now instead of waiting for the next start.
    records::backupjournal::replay(root);
    r.decided = false; // done, nothing left for the next start
}

QByteArray defaultTablePassword()
{
    return QByteArrayLiteral(VENULUX_DEFAULT_TABLE_PASSWORD);
}

QByteArray tablePassword(const QString &programFolder)
{
    // A non-empty setting is used as its UTF-8 bytes.
    const QString value = databaseSetting(programFolder, QStringLiteral("TablePassword"));
    // A blank key would leave the tables unencrypted.
    return value.isEmpty() ? defaultTablePassword() : value.toUtf8();
}

CreatedTables createEmptyTables(const QString &dataFolder, const QByteArray &password)
{
    if (password.isEmpty())
        throw DbError(QStringLiteral("The table password is empty"));
    QString folder = dataFolder;
    // The file paths below are joined to folder without a separator.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    if (!records::makePrivateFolders(folder))
        throw DbError(QStringLiteral("The data folder %1 cannot be created").arg(folder));

    CreatedTables made;
    const QString custPath = folder + QLatin1String(kCustFile);
    const QString vxPath = folder + QLatin1String(kVxFile);
    // Only a missing file is created; an existing one is never rewritten.
    if (!QFileInfo::exists(custPath)) {
        SqlCipherDb::createFile(custPath, password,
                                QLatin1String(kCustSchema) + QLatin1Char(';') + searchIndexSchema());
        made.cust = true;
    }
    if (!QFileInfo::exists(vxPath)) {
        SqlCipherDb::createFile(vxPath, password,
                                QLatin1String(kVxSchema) + QLatin1Char(';') + measurementTableSchema({}));
        made.vx = true;
    }
    // Files that were there already must be usable with this password.
    SqlCipherDb check;
    // Opening the folder with the password shows that files already present use it; a failure
    // throws from here.
    check.open(folder, password);
    check.close();
    return made;
}

} // namespace records
