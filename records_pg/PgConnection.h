// SPDX-License-Identifier: GPL-2.0-or-later
// One libpq connection with its own connect deadline, bound statements and a transaction guard.
#pragma once

#include "records_pg/ConnectionSettings.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

struct pg_conn;
struct pg_result;

namespace records::pg {

// A value bound to $n. Values are never pasted into the SQL text.
struct Param
{
    static Param text(const QString &value);
    static Param int4(qint32 value);
    static Param int8(qint64 value);
    static Param date(const QDate &value);
    static Param bytea(const QByteArray &value);  // sent as binary, byte for byte
    // SQL NULL of the type of `like` (Param::date({}) ...)
    static Param null(Param like);

    QByteArray value;
    unsigned int type = 0;  // the server's type oid
    bool binary = false;
    bool isNull = false;
};

// A statement's rows. Text results unless the statement asked for binary ones.
class Result
{
public:
    explicit Result(pg_result *result);
    int rows() const;
    bool isNull(int row, int column) const;
    QString text(int row, int column) const;
    qint64 integer(int row, int column) const;      // text results
    QByteArray bytes(int row, int column) const;    // raw value (binary results)
    qint16 binaryInt2(int row, int column) const;   // binary results

private:
    struct Clear { void operator()(pg_result *r) const; };
    std::unique_ptr<pg_result, Clear> result_;
};

class Connection
{
public:
    explicit Connection(ConnectionSettings settings);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Connects within settings.connectTimeout_ms. Throws StoreError: ServerAway when no server
    // answered in time or the socket is refused; Setting for bad keywords, a password in
    // ConnInfo, a refused password file or a refused login.
    void open();
    // Connects again when the connection was lost (the server restarted, the network broke);
    // does nothing while it is good. An idle connection is looked at first without a round
    // trip: a server that restarted meanwhile has said goodbye on the socket, and the dead
    // connection is replaced before it is used. Throws as open().
    void ensureOpen();
    bool isOpen() const;

    enum class Format { Text = 0, Binary = 1 };
    // Runs one statement. Throws StoreError: ServerAway when the connection is or gets lost, or
    // when no answer came within the statement timeout plus the connect timeout (the
    // connection is then dropped: a hung server never holds the caller longer); Busy when a
    // lock was not granted within the lock timeout or the statement ran past its timeout;
    // DuplicateNumber for a unique violation, Invalid for a value the columns refuse, NoTables
    // when the tables are missing, Failed otherwise (with the server's message).
    Result exec(const char *sql, const std::vector<Param> &params = {},
                Format format = Format::Text);

    // COPY ... FROM STDIN: copyIn starts it (throws as exec), copyData sends data as it comes
    // (libpq buffers it), copyEnd ends it and throws as exec when the server refused any of it.
    // A copy that is not ended (an exception half way) is cancelled by copyAbort, which the
    // CopyIn guard below calls; the transaction then rolls back.
    void copyIn(const char *sql);
    void copyData(const char *data, qsizetype size);
    void copyEnd();
    void copyAbort();

    // The server's process for this connection (for tests that cut it off).
    int backendPid() const;
    // name quoted as an SQL identifier (a role name); throws Invalid when it cannot be.
    QByteArray identifier(const QString &name);
    const ConnectionSettings &settings() const { return settings_; }
    // "host/dbname" for log lines; never the password.
    QString target() const { return target_; }

private:
    static void noticeReceived(void *connection, const pg_result *notice);
    // Waits for the statement's result (within the statement and connect timeouts).
    pg_result *awaitResult();
    // The StoreError for a failed statement's result (raw may be null).
    [[noreturn]] void fail(pg_result *raw);

    ConnectionSettings settings_;
    bool goodbye_ = false;  // the server ended this session while it was idle
    QByteArray password_;  // read once from the password file, kept for reconnects
    QString target_;
    struct Finish { void operator()(pg_conn *c) const; };
    std::unique_ptr<pg_conn, Finish> conn_;
};

// One COPY ... FROM STDIN (FORMAT binary), its rows written field by field: a row starts with
// row(fields), then one value per field. Cancelled unless end() was called.
class CopyIn
{
public:
    CopyIn(Connection &connection, const char *sql);  // throws as Connection::exec
    ~CopyIn();
    CopyIn(const CopyIn &) = delete;
    CopyIn &operator=(const CopyIn &) = delete;

    void row(int fields);
    void int2(qint16 value);
    void int4(qint32 value);
    void int8(qint64 value);
    void date(const QDate &value);
    void boolean(bool value);
    void float8(double value);
    void timestamptz(const QDateTime &value);  // to the microsecond
    void text(const QString &value);
    void bytes(const char *data, qsizetype size);
    void bytes(const QByteArray &value) { bytes(value.constData(), value.size()); }
    void null();
    // A bytea value of size bytes sent in parts: part() as often as needed, summing to size.
    void beginBytes(qint64 size);
    void part(const char *data, qsizetype size);
    void end();  // throws as Connection::exec: nothing of the copy is kept then

private:
    void flush();
    Connection &connection_;
    QByteArray buffer_;
    bool done_ = false;
};

// Rolls back unless commit() was called, so that a failure half way stores nothing.
class Transaction
{
public:
    explicit Transaction(Connection &connection);  // BEGIN; throws as Connection::exec
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();  // throws as Connection::exec; a failed COMMIT stored nothing

private:
    Connection &connection_;
    bool done_ = false;
};

} // namespace records::pg
