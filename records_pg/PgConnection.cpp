// SPDX-License-Identifier: GPL-2.0-or-later
// One libpq connection with its own connect deadline, bound statements and a transaction guard.
#include "records_pg/PgConnection.h"

#include "records_pg/PgLog.h"
#include "records_pg/StoreError.h"

#include <libpq-fe.h>

#include <QtEndian>

#include <cerrno>
#include <climits>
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
    QByteArray *find(const char *key)
    {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key)
                return &values[i];
        return nullptr;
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
Param Param::null(Param like)
{
    like.value.clear();
    like.isNull = true;
    return like;
}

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
    if (isOpen()) {
        // Nothing is due on an idle connection; anything readable is the server's goodbye (a
        // restart, an administrator's terminate) or a notice. No round trip when it is quiet.
        // A goodbye is a message and then the end of the stream: read until nothing is left.
        bool good = true;
        for (int reads = 0; good && reads < 8; ++reads) {
            pollfd pfd{PQsocket(conn_.get()), POLLIN, 0};
            if (::poll(&pfd, 1, 0) <= 0)
                break;
            // PQisBusy parses what came: a FATAL message of an idle session reaches
            // noticeReceived, which marks the goodbye.
            good = PQconsumeInput(conn_.get()) && !PQisBusy(conn_.get()) &&
                   PQstatus(conn_.get()) == CONNECTION_OK && !goodbye_;
        }
        if (good)
            return;
        qCWarning(lcRecordsPg) << target_ << "the idle connection was closed by the server:"
                               << connError(conn_.get()) << "- connecting again";
    }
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
    // The waits on the server, set at login so that they hold from the first statement on and
    // need no statement of their own (a pooler that drops startup options needs them set on the
    // role instead: docs/multi-station.md).
    const QByteArray waits = "-c lock_timeout=" + QByteArray::number(settings_.lockTimeout_ms) +
                             " -c statement_timeout=" + QByteArray::number(settings_.statementTimeout_ms);
    if (QByteArray *options = list.find("options"))
        *options = waits + ' ' + *options;  // the site's own options come later and win
    else
        list.add("options", waits);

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
    goodbye_ = false;
    PQsetNoticeReceiver(conn_.get(), noticeReceived, this);
    qCDebug(lcRecordsPg) << target_ << "connected";
}

void Connection::noticeReceived(void *connection, const pg_result *notice)
{
    auto *self = static_cast<Connection *>(connection);
    const char *severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    // What an idle session is sent when the server ends it (a restart, an administrator).
    if (severity && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0))
        self->goodbye_ = true;
    // The server's notices ("relation already exists, skipping") are for whoever services the
    // station, not for a tool's stderr: they go to the debug log.
    qCDebug(lcRecordsPg) << self->target_ << "server notice:"
                         << QString::fromUtf8(PQresultErrorMessage(notice)).trimmed();
}

