// SPDX-License-Identifier: GPL-2.0-or-later
// The ".backup" container: one file holding a whole folder tree, one zlib stream per file.
#pragma once

#include "records/FileError.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace records {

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
    // When set, the folder's cust.db and vx.db are opened with this password and quickly
    // checked before packing; one that fails is still packed, and named in the result.
    std::optional<QByteArray> tablePassword;
};

// A table file that failed its check, by its name in the data folder ("cust.db").
struct DamagedTable {
    QString name;
    QString why;
};

// A restore refused because a table in the container failed its check; nothing was restored.
// A restore with DamagedTables::LeaveOut restores everything else.
class DamagedTableError : public FileError
{
public:
    DamagedTableError(const QString &message, std::vector<DamagedTable> tables)
        : FileError(message), tables_(std::move(tables)) {}
    const std::vector<DamagedTable> &tables() const { return tables_; }

private:
    std::vector<DamagedTable> tables_;
};

// A file (or a folder with everything in it) that a backup left out, and why.
struct LeftOut {
    QString path;
    QString why;
};

struct PackResult {
    int files = 0;                      // entries written
    int skippedLinks = 0;               // symbolic links met and not followed
    std::vector<QString> skippedLinkNames; // the first few of them
    int leftOutCount = 0;               // files and folders left out (see PackFolder)
    std::vector<LeftOut> leftOut;       // the first few hundred of them
    std::vector<DamagedTable> damagedTables; // tables that failed the check, packed as they are

    // Everything named above as left out, the symbolic links first (each with why it is left
    // out), for the operator; and how many were left out in all, named or not.
    std::vector<LeftOut> namedLeftOut() const;
    int leftOutInAll() const { return skippedLinks + leftOutCount; }
};

// Which part of a folder a backup packs: its own files only, or everything below it too.
enum class Subfolders { Leave, Include };

// Packs folder (and, with Subfolders::Include, everything below it) into target. The container is
// written beside the target and renamed over it only when complete (mode 0600, synced, its
// folder synced), so a failure leaves an existing target as it was and no partial file. Memory
// stays small whatever the number and size of the files. Symbolic links are not followed but
// skipped and counted; the station's own temporary files are not packed. A file or folder whose
// name a restore would refuse (backupformat::restorableName: a backslash, over 255 bytes, a
// control character, ...) and the tables' journals ("cust.db-journal", "-wal", "-shm") are left
// out and listed in the result. With options.tablePassword the tables are checked first (a
// crash-left journal is played back by that open); a damaged one is packed all the same, so that
// the rest of the folder is kept, and listed in damagedTables. Folders deeper than 255 bytes below folder and files of 2 GiB
// or more raise FileError; any unreadable file fails the whole backup.
PackResult PackFolder(const QString &folder, Subfolders subfolders, const QString &target,
                      const PackOptions &options = {});

// What a restore does with a table of the container that fails its check.
enum class DamagedTables {
    Refuse,  // nothing is restored: DamagedTableError
    LeaveOut // the table is not restored (the one in the folder stays), everything else is
};

struct UnpackOptions {
    BackupProgressFn progress;
    // When set, the container's cust.db and vx.db are opened with this password (a journal that
    // came with them played back) and must pass an integrity check before anything changes.
    std::optional<QByteArray> tablePassword;
    DamagedTables damagedTables = DamagedTables::Refuse;
};

// Restores every entry of container below targetFolder (created when missing), whole or not at
// all. Every entry is inflated into a hidden folder inside targetFolder and checked (layout,
// safe paths without control characters, each stream ending where its entry ends with a
// matching Adler-32 and the stored size, no file and folder of one name, nothing in the way on
// disk, the tables when asked). Only then is the restore decided, by a small journal in
// targetFolder, and the files renamed into place; a crash after the decision is finished by
// RecoverDataFolder. A replaced table's old "-journal", "-wal" and "-shm" are removed, so no
// crash-left journal is played back into a restored table; such companions in the container
// are checked as any entry but never written (they are listed in the result). A table that
// fails its check raises DamagedTableError, or is left out (options.damagedTables). On any fault before the decision
// nothing on disk changes and FileError is raised. Files the container does not hold are left alone, and the
// station's own temporary names are never restored. Memory stays small whatever the number of
// entries.
// With ExistingFiles::Keep an existing file is kept; with Placement::Flat every file lands
// directly in targetFolder (its relative folder is still created).
enum class ExistingFiles { Keep, Replace };
enum class Placement { AsStored, Flat };

// What a restore left out although the container held it.
struct UnpackResult {
    std::vector<QString> skippedCompanions; // tables' journals, never restored
    std::vector<DamagedTable> damagedTables; // left out under DamagedTables::LeaveOut
};

UnpackResult UnpackContainer(const QString &container, const QString &targetFolder,
                             ExistingFiles existing, Placement placement,
                             const UnpackOptions &options = {});

// Run before anything else touches a data folder (the station's start, the tools): finishes a
// restore that was decided but interrupted, and removes what interrupted restores, backups and
// saves left directly in the folder. Returns an error text when a journal could not be
// replayed (it is then kept), else an empty string. Never throws.
QString RecoverDataFolder(const QString &dataFolder);

struct BackupEntry {
    QString folder;            // as stored, with backslashes ("pics\17\"), empty at the top
    QString name;
    QString path;              // where a restore writes it: "pics/17/20240102_1.jpg"
    std::int64_t size = 0;     // uncompressed size as stored
    std::int64_t compressedSize = 0;
};

// Reads the entry headers without inflating (layout and paths are checked; control characters
// are let through for the caller to show escaped).
void ForEachEntry(const QString &container, const std::function<void(const BackupEntry &)> &fn);
std::vector<BackupEntry> ListContainer(const QString &container);

// Checks every entry as a restore would, writing nothing. Raises FileError on the first fault
// in the container; returns the number of entries. Streams are inflated on worker threads while
// the container is read on; progress still comes on the calling thread, entry by entry in order.
// each, when set, is called with every entry's header as it is read (before its stream is
// checked).
int CheckContainer(const QString &container, const BackupProgressFn &progress = {},
                   const std::function<void(const BackupEntry &)> &each = {});
std::vector<BackupEntry> VerifyContainer(const QString &container,
                                         const BackupProgressFn &progress = {});

// For the fuzz harnesses alone: a restore leaves out its syncs and starts no sync workers, so
// that a run costs what reading the container costs. What it writes is then not safe from a
// crash. On by default.
void setRestoreSyncsForTesting(bool on);

} // namespace records
