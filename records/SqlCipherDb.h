// SPDX-License-Identifier: GPL-2.0-or-later
// The one encrypted connection over the two table files, its statements and its transaction guard.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace records {

// Every failure of the table layer. The text names the file or field concerned and never
// carries the table password.
class DbError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    explicit DbError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// What a stored value turns into when it is read back.
enum class FieldType { String, AutoInc, Integer, SmallInt, Date, Memo };

// A prepared statement. Values are always bound, never pasted into the SQL text.
// QDate binds as "yyyy-MM-dd" text, the form dates are stored in.
class Statement
{
public:
    Statement(sqlite3 *db, const QString &sql);  // throws DbError
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(int index, const QVariant &value);           // 1-based
    void bind(const QString &name, const QVariant &value);  // ":name"; unknown names are ignored
    int parameterCount() const;
    QString parameterName(int index) const;                 // without the leading ':'

    bool step();   // true: a row is ready; false: done. Throws DbError on failure.
    void reset();  // ready to run again; bindings are kept

    int columnCount() const;
    QString columnName(int column) const;
    FieldType columnType(int column) const;  // from the declared type of the column
    QVariant column(int column, FieldType type) const;
    QVariant column(int column) const { return this->column(column, columnType(column)); }
    QByteArray blob(int column) const;  // the bytes as stored (a blob), empty for null
    double real(int column) const;      // 0 for null

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

// cust.db opened as "main" and vx.db attached as "vx", both with the same key, in rollback-journal
// mode so that one transaction over both files commits atomically and close() leaves two
// complete files with nothing else open.
class SqlCipherDb
{
public:
    SqlCipherDb();
    ~SqlCipherDb();
    SqlCipherDb(const SqlCipherDb &) = delete;
    SqlCipherDb &operator=(const SqlCipherDb &) = delete;

    // Opens the two files of dataFolder (which ends in a slash). Missing files are never
    // created; a missing file, a wrong password, a damaged file or a file without its table
    // throws DbError and leaves the connection closed.
    void open(const QString &dataFolder, const QByteArray &password);
    // Finalises every statement and closes the connection: no descriptor stays open on
    // either file. Harmless when already closed.
    void close() noexcept;
    bool isOpen() const { return db_ != nullptr; }
    // Closes this connection and takes over other's (opened on another thread, say); other is
    // left closed.
    void takeOver(SqlCipherDb &other) noexcept;

    // A statement kept for the life of the connection; run it to the end (or reset it) before
    // the next use. Throws DbError when the connection is closed.
    Statement &cached(const QString &sql);
    void exec(const QString &sql);
    qint64 lastInsertRowId() const;

    // Creates one new table file at path with the given schema (SQL run inside the new
    // file). The file is built beside its final name and renamed into place, and never replaces
    // an existing file: that throws DbError.
    static void createFile(const QString &path, const QByteArray &password, const QString &schema);

    sqlite3 *handle() const { return db_; }
    // Whether cust.db holds the client search's index (SearchIndex.h); made at open when missing.
    bool hasSearchIndex() const { return hasSearchIndex_; }

private:
    void openKeyed(const QString &dataFolder, const QByteArray &custKey, const QByteArray &vxKey);

    sqlite3 *db_ = nullptr;
    std::map<QString, std::unique_ptr<Statement>> cache_;
    int savepoints_ = 0;
    bool hasSearchIndex_ = false;
    friend class Transaction;
};

// Rolls back unless commit() was called, so an exception half way leaves the tables as they
// were. Guards nest (savepoints); only the outermost commit reaches the files.
class Transaction
{
public:
    explicit Transaction(SqlCipherDb &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    SqlCipherDb &db_;
    QString name_;
    bool done_ = false;
};

} // namespace records
