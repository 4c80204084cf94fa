// SPDX-License-Identifier: GPL-2.0-or-later
// Password files: the one rule for the table password and the record server's password.
#include "records/PasswordFile.h"

#include "records/FileError.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace records {

QByteArray readPasswordFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // The mode is checked on the file that was opened, not on a name that could be swapped.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw FileError(QStringLiteral("cannot read the password file %1: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct Closer { int fd; ~Closer() { ::close(fd); } } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw FileError(QStringLiteral("the password file %1 is not a plain file").arg(path));
    // Its owner only; or read by the group of the station's users as well (mode 640), on a
    // machine they share.
    const group *gr = (st.st_mode & S_IRWXG) ? ::getgrgid(st.st_gid) : nullptr;
    const bool stationGroup =
        gr && std::strcmp(gr->gr_name, kStationGroup) == 0 && (st.st_mode & S_IRWXG) == S_IRGRP;
    if ((st.st_mode & S_IRWXO) || ((st.st_mode & S_IRWXG) && !stationGroup))
        throw FileError(QStringLiteral("the password file %1 is open to other users (mode %2); "
                                       "allow its owner only (chmod 600 %1), or the group %3 to "
                                       "read it as well (chgrp %3 %1; chmod 640 %1)")
                            .arg(path)
                            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
                            .arg(QLatin1String(kStationGroup)));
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
    const qsizetype end = content.indexOf('\n');
    QByteArray password = content.left(end < 0 ? content.size() : end);
    if (password.endsWith('\r'))
        password.chop(1);
    if (password.isEmpty())
        throw FileError(QStringLiteral("the password file %1 holds no password").arg(path));
    return password;
}

} // namespace records
