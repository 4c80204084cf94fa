// SPDX-License-Identifier: GPL-2.0-or-later
// Moving items into the user's trash and back.
#include "platform/shell/Trash.h"

#include "platform/shell/ShellLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {

namespace {

// Writes every byte of the record, retrying a write interrupted by a signal, and fsyncs it so the
// record is on disk before the item is moved. A write that returns zero or fails with any other
// error gives false.
bool writeRecord(int fd, const QByteArray &text)
{
    const char *p = text.constData();
    qsizetype left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, std::size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return ::fsync(fd) == 0;
}

// The item by Qt's own trash, for an item on another file system than the home trash (Qt
// finds that file system's trash); the name stays the item's own.
std::optional<TrashedItem> moveByQt(const QString &item)
{
    QString inTrash;
    // Success is also checked by the item no longer being at its old path, since Qt's answer alone
    // is not relied on.
    if (!QFile::moveToTrash(item, &inTrash) || QFileInfo::exists(item)) {
        qCWarning(lcShell) << item << "cannot be moved to the trash";
        return std::nullopt;
    }
    const QFileInfo moved(inTrash);
    // The record lies in the info folder beside Qt's files folder; for example,
    // /mnt/d/.Trash-1000/files/a gives /mnt/d/.Trash-1000/files/../info/a.trashinfo, which
    // cleanPath turns into /mnt/d/.Trash-1000/info/a.trashinfo.
    const QString info = moved.dir().absolutePath() + QStringLiteral("/../info/") +
                         moved.fileName() + QStringLiteral(".trashinfo");
    qCDebug(lcShell) << "moved to the trash:" << item << "as" << inTrash;
    return TrashedItem{item, inTrash, QDir::cleanPath(info)};
}

} // namespace

QString homeTrashFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as well as an empty one.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Trash");
}

QByteArray trashInfoPath(const QString &absolutePath)
{
    // Only "/" is kept as well as the unreserved characters, so "/home/u/a b" becomes
    // "/home/u/a%20b".
    return QFile::encodeName(absolutePath).toPercentEncoding("/");
}

std::optional<TrashedItem> moveToTrashAs(const QString &path, const QString &trashName)
{
    QString item = path;
    // Trailing slashes are stripped so that fileName() is not empty: "/data/x//" becomes
    // "/data/x", while "/" stays as it is.
    while (item.size() > 1 && item.endsWith(QLatin1Char('/')))
        item.chop(1);
    const QFileInfo itemInfo(item);
    // A dangling symlink does not exist to QFileInfo but is still trashed as a link.
    if (item.isEmpty() || (!itemInfo.exists() && !itemInfo.isSymLink())) {
        // A client without pictures has no folder: nothing has gone wrong.
        qCDebug(lcShell) << "nothing to move to the trash at" << path;
        return std::nullopt;
    }
    item = itemInfo.absoluteFilePath();

    const QString trash = homeTrashFolder();
    if (!QDir().mkpath(trash + QStringLiteral("/files")) ||
        !QDir().mkpath(trash + QStringLiteral("/info"))) {
        qCWarning(lcShell) << "trash folder" << trash << "cannot be made;" << path << "not moved";
        return std::nullopt;
    }
    QString base = trashName.isEmpty() ? itemInfo.fileName() : trashName;
    // A slash in the chosen name would point into a subfolder of files, so it becomes "_".
    base.replace(QLatin1Char('/'), QLatin1Char('_'));

    // The date is local time, cut to 19 characters so it has no zone offset or fraction:
    // YYYY-MM-DDThh:mm:ss.
    const QByteArray record = "[Trash Info]\nPath=" + trashInfoPath(item) + "\nDeletionDate=" +
                              QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toLatin1() +
                              '\n';
    // The first try uses the base name; n = 2 gives "base (2)", and so on up to "base (1000)".
    for (int n = 1; n <= 1000; ++n) {
        const QString name = n == 1 ? base : QStringLiteral("%1 (%2)").arg(base).arg(n);
        const QString info = trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
        const QString file = trash + QStringLiteral("/files/") + name;
        // The record is made first and exclusively: it reserves the name (the trash layout's
        // way of keeping two programs from trashing into one name).
        const int fd = ::open(QFile::encodeName(info).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            qCWarning(lcShell) << "trash record" << info << "cannot be made:" << std::strerror(errno);
            return std::nullopt;
        }
        const bool written = writeRecord(fd, record);
        ::close(fd);
        struct stat st;
        // A name already taken in files, even with no record of its own, is skipped: the record
        // just reserved is removed and the next name is tried.
        if (!written || ::lstat(QFile::encodeName(file).constData(), &st) == 0) {
            ::unlink(QFile::encodeName(info).constData());
            if (!written) {
                qCWarning(lcShell) << "trash record" << info << "cannot be written";
                return std::nullopt;
            }
            continue; // a file of that name without its record: leave it alone
        }
        // rename works only within one file system. On any failure the reserved record is removed
        // first, and EXDEV hands the item to Qt instead.
        if (::rename(QFile::encodeName(item).constData(), QFile::encodeName(file).constData()) != 0) {
            const int e = errno;
            ::unlink(QFile::encodeName(info).constData());
            if (e == EXDEV)
                return moveByQt(item);
            qCWarning(lcShell) << item << "cannot be moved to the trash:" << std::strerror(e);
            return std::nullopt;
        }
        qCDebug(lcShell) << "moved to the trash:" << item << "as" << file;
        return TrashedItem{item, file, info};
    }
    // All 1000 names were taken.
    qCWarning(lcShell) << "no free name in the trash for" << item;
    return std::nullopt;
}

bool moveToTrash(const QString &path)
{
    return moveToTrashAs(path, QString()).has_value();
}

bool restoreFromTrash(const TrashedItem &item)
{
    const QByteArray from = QFile::encodeName(item.file);
    const QByteArray to = QFile::encodeName(item.original);
    struct stat st;
    // lstat rather than stat, so that a trashed symlink whose target is gone still counts as
    // present.
    if (::lstat(from.constData(), &st) != 0) {
        qCWarning(lcShell) << item.file << "is no longer in the trash; not put back to" << item.original;
        return false;
    }
    // The original folder may have been removed since, so it is made again first.
    if (!QDir().mkpath(QFileInfo(item.original).absolutePath())) {
        qCWarning(lcShell) << "the folder of" << item.original << "cannot be made";
        return false;
    }
    // Never over something that came in its place: renameat2 refuses instead of replacing.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        qCWarning(lcShell) << item.file << "cannot be put back to" << item.original << ":"
                           << std::strerror(errno);
        return false;
    }
    ::unlink(QFile::encodeName(item.info).constData());
    // The record is removed only after the item is back; a failure to unlink it is not reported.
    qCDebug(lcShell) << "put back from the trash:" << item.original;
    return true;
}

} // namespace shell
