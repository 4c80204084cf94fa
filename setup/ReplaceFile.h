// SPDX-License-Identifier: GPL-2.0-or-later
// A new file written beside its final name and put in place by rename.
#pragma once

#include <QString>

#include <sys/types.h>

#include <cstddef>

// Until commit() the final name keeps whatever it held before, so a crash or a failed copy never
// leaves a half-written file where a good one was. An uncommitted temporary file is removed.
class ReplaceFile
{
public:
    explicit ReplaceFile(const QString &finalPath);
    ~ReplaceFile();
    ReplaceFile(const ReplaceFile &) = delete;
    ReplaceFile &operator=(const ReplaceFile &) = delete;

    // Creates the temporary file with these permission bits (the umask applies).
    // False when it could not be created, for example because the folder is missing.
    bool open(mode_t mode);

    // Writes all of the bytes; false on any failure or short write.
    bool write(const char *data, size_t size);

    // Flushes to disk and renames over the final name; false when that failed.
    bool commit();

private:
    void discard();

    QString finalPath_;
    QString tempPath_;
    int fd_ = -1;
};
