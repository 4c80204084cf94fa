// SPDX-License-Identifier: GPL-2.0-or-later
// A file written beside its final place and renamed over it only when complete; private folders.
#pragma once

#include "platform/shell/StagedFile.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace records {

// The records' face of shell::StagedFile: until commit() succeeds the target keeps its old
// contents, an uncommitted temporary file is removed, and every failure raises FileError naming
// the target.
class AtomicFile
{
public:
    // Creates the temporary file; the target's folder must exist.
    explicit AtomicFile(const QString &target);

    void write(const void *data, std::size_t size);
    // Overwrites bytes already written, at the given offset (the position is kept).
    void writeAt(std::uint64_t offset, const void *data, std::size_t size);
    std::uint64_t size() const { return file_.size(); }

    // Starts writing what has been written so far to disk without waiting, so that the sync in
    // commit() finds little left to do.
    void startWriteback() { file_.startWriteback(); }

    // Flushes to disk when sync is true, then renames over the target.
    void commit(bool sync = true);

    QString tempPath() const { return file_.tempPath(); }

private:
    void check(bool ok) const;

    shell::StagedFile file_;
};

// Creates folder with every missing parent, each new one readable by the operator alone (0700).
// Returns false when a level cannot be created.
bool makePrivateFolders(const QString &folder);

} // namespace records
