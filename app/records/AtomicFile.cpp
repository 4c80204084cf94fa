// SPDX-License-Identifier: GPL-2.0-or-later
// A file written beside its final place and renamed over it only when complete.
#include "app/records/AtomicFile.h"

#include "app/records/FileError.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

AtomicFile::AtomicFile(const QString &target) : target_(target)
{
    // open() with O_EXCL rather than mkstemp(), so the new file gets the usual permissions
    // (0666 less the umask) like any other file the program writes.
    const QFileInfo info(target);
    // The temporary file is hidden (leading dot) in the target's own folder and is named after the
    // target, cut to 100 characters, plus a random base-36 number: "/data/x.db" gives something
    // like "/data/.x.db.k3f9a".
    const QString prefix = info.absolutePath() + QStringLiteral("/.") + info.fileName().left(100) +
                           QLatin1Char('.');
    // Only a name collision (EEXIST) tries a new number; any other error stops at once, and 100
    // collisions in a row also give up.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        const QString candidate =
            prefix + QString::number(QRandomGenerator::global()->generate(), 36);
        fd_ = ::open(QFile::encodeName(candidate).constData(),
                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            tempPath_ = candidate;
        else if (errno != EEXIST)
            break;
    }
    if (fd_ < 0)
        fail(QStringLiteral("Cannot create a file in the folder of"));
}

AtomicFile::~AtomicFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    // After a successful commit the temporary name no longer exists, so committed_ prevents the
    // unlink; a commit that failed at the rename still removes the temporary file.
    if (!committed_ && !tempPath_.isEmpty())
        ::unlink(QFile::encodeName(tempPath_).constData());
}

void AtomicFile::fail(const QString &what) const
{
    // errno is read here, so fail must be called directly after the system call that failed.
    throw FileError(QStringLiteral("%1 \"%2\": %3")
                        .arg(what, target_, QString::fromLocal8Bit(std::strerror(errno))));
}

void AtomicFile::write(const void *data, std::size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        // A short write loops on the remaining bytes; size_ counts only what write appends, while
        // writeAt leaves it unchanged.
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("Cannot write"));
        }
        p += n;
        size -= std::size_t(n);
        size_ += std::uint64_t(n);
    }
}

void AtomicFile::writeAt(std::uint64_t offset, const void *data, std::size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, p, size, off_t(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("Cannot write"));
        }
        p += n;
        size -= std::size_t(n);
        offset += std::uint64_t(n);
    }
}

void AtomicFile::startWriteback()
{
    if (size_ > writtenBack_) {
        // Only a hint: a file system that cannot do it simply syncs everything in commit().
        ::sync_file_range(fd_, off_t(writtenBack_), off_t(size_ - writtenBack_),
                          SYNC_FILE_RANGE_WRITE);
        // The next call hands over only the bytes appended since this one.
        writtenBack_ = size_;
    }
}

void AtomicFile::commit(bool sync)
{
    if (sync && ::fdatasync(fd_) != 0)
        fail(QStringLiteral("Cannot write"));
    const int fd = fd_;
    // fd_ is cleared before close, so the destructor never closes the descriptor a second time,
    // even when this close fails.
    fd_ = -1;
    if (::close(fd) != 0)
        fail(QStringLiteral("Cannot write"));
    if (::rename(QFile::encodeName(tempPath_).constData(),
                 QFile::encodeName(target_).constData()) != 0)
        fail(QStringLiteral("Cannot replace"));
    // Set only after the rename succeeds, so every earlier failure leaves the temporary file for
    // the destructor to remove.
    committed_ = true;
}
