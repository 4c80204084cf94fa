// SPDX-License-Identifier: GPL-2.0-or-later
// The ".backup" container: one file holding a whole folder tree, one zlib stream per file.
#pragma once

#include "app/records/FileError.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// Layout: entries from the first byte to the end, nothing else. Each entry is
//   F (1 byte), relative folder (F bytes, backslash separated, ending in a backslash, empty for
//   the top folder), N (1 byte, 1..255), name (N bytes), uncompressed size (int32 LE),
//   compressed size C (int32 LE), C bytes of one zlib stream (none for an empty file).
// Folders are walked depth first in the order the file system lists them; readers accept any
// order.

struct BackupProgress {
    int files = 0;             // entries done so far
    int totalFiles = -1;       // -1 while unknown (a container has no entry count)
    std::int64_t bytes = 0;    // container bytes written or read so far
    std::int64_t totalBytes = -1;
};
using BackupProgressFn = std::function<void(const BackupProgress &)>;

struct PackOptions {
    int threads = 2;           // files compressed at the same time; the output is the same
    BackupProgressFn progress; // called on the calling thread after each entry
};

// Packs folder (and, with includeSubfolders, everything below it) into target. The container is
// written beside the target and renamed over it only when complete, so a failure leaves an
// existing target as it was and no partial file. Memory stays small whatever the folder's size.
// Refuses, with FileError, names or relative folders over 255 bytes, names holding a backslash
// and files of 2 GiB or more; any unreadable file fails the whole backup.
void PackFolder(const QString &folder, bool includeSubfolders, const QString &target,
                const PackOptions &options = {});

struct UnpackOptions {
    BackupProgressFn progress;
};

// Restores every entry of container below targetFolder (created when missing). The whole
// container is checked first (layout, safe paths, every stream inflating to its end with a
// matching Adler-32) while the files are inflated into a hidden folder inside targetFolder;
// only when every entry proved sound are they renamed into place. On any fault the staged
// files are removed, nothing on disk changes, and FileError is raised. With replaceExisting
// false an existing file is kept; with keepFolders false every file lands directly in
// targetFolder (its relative folder is still created). Files the container does not hold are
// left alone.
void UnpackContainer(const QString &container, const QString &targetFolder,
                     bool replaceExisting, bool keepFolders, const UnpackOptions &options = {});

struct BackupEntry {
    QString folder;            // as stored, with backslashes ("pics\17\"), empty at the top
    QString name;
    std::int64_t size = 0;     // uncompressed size as stored
    std::int64_t compressedSize = 0;
};

// Reads the entry headers without inflating (layout and paths are checked).
std::vector<BackupEntry> ListContainer(const QString &container);

// Checks every entry as a restore would, writing nothing. Raises FileError on the first fault.
std::vector<BackupEntry> VerifyContainer(const QString &container,
                                         const BackupProgressFn &progress = {});
