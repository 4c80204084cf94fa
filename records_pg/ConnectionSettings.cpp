// SPDX-License-Identifier: GPL-2.0-or-later
// Where the record server is: libpq connection keywords, a password file and the connect timeout.
#include "records_pg/ConnectionSettings.h"

#include "records_pg/StoreError.h"
#include "records/FileError.h"
#include "records/InstallationSettings.h"
#include "records/PasswordFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


namespace records::pg {

namespace {

using Kind = StoreError::Kind;

// A [Database] value in whole seconds from 1 to 300, in milliseconds; fallback when not set.
int secondsSetting(const QByteArray &content, const QString &key, const QString &confFile, int fallback_ms)
{
    const QString value = databaseValue(content, key);
    if (value.isEmpty())
        return fallback_ms;
    bool ok = false;
    const int seconds = value.toInt(&ok);
    if (!ok || seconds < 1 || seconds > 300)
        throw StoreError(Kind::Setting,
                         QStringLiteral("%1=%2 in %3 is not a number of seconds from 1 to 300")
                             .arg(key, value, confFile));
    return seconds * 1000;
}

} // namespace

ConnectionSettings readConnectionSettings(const QString &confFile)
{
    QFile file(confFile);
    if (!file.open(QIODevice::ReadOnly))
        throw StoreError(Kind::Setting,
                         QStringLiteral("cannot read the settings file %1").arg(confFile));
    const QByteArray content = file.readAll();

    ConnectionSettings settings;
    settings.connInfo = databaseValue(content, QStringLiteral("ConnInfo"));
    if (settings.connInfo.isEmpty())
        throw StoreError(Kind::Setting,
                         QStringLiteral("%1 names no record server: set ConnInfo= in its "
                                        "[Database] section").arg(confFile));
    const QString passwordFile = databaseValue(content, QStringLiteral("PasswordFile"));
    if (!passwordFile.isEmpty()) {
        // Beside the settings file itself: the packaged program folder's venulux.conf is a link
        // to /etc/venulux/venulux.conf, and db-password lives beside that one.
        const QString real = QFileInfo(confFile).canonicalFilePath();
        const QFileInfo settingsFile(real.isEmpty() ? confFile : real);
        settings.passwordFile = settingsFile.dir().absoluteFilePath(passwordFile);
    }
    settings.connectTimeout_ms =
        secondsSetting(content, QStringLiteral("ConnectTimeout"), confFile, settings.connectTimeout_ms);
    settings.lockTimeout_ms =
        secondsSetting(content, QStringLiteral("LockTimeout"), confFile, settings.lockTimeout_ms);
    settings.statementTimeout_ms = secondsSetting(content, QStringLiteral("StatementTimeout"),
                                                  confFile, settings.statementTimeout_ms);
    settings.stationName = databaseValue(content, QStringLiteral("StationName"));
    return settings;
}

QByteArray readPasswordFile(const QString &path)
{
    try {
        return records::readPasswordFile(path);
    } catch (const records::FileError &e) {
        throw StoreError(Kind::Setting, e.message());
    }
}

} // namespace records::pg
