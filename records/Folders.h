// SPDX-License-Identifier: GPL-2.0-or-later
// The record store's three folders, fixed by the data module at start-up, and where the data lives.
#pragma once

#include <QByteArray>
#include <QString>

namespace records {

// A station's three folders, fixed by its data module at start-up. Each ends in a slash.
struct StationFolders {
    QString program;   // folder of the program file
    QString data;      // chosen by chooseDataFolder (table files; the folder a backup packs);
                       // program + "data/" in an installation made by setup
    QString pictures;  // data + "pics/" (one folder per client with pictures)
};

// Why a data folder was chosen.
enum class DataFolderSource {
    Setting,        // DataFolder= in venulux.conf's [Database] section
    ProgramFolder,  // the program folder's own data/
    UserFolder,     // the per-user folder (userDataFolder)
};

struct DataFolderChoice {
    QString folder;  // absolute, with a trailing slash
    DataFolderSource source;
};

// The data folder of the program (station or tool) in programFolder (trailing slash):
//  1. DataFolder= in the [Database] section of <programFolder>/venulux.conf: an absolute path,
//     "~/..." below the home folder, or a path relative to programFolder;
//  2. else programFolder + "data/" when the program folder can hold the data: data/ is a
//     writable folder, or nothing is there yet and programFolder is writable. A program folder
//     below /usr never counts, whoever runs the program: /usr belongs to the package manager;
//  3. else userDataFolder().
// Only looks; creates nothing.
DataFolderChoice chooseDataFolder(const QString &programFolder);

// $XDG_DATA_HOME/venulux/data/ (by default ~/.local/share/venulux/data/).
QString userDataFolder();

// Creates folder with both empty tables for password when it does not exist yet, whole or not
// at all (the tables are made in a temporary folder beside it that is then renamed). Returns
// true when it made the folder now, false when it was there. Throws DbError on failure.
bool makeDataFolder(const QString &folder, const QByteArray &password);

// The station's data folder for the program in programFolder: chooseDataFolder, and at the first
// start with the per-user folder that folder is made with empty tables (the one case where the
// station makes tables itself). A failure to make it is logged; the tables then fail to open and
// the operator is told as for any missing tables.
QString stationDataFolder(const QString &programFolder, const QByteArray &password);

} // namespace records
