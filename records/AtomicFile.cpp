// SPDX-License-Identifier: GPL-2.0-or-later
// A file written beside its final place and renamed over it only when complete.
#include "records/AtomicFile.h"

#include "records/FileError.h"

namespace records {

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
