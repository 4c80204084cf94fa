// SPDX-License-Identifier: GPL-2.0-or-later
// A new file written beside its final name and put in place by rename.
#include "setup/ReplaceFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

ReplaceFile::ReplaceFile(const QString &finalPath) : finalPath_(finalPath) {}

ReplaceFile::~ReplaceFile()
{
    discard();
}

bool ReplaceFile::open(mode_t mode)
{
    // Any temporary file left from an earlier open is closed and removed first.
    discard();
    const QFileInfo info(finalPath_);
    // Hidden name in the same folder, so the rename stays on one file system.
    const QString base = info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".");
    // A name already in use makes O_EXCL fail with EEXIST, which is the one error that leads to
    // another random base-36 name. Any other error gives up at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate =
            base + QString::number(QRandomGenerator::global()->generate(), 36) +
            QStringLiteral(".tmp");
        const QByteArray name = QFile::encodeName(candidate);
        // O_EXCL never opens an existing file. The mode applies to the new file, masked by the
        // umask, so a file later renamed over keeps none of its old permissions.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            fd_ = fd;
            tempPath_ = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool ReplaceFile::write(const char *data, size_t size)
{
    if (fd_ < 0)
        return false;
    // write may store fewer bytes than asked for, so the loop keeps going until all are written.
    // An interrupted call is retried, and a zero result counts as failure so the loop cannot spin
    // forever.
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReplaceFile::commit()
{
    if (fd_ < 0)
        return false;
    // Data is synced before the rename, so the final name never points at contents that are not on
    // disk. fd_ is set to -1 before discard, so the descriptor is not closed a second time.
    const bool synced = ::fdatasync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed) {
        discard();
        return false;
    }
    const QByteArray from = QFile::encodeName(tempPath_);
    const QByteArray to = QFile::encodeName(finalPath_);
    // rename replaces the final path in one step. When it fails, the temporary file is removed and
    // the old file stays as it was.
    if (::rename(from.constData(), to.constData()) != 0) {
        discard();
        return false;
    }
    // Clearing the path stops discard and the destructor from unlinking the renamed temporary
    // file, which is now the final file.
    tempPath_.clear();
    return true;
}

void ReplaceFile::discard()
{
    // Does nothing when no file is open and no temporary name is held, so it may be called more
    // than once.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.isEmpty()) {
        ::unlink(QFile::encodeName(tempPath_).constData());
        tempPath_.clear();
    }
}
