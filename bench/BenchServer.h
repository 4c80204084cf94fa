// SPDX-License-Identifier: GPL-2.0-or-later
// A throwaway PostgreSQL server for one benchmark run, started and stopped by the tests' own
// cluster script (scripts/pg-test-cluster.sh; VENULUX_SCRIPTS_DIR names its folder).
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

struct BenchServer
{
    QTemporaryDir state;
    QString host;  // the socket folder, libpq's host=

    static QString script() { return QStringLiteral(VENULUX_SCRIPTS_DIR "/pg-test-cluster.sh"); }
    bool start()
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(script(), {QStringLiteral("start"), state.path()});
        if (!p.waitForFinished(180000) || p.exitCode() != 0)
            return false;
        QFile f(state.filePath(QStringLiteral("host")));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        host = QString::fromUtf8(f.readAll()).trimmed();
        return true;
    }
    ~BenchServer() { QProcess::execute(script(), {QStringLiteral("stop"), state.path()}); }
};
