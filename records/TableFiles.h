// SPDX-License-Identifier: GPL-2.0-or-later
// The two table files' layout, their creation, and the table password setting.
#pragma once

#include <QByteArray>
#include <QString>

namespace records {

// File names inside the data folder.
inline constexpr const char *kCustFile = "cust.db";
inline constexpr const char *kVxFile = "vx.db";

// The installation's settings file in the program folder and the key that holds the table
// password:
//   <program folder>/venulux.conf
//   [Database]
//   TablePassword=6294
// No file, no section or no key gives the default (set when the program is built).
inline constexpr const char *kSettingsFile = "venulux.conf";

QByteArray defaultTablePassword();
// The password for the tables of the program in programFolder (trailing slash).
QByteArray tablePassword(const QString &programFolder);

// What createEmptyTables did with each file.
struct CreatedTables {
    bool cust = false;  // cust.db was made now
    bool vx = false;    // vx.db was made now
};

// Creates whichever of cust.db and vx.db is missing in dataFolder, empty, with the password.
// Existing files are left untouched but must open with the password. A missing dataFolder is
// created. Throws DbError with a clear text on failure.
CreatedTables createEmptyTables(const QString &dataFolder, const QByteArray &password);
inline CreatedTables createEmptyTables(const QString &dataFolder)
{
    return createEmptyTables(dataFolder, defaultTablePassword());
}

// Opens the one table file at path alone with the password (a hot journal beside it is played
// back, as any open would), and checks that it holds its table (cust or vx) and passes
// PRAGMA integrity_check. Throws DbError saying what failed; never shows the password.
void checkTableFile(const QString &path, const QByteArray &password, const char *table);

// Gives both tables of dataFolder a new password, all or nothing: copies of both are re-keyed
// and checked beside them, then both are put in place through the restore journal, so a crash
// leaves either both old or (after the next start) both new. The tables must be closed.
// Throws DbError (or FileError from the file layer).
void rekeyTables(const QString &dataFolder, const QByteArray &oldPassword,
                 const QByteArray &newPassword);

} // namespace records
