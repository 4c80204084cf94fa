// SPDX-License-Identifier: GPL-2.0-or-later
// Where the record server is: libpq connection keywords, a password file and the connect timeout.
#include "records_pg/ConnectionSettings.h"

#include "records_pg/StoreError.h"
#include "records/InstallationSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const QByteArray name = QFile::encodeName(path);
    // The mode is checked on the file that was opened, not on a name that could be swapped.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw StoreError(Kind::Setting, QStringLiteral("cannot read the password file %1: %2")
                                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct Closer { int fd; ~Closer() { ::close(fd); } } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw StoreError(Kind::Setting,
                         QStringLiteral("the password file %1 is not a plain file").arg(path));
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        throw StoreError(Kind::Setting,
                         QStringLiteral("the password file %1 is open to other users (mode %2); "
                                        "allow its owner only: chmod 600 %1")
                             .arg(path)
                             .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
    QByteArray content;
    char buffer[1024];
    while (content.size() < 64 * 1024) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        content.append(buffer, n);
    }
    QByteArray password = content.left(content.indexOf('\n') < 0 ? content.size() : content.indexOf('\n'));
    if (password.endsWith('\r'))
        password.chop(1);
    if (password.isEmpty())
        throw StoreError(Kind::Setting,
                         QStringLiteral("the password file %1 holds no password").arg(path));
    return password;
}

} // namespace records::pg