QByteArray Connection::identifier(const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    char *quoted = isOpen() ? PQescapeIdentifier(conn_.get(), utf8.constData(), size_t(utf8.size())) : nullptr;
    if (!quoted)
        throw StoreError(Kind::Invalid, QStringLiteral("\"%1\" cannot be a role name").arg(name));
    const QByteArray result(quoted);
    PQfreemem(quoted);
    return result;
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
        values.push_back(p.isNull ? nullptr : p.value.constData());
        lengths.push_back(int(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
        types.push_back(p.type);
    }
    pg_result *raw = nullptr;
    if (PQsendQueryParams(conn_.get(), sql, int(params.size()), types.data(), values.data(),
                          lengths.data(), formats.data(), int(format)))
        raw = awaitResult();
    Result result(raw);
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;
    fail(raw);
}

pg_result *Connection::awaitResult()
{
    pg_result *raw = nullptr;
    // The server ends a statement at statement_timeout itself; a server that does not
    // answer at all (a hung machine whose kernel still answers keepalives) is given up a
    // connect timeout later, and the connection with it.
    using Clock = std::chrono::steady_clock;
    const bool limited = settings_.statementTimeout_ms > 0;
    const auto deadline = Clock::now() +
                          std::chrono::milliseconds(settings_.statementTimeout_ms + settings_.connectTimeout_ms);
    for (;;) {
        while (PQisBusy(conn_.get())) {
            int wait_ms = -1;
            if (limited) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                wait_ms = int(std::max<qint64>(0, left.count()));
            }
            pollfd pfd{PQsocket(conn_.get()), POLLIN, 0};
            const int ready = ::poll(&pfd, 1, wait_ms);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                PQclear(raw);
                conn_.reset();
                const int seconds = (settings_.statementTimeout_ms + settings_.connectTimeout_ms) / 1000;
                qCWarning(lcRecordsPg) << target_ << "no answer within" << seconds << "s; connection dropped";
                throw StoreError(Kind::ServerAway,
                                 QStringLiteral("the record server %1 did not answer within %2 s")
                                     .arg(target_).arg(seconds));
            }
            if (!PQconsumeInput(conn_.get()))
                break;  // the connection broke: PQgetResult tells it
        }
        pg_result *next = PQgetResult(conn_.get());
        if (!next)
            break;
        // A COPY waits for its data: there is no more result until it is sent.
        if (PQresultStatus(next) == PGRES_COPY_IN) {
            PQclear(raw);
            return next;
        }
        // One statement, one result; an error after it (a lost connection) is what counts.
        if (!raw || PQresultStatus(next) == PGRES_FATAL_ERROR) {
            PQclear(raw);
            raw = next;
        } else {
            PQclear(next);
        }
        if (PQstatus(conn_.get()) != CONNECTION_OK)
            break;
    }
    return raw;
}

void Connection::fail(pg_result *raw)
{
    const QByteArray state = raw ? QByteArray(PQresultErrorField(raw, PG_DIAG_SQLSTATE)) : QByteArray();
    const QString message = raw && PQresultErrorField(raw, PG_DIAG_MESSAGE_PRIMARY)
                                ? QString::fromUtf8(PQresultErrorField(raw, PG_DIAG_MESSAGE_PRIMARY))
                                : connError(conn_.get());
    // Connection exceptions (08) and the server shutting down (57P0x) mean: try again later.
    if (!conn_ || PQstatus(conn_.get()) != CONNECTION_OK || state.startsWith("08") || state.startsWith("57P")) {
        qCWarning(lcRecordsPg) << target_ << "connection lost:" << message;
        throw StoreError(Kind::ServerAway,
                         QStringLiteral("the connection to the record server was lost: %1").arg(message));
    }
    qCWarning(lcRecordsPg) << target_ << "statement refused:" << state << message;
    if (state == "55P03" || state == "57014") {
        // lock_not_available (lock_timeout) or query_canceled (statement_timeout)
        throw StoreError(Kind::Busy, QStringLiteral("the record server is busy: %1").arg(message));
    }
    if (state == "23505")
        throw StoreError(Kind::DuplicateNumber, QStringLiteral("the member number is used by another client"));
    if (state.startsWith("22") || state.startsWith("23"))
        throw StoreError(Kind::Invalid, QStringLiteral("the record server refused a value: %1").arg(message));
    if (state == "42P01")
        throw StoreError(Kind::NoTables,
                         QStringLiteral("the record server has no Venulux tables yet: run \"vxstore init\""));
    throw StoreError(Kind::Failed, QStringLiteral("the record server refused: %1").arg(message));
}

void Connection::copyIn(const char *sql)
{
    if (!isOpen())
        throw StoreError(Kind::ServerAway, QStringLiteral("the connection to the record server is lost"));
    pg_result *raw = PQsendQuery(conn_.get(), sql) ? awaitResult() : nullptr;
    Result result(raw);
    if (raw && PQresultStatus(raw) == PGRES_COPY_IN)
        return;
    fail(raw);
}

void Connection::copyData(const char *data, qsizetype size)
{
    // Blocking: libpq returns once the data is queued or sent; a broken connection says -1.
    if (!isOpen() || PQputCopyData(conn_.get(), data, int(size)) != 1)
        fail(nullptr);
}

