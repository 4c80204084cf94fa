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

// How far a table file is checked: Full reads every index against its table
// (PRAGMA integrity_check), Quick every page but not the indexes (PRAGMA quick_check).
enum class TableCheck { Full, Quick };

// Opens the one table file at path alone with the password (a hot journal beside it is played
// back, as any open would), and checks that it holds its table (cust or vx) and passes the
// check. Throws DbError saying what failed, naming the file as shownName (default: its own file
// name); never shows the password.
void checkTableFile(const QString &path, const QByteArray &password, const char *table,
                    TableCheck check = TableCheck::Full, const QString &shownName = {});

// What a rekey found and did. Filled as it goes, so that after a failure the caller can still
// tell the operator which password opens the tables now.
struct RekeyReport {
    bool recovering = false;    // an interrupted restore or rekey was waiting in the folder
    bool recovered = false;     // ... and it was finished before anything else
    bool openedWithOld = false; // both tables passed their check with the old password
    bool alreadyNew = false;    // both open with the new password and not the old: nothing to do
    bool decided = false;       // this run's change was decided; the next start finishes it
};

// Gives both tables of dataFolder a new password, all or nothing: copies of both are re-keyed
// and checked beside them, then both are put in place through the restore journal, so a crash
// leaves either both old or (after the next start) both new. An interrupted restore or rekey
// is finished first; when that leaves both tables under newPassword (a re-run of a rekey that
// was cut short after its decision) nothing more is done and report->alreadyNew is set. The
// tables must be closed. Throws DbError (or FileError from the file layer).
void rekeyTables(const QString &dataFolder, const QByteArray &oldPassword,
                 const QByteArray &newPassword, RekeyReport *report = nullptr);

// For crash tests: called once a rekey is decided and before its files are put in place, as
// the last thing a process killed at that point would do. nullptr (the default) for none.
void setRekeyDecidedHookForTesting(void (*hook)());

} // namespace records
