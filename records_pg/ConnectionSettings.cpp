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
    if (!passwordFile.isEmpty())
        settings.passwordFile = QFileInfo(confFile).dir().absoluteFilePath(passwordFile);
    const QString timeout = databaseValue(content, QStringLiteral("ConnectTimeout"));
    if (!timeout.isEmpty()) {
        bool ok = false;
        const int seconds = timeout.toInt(&ok);
        if (!ok || seconds < 1 || seconds > 300)
            throw StoreError(Kind::Setting,
                             QStringLiteral("ConnectTimeout=%1 in %2 is not a number of seconds "
                                            "from 1 to 300").arg(timeout, confFile));
        settings.connectTimeout_ms = seconds * 1000;
    }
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
