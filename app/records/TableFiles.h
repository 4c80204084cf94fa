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

} // namespace records
