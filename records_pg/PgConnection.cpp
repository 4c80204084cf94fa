// SPDX-License-Identifier: GPL-2.0-or-later
// One libpq connection with its own connect deadline, bound statements and a transaction guard.
#include "records_pg/PgConnection.h"

#include "records_pg/PgLog.h"
#include "records_pg/StoreError.h"

#include <libpq-fe.h>

#include <QtEndian>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>

namespace records::pg {

namespace {

using Kind = StoreError::Kind;

// Built-in type oids; fixed by the server since its first release.
constexpr unsigned int kOidBytea = 17;
constexpr unsigned int kOidInt8 = 20;
constexpr unsigned int kOidInt4 = 23;
constexpr unsigned int kOidText = 25;
constexpr unsigned int kOidDate = 1082;

QString connError(pg_conn *c)
{
    return c ? QString::fromUtf8(PQerrorMessage(c)).trimmed() : QStringLiteral("out of memory");
}

struct KeywordList
{
    std::vector<QByteArray> keys, values;
    bool has(const char *key) const
    {
        for (const QByteArray &k : keys)
            if (k == key)
                return true;
        return false;
    }
    void add(const char *key, const QByteArray &value)
    {
        keys.emplace_back(key);
        values.push_back(value);
    }
};

} // namespace

// --- Param -------------------------------------------------------------------------------------

Param Param::text(const QString &value) { return {value.toUtf8(), kOidText, false}; }
Param Param::int4(qint32 value) { return {QByteArray::number(value), kOidInt4, false}; }
Param Param::int8(qint64 value) { return {QByteArray::number(value), kOidInt8, false}; }
Param Param::date(const QDate &value)
{
    return {value.toString(QStringLiteral("yyyy-MM-dd")).toLatin1(), kOidDate, false};
}
Param Param::bytea(const QByteArray &value) { return {value, kOidBytea, true}; }

// --- Result ------------------------------------------------------------------------------------

void Result::Clear::operator()(pg_result *r) const { PQclear(r); }

Result::Result(pg_result *result) : result_(result) {}
int Result::rows() const { return result_ ? PQntuples(result_.get()) : 0; }
bool Result::isNull(int row, int column) const { return PQgetisnull(result_.get(), row, column); }

QString Result::text(int row, int column) const
{
    return QString::fromUtf8(PQgetvalue(result_.get(), row, column),
                             PQgetlength(result_.get(), row, column));
}

qint64 Result::integer(int row, int column) const
{
    return QByteArray(PQgetvalue(result_.get(), row, column)).toLongLong();
}

QByteArray Result::bytes(int row, int column) const
{
    return QByteArray(PQgetvalue(result_.get(), row, column),
                      PQgetlength(result_.get(), row, column));
}

qint16 Result::binaryInt2(int row, int column) const
{
    if (PQgetlength(result_.get(), row, column) != 2)
        throw StoreError(Kind::Failed, QStringLiteral("unexpected width of a small integer"));
    return qFromBigEndian<qint16>(PQgetvalue(result_.get(), row, column));
}

// --- Connection --------------------------------------------------------------------------------

void Connection::Finish::operator()(pg_conn *c) const { PQfinish(c); }

Connection::Connection(ConnectionSettings settings) : settings_(std::move(settings)) {}
Connection::~Connection() = default;

bool Connection::isOpen() const { return conn_ && PQstatus(conn_.get()) == CONNECTION_OK; }

void Connection::ensureOpen()
{
    if (!isOpen())
        open();
}

void Connection::open()
{
    conn_.reset();

    // The keywords of ConnInfo, then ours; the password never passes through a text that
    // could be logged.
    char *parseError = nullptr;
    PQconninfoOption *parsed = PQconninfoParse(settings_.connInfo.toUtf8().constData(), &parseError);
    if (!parsed) {
        const QString why = parseError ? QString::fromUtf8(parseError).trimmed()
                                       : QStringLiteral("out of memory");
        PQfreemem(parseError);
        throw StoreError(Kind::Setting, QStringLiteral("ConnInfo is not valid: %1").arg(why));
    }
    KeywordList list;
    for (PQconninfoOption *o = parsed; o->keyword; ++o) {
        if (!o->val)
            continue;
        if (std::strcmp(o->keyword, "password") == 0) {
            PQconninfoFree(parsed);
            throw StoreError(Kind::Setting,
                             QStringLiteral("ConnInfo holds a password; put it into the file "
                                            "named by PasswordFile= (mode 600) instead"));
        }
        list.add(o->keyword, o->val);
    }
    PQconninfoFree(parsed);

    if (!settings_.passwordFile.isEmpty() && password_.isEmpty())
        password_ = readPasswordFile(settings_.passwordFile);
    if (!password_.isEmpty())
        list.add("password", password_);
    if (!list.has("fallback_application_name"))
        list.add("fallback_application_name", "venulux");
    // Over TCP a server that vanishes without a word is noticed within seconds, not hours.
    const QByteArray timeoutSeconds = QByteArray::number(std::max(2, settings_.connectTimeout_ms / 1000));
    if (!list.has("keepalives_idle"))
        list.add("keepalives_idle", timeoutSeconds);
    if (!list.has("keepalives_interval"))
        list.add("keepalives_interval", "2");
    if (!list.has("keepalives_count"))
        list.add("keepalives_count", "3");
    if (!list.has("tcp_user_timeout"))
        list.add("tcp_user_timeout", QByteArray::number(std::max(2000, settings_.connectTimeout_ms)));

    std::vector<const char *> keys, values;
    for (size_t i = 0; i < list.keys.size(); ++i) {
        keys.push_back(list.keys[i].constData());
        values.push_back(list.values[i].constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    // Connect without blocking and wait on the socket ourselves: one deadline in milliseconds
    // for the whole attempt (libpq's own connect_timeout is per address and at least 2 s, and
    // it is only kept by its blocking connect).
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(settings_.connectTimeout_ms);
    std::unique_ptr<pg_conn, Finish> conn(PQconnectStartParams(keys.data(), values.data(), 0));
    if (!conn || PQstatus(conn.get()) == CONNECTION_BAD) {
        const QString why = connError(conn.get());
        qCWarning(lcRecordsPg) << "connect failed:" << why;
        throw StoreError(Kind::ServerAway, QStringLiteral("cannot reach the record server: %1").arg(why));
    }
    target_ = QStringLiteral("%1/%2").arg(QString::fromUtf8(PQhost(conn.get())),
                                          QString::fromUtf8(PQdb(conn.get())));
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED) {
            const QString why = connError(conn.get());
            qCWarning(lcRecordsPg) << target_ << "connect failed:" << why;
            if (PQconnectionUsedPassword(conn.get()) || PQconnectionNeedsPassword(conn.get()))
                throw StoreError(Kind::Setting,
                                 QStringLiteral("the record server refused the login: %1").arg(why));
            throw StoreError(Kind::ServerAway,
                             QStringLiteral("cannot reach the record server %1: %2").arg(target_, why));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd pfd{PQsocket(conn.get()), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int ready = left.count() > 0 ? ::poll(&pfd, 1, int(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            qCWarning(lcRecordsPg) << target_ << "no answer within" << settings_.connectTimeout_ms << "ms";
            throw StoreError(Kind::ServerAway,
                             QStringLiteral("the record server %1 did not answer within %2 s")
                                 .arg(target_)
                                 .arg(settings_.connectTimeout_ms / 1000.0));
        }
        state = PQconnectPoll(conn.get());
    }
    conn_ = std::move(conn);
    qCDebug(lcRecordsPg) << target_ << "connected";
}

int Connection::backendPid() const { return conn_ ? PQbackendPID(conn_.get()) : 0; }

Result Connection::exec(const char *sql, const std::vector<Param> &params, Format format)
{
    if (!isOpen())
        throw StoreError(Kind::ServerAway, QStringLiteral("the connection to the record server is lost"));
    std::vector<const char *> values;
    std::vector<int> lengths, formats;
    std::vector<unsigned int> types;
    for (const Param &p : params) {
        values.push_back(p.value.constData());
        lengths.push_back(int(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
        types.push_back(p.type);
    }
    pg_result *raw = PQexecParams(conn_.get(), sql, int(params.size()), types.data(),
                                  values.data(), lengths.data(), formats.data(), int(format));
    Result result(raw);
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;

    const QByteArray state = raw ? QByteArray(PQresultErrorField(raw, PG_DIAG_SQLSTATE)) : QByteArray();
    const QString message = raw && PQresultErrorField(raw, PG_DIAG_MESSAGE_PRIMARY)
                                ? QString::fromUtf8(PQresultErrorField(raw, PG_DIAG_MESSAGE_PRIMARY))
                                : connError(conn_.get());
    // Connection exceptions (08) and the server shutting down (57P0x) mean: try again later.
    if (PQstatus(conn_.get()) != CONNECTION_OK || state.startsWith("08") || state.startsWith("57P")) {
        qCWarning(lcRecordsPg) << target_ << "connection lost:" << message;
        throw StoreError(Kind::ServerAway,
                         QStringLiteral("the connection to the record server was lost: %1").arg(message));
    }
    qCWarning(lcRecordsPg) << target_ << "statement refused:" << state << message;
    if (state == "23505")
        throw StoreError(Kind::DuplicateNumber, QStringLiteral("the member number is used by another client"));
    if (state.startsWith("22") || state.startsWith("23"))
        throw StoreError(Kind::Invalid, QStringLiteral("the record server refused a value: %1").arg(message));
    if (state == "42P01")
        throw StoreError(Kind::NoTables,
                         QStringLiteral("the record server has no Venulux tables yet: run \"vxstore init\""));
    throw StoreError(Kind::Failed, QStringLiteral("the record server refused: %1").arg(message));
}

// --- Transaction -------------------------------------------------------------------------------

Transaction::Transaction(Connection &connection) : connection_(connection)
{
    connection_.exec("BEGIN");
}

Transaction::~Transaction()
{
    if (done_ || !connection_.isOpen())
        return;  // a lost connection has rolled back on the server already
    try {
        connection_.exec("ROLLBACK");
    } catch (const StoreError &e) {
        qCWarning(lcRecordsPg) << connection_.target() << "rollback failed:" << e.text();
    }
}

void Transaction::commit()
{
    done_ = true;
    connection_.exec("COMMIT");
}

} // namespace records::pg
