// SPDX-License-Identifier: GPL-2.0-or-later
// A file written beside its final place and renamed over it only when complete.
#pragma once

#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace shell {

// Syncs the folder holding path, so that a rename or creation in it is on disk. Returns false
// when the folder cannot be opened or synced.
bool syncFolderOf(const QString &path);

// The temporary file is a hidden one in the target's folder (same file system, so the rename is
// atomic). Until commit() succeeds the target keeps whatever it held before, so a crash or a
// failed write never leaves a half-written file where a good one was. A temporary file that was
// not committed is removed, at the latest by the destructor.
//
// Every operation returns false on failure; errorString() then says what failed, naming the
// target and the system's reason. The record layer's records::AtomicFile is this file with its
// failures raised as records::FileError.
class StagedFile
{
public:
    explicit StagedFile(const QString &target);
    ~StagedFile();

    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    // Creates the temporary file with these permission bits (less the umask, like any other file
    // the program creates). Fails when the target's folder is missing or not writable.
    bool open(mode_t mode = 0666);

    // Appends all of the bytes.
    bool write(const void *data, std::size_t size);
    // Overwrites bytes already written, at the given offset (the append position is kept).
    bool writeAt(std::uint64_t offset, const void *data, std::size_t size);
    // Bytes appended so far.
    std::uint64_t size() const { return size_; }

    // Starts writing what has been written so far to disk without waiting, so that the sync in
    // commit() finds little left to do.
    void startWriteback();

    // Flushes to disk when sync is true, then renames over the target and (when sync is true)
    // syncs the target's folder, so that the rename survives a power cut. On failure before the
    // rename the temporary file is removed and the target is left as it was.
    bool commit(bool sync = true);

    // Closes and removes the temporary file; the target is left as it was.
    void discard();

    QString errorString() const { return error_; }
    QString tempPath() const { return tempPath_; }

private:
    // Appends, or overwrites from the offset when there is one.
    bool writeAll(const void *data, std::size_t size, std::optional<std::uint64_t> offset);
    // Records what failed with the reason in errno; always returns false.
    bool fail(const char *what);

    QString target_;
    QString tempPath_;
    QString error_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t writtenBack_ = 0;
};

} // namespace shell
