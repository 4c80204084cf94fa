// SPDX-License-Identifier: GPL-2.0-or-later
// A file written beside its final place and renamed over it only when complete.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// The temporary file lives in the target's folder (same file system, so the rename is atomic).
// Until commit() succeeds the target keeps its old contents; the destructor removes an
// uncommitted temporary file. Every failure raises FileError naming the target.
class AtomicFile
{
public:
    // Creates the temporary file; the target's folder must exist.
    explicit AtomicFile(const QString &target);
    ~AtomicFile();

    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    void write(const void *data, std::size_t size);
    // Overwrites bytes already written, at the given offset (the position is kept).
    void writeAt(std::uint64_t offset, const void *data, std::size_t size);
    std::uint64_t size() const { return size_; }

    // Starts writing what has been written so far to disk without waiting, so that the sync in
    // commit() finds little left to do.
    void startWriteback();

    // Flushes to disk when sync is true, then renames over the target.
    void commit(bool sync = true);

    QString tempPath() const { return tempPath_; }

private:
    [[noreturn]] void fail(const QString &what) const;

    QString target_;
    QString tempPath_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t writtenBack_ = 0;
    bool committed_ = false;
};
