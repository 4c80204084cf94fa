// SPDX-License-Identifier: GPL-2.0-or-later
// The backup and restore commands of the main window's pop-up menu (items N1 and N2).
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// What the flows need from the data module and the main window around their work.
struct BackupHooks {
    std::function<void()> closeTables;  // CloseAllTables
    std::function<void()> reopenTables; // ReopenTables
    std::function<void()> refresh;      // RefreshClientView
    // The installation's table password: a restore then checks the backup's tables with it
    // before anything is replaced.
    std::optional<QByteArray> tablePassword;
    // Called with the backup file once it is written and before it is read back; tests use it
    // to stand for a disk that did not keep what it was given.
    std::function<void(const QString &)> written;
    // Called once a backup was written and read back whole (the status line's last backup).
    std::function<void()> backupMade;
};

// The data folder of the running program: the data module's, or before it starts, chosen the way
// it will choose it.
QString BackupDataFolder();

// The hooks over the data module Dm: its CloseAllTables and ReopenTables (nothing without one),
// then afterReopen; refresh and backupMade as in BackupHooks; the installation's table password.
BackupHooks DataModuleHooks(std::function<void()> refresh, std::function<void()> afterReopen = {},
                            std::function<void()> backupMade = {});

// The first step of a start, before the tables open: finishes a restore a crash interrupted
// and removes leftovers of interrupted work (RecoverDataFolder on BackupDataFolder()). A journal
// that cannot be replayed is reported in the standard error box.
void RecoverDataFolderAtStart();

// N1: deletes the thumbnail caches, asks for the backup file, closes the tables, checks them
// with the password, packs the data folder (with a progress dialog) and reads the file back
// (every entry inflated and checked), reports sBackupOk (sTableDamagedInBackup when a table
// failed its check: it is packed as it is), and in every case reopens the tables and
// refreshes the view. A failure is reported in the standard error box afterwards.
void RunBackup(QWidget *parent, const BackupHooks &hooks);

// How many pictures of the data folder the backup does not hold: they stay in the folder after
// a restore (nothing is deleted). -1 when the backup cannot be listed.
int PicturesNotInBackup(const QString &backupFile, const QString &dataFolder);

// N2: asks for the backup file, asks sRestoreDirExists when the data folder exists, closes the
// tables, deletes the thumbnail caches, restores (with a progress dialog), reports sRestoreOk,
// and in every case reopens the tables and refreshes the view. A damaged backup changes
// nothing and is reported in the standard error box. A backup whose table fails its check asks
// sRestoreLeaveOutDamagedTable (default No); Yes restores everything else and keeps the
// folder's own table.
void RunRestore(QWidget *parent, const BackupHooks &hooks);

// RunBackup and RunRestore with DataModuleHooks(refreshClientView).
void BackupData(QWidget *parent, const std::function<void()> &refreshClientView);
void RestoreData(QWidget *parent, const std::function<void()> &refreshClientView);