void Connection::copyEnd()
{
    if (!isOpen() || PQputCopyEnd(conn_.get(), nullptr) != 1)
        fail(nullptr);
    pg_result *raw = awaitResult();
    Result result(raw);
    if (raw && PQresultStatus(raw) == PGRES_COMMAND_OK)
        return;
    fail(raw);
}

void Connection::copyAbort()
{
    if (!isOpen())
        return;
    if (PQputCopyEnd(conn_.get(), "cancelled by the program") != 1)
        return;
    try {
        Result result(awaitResult());  // the server's refusal, expected
    } catch (const StoreError &e) {
        qCWarning(lcRecordsPg) << target_ << "cancelling a copy:" << e.text();
    }
}

// --- CopyIn ------------------------------------------------------------------------------------

namespace {

// Binary COPY: a signature, flags and the length of a header extension (none).
const char kCopySignature[] = "PGCOPY\n\377\r\n\0";
constexpr qsizetype kCopyBuffer = 256 * 1024;

template <typename T>
void appendBig(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToBigEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

} // namespace

CopyIn::CopyIn(Connection &connection, const char *sql) : connection_(connection)
{
    connection_.copyIn(sql);
    buffer_.reserve(kCopyBuffer + 64);
    buffer_.append(kCopySignature, sizeof kCopySignature - 1);
    appendBig<qint32>(buffer_, 0);
    appendBig<qint32>(buffer_, 0);
}

CopyIn::~CopyIn()
{
    if (!done_)
        connection_.copyAbort();
}

void CopyIn::flush()
{
    if (buffer_.isEmpty())
        return;
    connection_.copyData(buffer_.constData(), buffer_.size());
    buffer_.resize(0);
}

void CopyIn::row(int fields)
{
    if (buffer_.size() >= kCopyBuffer)
        flush();
    appendBig<qint16>(buffer_, qint16(fields));
}

void CopyIn::int2(qint16 value)
{
    appendBig<qint32>(buffer_, 2);
    appendBig<qint16>(buffer_, value);
}

void CopyIn::int4(qint32 value)
{
    appendBig<qint32>(buffer_, 4);
    appendBig<qint32>(buffer_, value);
}

void CopyIn::int8(qint64 value)
{
    appendBig<qint32>(buffer_, 8);
    appendBig<qint64>(buffer_, value);
}

void CopyIn::date(const QDate &value)
{
    // Days since 2000-01-01.
    appendBig<qint32>(buffer_, 4);
    appendBig<qint32>(buffer_, qint32(QDate(2000, 1, 1).daysTo(value)));
}

void CopyIn::boolean(bool value)
{
    appendBig<qint32>(buffer_, 1);
    buffer_.append(char(value ? 1 : 0));
}

void CopyIn::float8(double value)
{
    qint64 bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    appendBig<qint32>(buffer_, 8);
    appendBig<qint64>(buffer_, bits);
}

void CopyIn::timestamptz(const QDateTime &value)
{
    // Microseconds since 2000-01-01 00:00 UTC.
    constexpr qint64 kEpoch2000_ms = 946684800000;
    appendBig<qint32>(buffer_, 8);
    appendBig<qint64>(buffer_, (value.toMSecsSinceEpoch() - kEpoch2000_ms) * 1000);
}

void CopyIn::text(const QString &value) { bytes(value.toUtf8()); }

void CopyIn::bytes(const char *data, qsizetype size)
{
    beginBytes(size);
    part(data, size);
}

void CopyIn::null() { appendBig<qint32>(buffer_, -1); }

void CopyIn::beginBytes(qint64 size)
{
    if (size > INT_MAX)
        throw StoreError(Kind::Invalid, QStringLiteral("a value of %1 bytes is too large for the record server").arg(size));
    appendBig<qint32>(buffer_, qint32(size));
}

void CopyIn::part(const char *data, qsizetype size)
{
    // Large values go straight through: the buffer stays small.
    if (buffer_.size() + size > kCopyBuffer) {
        flush();
        if (size >= kCopyBuffer) {
            connection_.copyData(data, size);
            return;
        }
    }
    buffer_.append(data, size);
}

void CopyIn::end()
{
    appendBig<qint16>(buffer_, -1);
    flush();
    done_ = true;
    connection_.copyEnd();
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
