// SPDX-License-Identifier: GPL-2.0-or-later
// The throwaway PostgreSQL server of the tests, and a fresh database on it for each test.
#include "tests/records_pg/PgTestServer.h"

#include "records_pg/PgConnection.h"
#include "records_pg/StoreError.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

namespace pgtest {

namespace {

records::pg::ConnectionSettings admin(const QString &host)
{
    // Connects as venulux to the maintenance database postgres, from which per-test databases are
    // created and dropped; the third field is the connect timeout in milliseconds.
    return {QStringLiteral("host='%1' user=venulux dbname=postgres").arg(host), {}, 10000};
}

} // namespace

TestDatabase::TestDatabase()
{
    // Each failure below sets error_ and returns, so ok() is false and the destructor skips the
    // drop; host_ and name_ may stay empty then.
    const QString state = qEnvironmentVariable("VENULUX_PG_TEST_STATE");
    if (state.isEmpty()) {
        error_ = QStringLiteral("VENULUX_PG_TEST_STATE is not set: run this test through ctest "
                                "(scripts/test.sh), which starts the throwaway PostgreSQL server");
        return;
    }
    QFile hostFile(state + QStringLiteral("/host"));
    if (!hostFile.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("the throwaway PostgreSQL server did not start: no %1 "
                                "(see the output of the test records_pg_server_start)")
                     .arg(hostFile.fileName());
        return;
    }
    host_ = QString::fromUtf8(hostFile.readAll()).trimmed();
    // Naming the database after the process id lets several test programs share one server; a
    // leftover of the same name is dropped first, WITH (FORCE) ending any sessions still on it.
    name_ = QStringLiteral("t_%1").arg(::getpid());
    try {
        records::pg::Connection c(admin(host_));
        c.open();
        c.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_).toUtf8().constData());
        c.exec(QStringLiteral("CREATE DATABASE %1 OWNER station").arg(name_).toUtf8().constData());
    } catch (const records::pg::StoreError &e) {
        error_ = QStringLiteral("the throwaway PostgreSQL server at %1 is not usable: %2")
                     .arg(host_, e.text());
    }
}

TestDatabase::~TestDatabase()
{
    // Only a database this object created is dropped, and errors are caught because a destructor
    // must not throw.
    if (!ok())
        return;
    try {
        records::pg::Connection c(admin(host_));
        c.open();
        c.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_).toUtf8().constData());
    } catch (const records::pg::StoreError &) {
        // The cluster is thrown away at the end anyway.
    }
}

records::pg::ConnectionSettings TestDatabase::settings(const QString &user) const
{
    // host_ sits in single quotes in the conninfo so a socket folder path stays one value; the
    // connect timeout here is 5000 ms.
    return {QStringLiteral("host='%1' user=%2 dbname=%3").arg(host_, user, name_), {}, 5000};
}

} // namespace pgtest
