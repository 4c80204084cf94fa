// SPDX-License-Identifier: GPL-2.0-or-later
// A file written beside its final place and renamed over it only when complete.
#include "platform/shell/StagedFile.h"

#include "platform/shell/ShellLog.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace shell {

bool syncFolderOf(const QString &path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

StagedFile::StagedFile(const QString &target) : target_(target) {}

StagedFile::~StagedFile()
{
    discard();
}

bool StagedFile::fail(const char *what)
{
    error_ = QStringLiteral("%1 \"%2\": %3")
                 .arg(QLatin1String(what), target_, QString::fromLocal8Bit(std::strerror(errno)));
    // Logged here, where the reason is known; callers pass errorString() on to the operator.
    qCWarning(lcShell).noquote() << error_;
    return false;
}

bool StagedFile::open(mode_t mode)
{
    discard();
    size_ = 0;
    writtenBack_ = 0;
    // open() with O_EXCL rather than mkstemp(), so the new file gets the permission bits asked
    // for, less the umask. The name is cut so that a long target name still leaves room.
    const QFileInfo info(target_);
    const QString prefix = info.absolutePath() + QStringLiteral("/.") + info.fileName().left(100) +
                           QLatin1Char('.');
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = prefix +
                                  QString::number(QRandomGenerator::global()->generate(), 36) +
                                  QStringLiteral(".tmp");
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            // Held while the file is written, so that a clean-up of leftovers can tell a
            // temporary file being written from one a killed process left behind.
            ::flock(fd, LOCK_EX | LOCK_NB);
            fd_ = fd;
            tempPath_ = candidate;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    return fail("Cannot create a file in the folder of");
}

bool StagedFile::write(const void *data, std::size_t size)
{
    return writeAll(data, size, std::nullopt);
}

bool StagedFile::writeAt(std::uint64_t offset, const void *data, std::size_t size)
{
    return writeAll(data, size, offset);
}

bool StagedFile::writeAll(const void *data, std::size_t size, std::optional<std::uint64_t> offset)
{
    if (fd_ < 0) {
        errno = EBADF;
        return fail("Cannot write");
    }
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = offset ? ::pwrite(fd_, p, size, off_t(*offset)) : ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("Cannot write");
        }
        if (n == 0) {
            errno = EIO;
            return fail("Cannot write");
        }
        p += n;
        size -= std::size_t(n);
        if (offset)
            *offset += std::uint64_t(n);
        else
            size_ += std::uint64_t(n);
    }
    return true;
}

void StagedFile::startWriteback()
{
    if (fd_ >= 0 && size_ > writtenBack_) {
        // Only a hint: a file system that cannot do it simply syncs everything in commit().
        ::sync_file_range(fd_, off_t(writtenBack_), off_t(size_ - writtenBack_),
                          SYNC_FILE_RANGE_WRITE);
        writtenBack_ = size_;
    }
}

bool StagedFile::commit(bool sync)
{
    if (fd_ < 0) {
        errno = EBADF;
        return fail("Cannot write");
    }
    bool ok = true;
    if (sync && ::fdatasync(fd_) != 0)
        ok = fail("Cannot write");
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && ok)
        ok = fail("Cannot write");
    if (ok && ::rename(QFile::encodeName(tempPath_).constData(),
                       QFile::encodeName(target_).constData()) != 0)
        ok = fail("Cannot replace");
    if (ok && sync) {
        tempPath_.clear();
        // The rename itself is on disk only once its folder is.
        if (!syncFolderOf(target_))
            return fail("Cannot sync the folder of");
        qCDebug(lcShell) << "replaced atomically:" << target_ << size_ << "bytes";
        return true;
    }
    if (!ok) {
        discard();
        return false;
    }
    tempPath_.clear();
    qCDebug(lcShell) << "replaced atomically (not synced):" << target_ << size_ << "bytes";
    return true;
}

void StagedFile::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.isEmpty()) {
        ::unlink(QFile::encodeName(tempPath_).constData());
        tempPath_.clear();
    }
}

} // namespace shell
