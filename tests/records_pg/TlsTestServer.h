// SPDX-License-Identifier: GPL-2.0-or-later
// The second throwaway server of the tests: TLS on 127.0.0.1, and one that may be stopped.
#pragma once

#include "records_pg/ConnectionSettings.h"
#include "records_pg/PgConnection.h"
#include "records_pg/StoreError.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace pgtest {

// The server that "pg-test-cluster.sh start STATE tls" started (CTest's fixture pg_tls_server
// names STATE in VENULUX_PG_TLS_STATE). ok() is false, with the reason, when it is not there.
class TlsServer
{
public:
    TlsServer()
    {
        state_ = qEnvironmentVariable("VENULUX_PG_TLS_STATE");
        if (state_.isEmpty()) {
            error_ = QStringLiteral("VENULUX_PG_TLS_STATE is not set: run this test through ctest");
            return;
        }
        host_ = read(QStringLiteral("host"));
        port_ = read(QStringLiteral("port"));
        if (host_.isEmpty() || port_.isEmpty())
            error_ = QStringLiteral("the TLS test server did not start (see records_pg_tls_server_start)");
        passwordFile_ = dir_.filePath(QStringLiteral("station.pw"));
        QFile pw(passwordFile_);
        if (pw.open(QIODevice::WriteOnly))
            pw.write("station-pw\n");
        ::chmod(QFile::encodeName(passwordFile_).constData(), 0600);
        if (!ok())
            return;
        // A database of this test's own, owned by "station".
        dbname_ = QStringLiteral("tls_%1").arg(::getpid());
        try {
            records::pg::Connection c(admin());
            c.open();
            c.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(dbname_).toUtf8().constData());
            c.exec(QStringLiteral("CREATE DATABASE %1 OWNER station").arg(dbname_).toUtf8().constData());
        } catch (const records::pg::StoreError &e) {
            error_ = QStringLiteral("the TLS test server is not usable: %1").arg(e.text());
        }
    }

    ~TlsServer()
    {
        if (!ok())
            return;
        try {
            records::pg::Connection c(admin());
            c.open();
            c.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(dbname_).toUtf8().constData());
        } catch (const records::pg::StoreError &) {
            // The cluster is thrown away at the end anyway.
        }
    }
    TlsServer(const TlsServer &) = delete;
    TlsServer &operator=(const TlsServer &) = delete;

    QString dbname() const { return dbname_; }

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QString certificate() const { return state_ + QStringLiteral("/server.crt"); }

    // The superuser over the Unix socket.
    records::pg::ConnectionSettings admin(const QString &dbname = QStringLiteral("postgres")) const
    {
        return {QStringLiteral("host='%1' port=%2 user=venulux dbname=%3").arg(host_, port_, dbname), {}, 10000};
    }
    // The role "station" over TCP with its password file and the given TLS keywords.
    records::pg::ConnectionSettings station(const QString &tls,
                                            const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return {QStringLiteral("host=%1 port=%2 user=station dbname=%3 %4").arg(host, port_, dbname_, tls),
                passwordFile_, 5000};
    }

    // "halt" (stopped as by a crash) or "resume"; true when the script did it.
    bool script(const char *command) const
    {
        QProcess p;
        p.start(QStringLiteral(PG_CLUSTER_SCRIPT), {QString::fromLatin1(command), state_});
        return p.waitForFinished(90000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private:
    QString read(const QString &name) const
    {
        QFile f(state_ + QLatin1Char('/') + name);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }

    QTemporaryDir dir_;
    QString state_, host_, port_, passwordFile_, dbname_, error_;
};

} // namespace pgtest
