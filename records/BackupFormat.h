// SPDX-License-Identifier: GPL-2.0-or-later
// Shared pieces of the backup container's writer and reader: entry headers and path rules.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace records {

namespace backupformat {

constexpr int kMaxField = 255;
constexpr std::int64_t kMaxFileSize = 0x7fffffff; // sizes are signed 32-bit
constexpr int kZlibLevel = -1;                    // Z_DEFAULT_COMPRESSION
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;

// Header of one entry up to and including both sizes.
QByteArray encodeHeader(const QByteArray &folder, const QByteArray &name, std::uint32_t size,
                        std::uint32_t compressedSize);

void putLe32(char *out, std::uint32_t v);
std::uint32_t getLe32(const unsigned char *in);

// Splits a stored relative folder into the folder components to create below the target.
// Returns false (with why set) when the folder is absolute, holds a drive, a ".." component or
// a NUL byte.
bool splitFolder(const QByteArray &folder, std::vector<QByteArray> *parts, QString *why);

// A stored file name must be a plain name: not empty, no NUL, slash or backslash, no drive,
// not "." or "..".
bool checkName(const QByteArray &name, QString *why);

// The one rule every file and folder name of an entry must pass to be restored, and so to be
// packed: checkName, at most 255 bytes, and no control character (hasControl). A file whose
// name (or a folder name above it) fails is left out of a backup rather than packed into one
// that no restore would take.
bool restorableName(const QByteArray &name, QString *why);

// A table's companion ("cust.db-journal", "vx.db-wal", "-shm"), by its path relative to the
// data folder. Never packed nor restored: played into a live table it rewrites it, and one from
// another station or time corrupts it.
bool isTableCompanion(const QByteArray &relPath);

// Text of a stored folder and name for messages, control characters escaped.
QString describe(const QByteArray &folder, const QByteArray &name);

// A path for a terminal or a message: every control character (below 0x20, 0x7f and the C1
// range) becomes "\xNN", so a stored name can neither forge lines nor steer the terminal.
QString escaped(const QByteArray &bytes);
QString escaped(const QString &text);

// True when the bytes hold a control character: below 0x20, 0x7f, or a C1 control (U+0080 to
// U+009F) once the name is decoded as the file system's names are.
bool hasControl(const QByteArray &bytes);

// Names the station and its tools give their own temporary and bookkeeping files in the data
// folder; a backup never packs them and a restore never writes them:
//   .<name>.<random>.tmp      a file being replaced atomically
//   <name>.new-XXXXXX         a table file being created
//   .restore-XXXXXX           the folder a restore stages its files in
//   .restore-journal          the list of an interrupted restore's remaining renames
bool isOwnTemporaryName(const QByteArray &name);
bool isStagingFolderName(const QByteArray &name);
inline constexpr const char *kRestoreJournal = ".restore-journal";

} // namespace backupformat

} // namespace records
