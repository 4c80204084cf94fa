// SPDX-License-Identifier: GPL-2.0-or-later
// A file written beside its final place and renamed over it only when complete.
#include "records/AtomicFile.h"

#include "records/FileError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace records {

// Here rather than beside the pictures, so that a tool that makes folders for its tables does not
// link the picture code and Qt Gui with it.
bool makePrivateFolders(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder && !makePrivateFolders(parent))
        return false;
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST;
}

AtomicFile::AtomicFile(const QString &target) : file_(target)
{
    // Pictures and backups are the operator's alone.
    check(file_.open(0600));
}

void AtomicFile::check(bool ok) const
{
    if (!ok)
        throw FileError(file_.errorString());
}

void AtomicFile::write(const void *data, std::size_t size)
{
    check(file_.write(data, size));
}

void AtomicFile::writeAt(std::uint64_t offset, const void *data, std::size_t size)
{
    check(file_.writeAt(offset, data, size));
}

void AtomicFile::commit(bool sync)
{
    check(file_.commit(sync));
}

} // namespace records
