// SPDX-License-Identifier: GPL-2.0-or-later
// The backup and restore commands of the main window's pop-up menu.
#include "app/BackupFlow.h"

#include "texts/DeskTexts.h"

#include "app/AppLog.h"
#include "records/BackupContainer.h"
#include "records/BackupFormat.h"
#include "records/Folders.h"
#include "records/PictureFiles.h"
#include "records/TableFiles.h"
#include "records/uDm.h"
#include "texts/uTavo_const.h"
#include "platform/shell/ModulePath.h"
#include "platform/ui/UiService.h"
#include "platform/ui/WaitCursor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QLoggingCategory>
#include <QProgressDialog>
#include <QStringList>

#include <exception>
#include <optional>

namespace {

// Filter for both file dialogs; kSuffix is the dialogs' default suffix and is appended by
// RunBackup when the chosen name has none.
const QString kFilter = QStringLiteral("QPX Backup Files(*.backup)");
const QString kSuffix = QStringLiteral("backup");

// Shows how many files are done; fed by the container code on this (the GUI) thread.
class Progress
{
public:
    // No cancel button, so packing and checking cannot be interrupted halfway. The dialog appears
    // only when the work lasts 300 ms. A range of 0..0 draws a busy bar until the first update.
    // Auto close and auto reset are off, so reaching the maximum after packing does not hide or
    // reset the dialog before the read-back feeds it again.
    Progress(QWidget *parent, const QString &title) : dialog_(parent)
    {
        dialog_.setWindowTitle(title);
        dialog_.setCancelButton(nullptr);
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setMinimumDuration(300);
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        dialog_.setRange(0, 0);
    }

    // The function captures this, so it must not be called after the Progress is gone; RunBackup
    // and RunRestore use it only inside the scope that owns the Progress.
    records::BackupProgressFn callback()
    {
        return [this](const records::BackupProgress &p) { update(p); };
    }

private:
    // Redraws at most once per 50 ms, except for the final report, which is always drawn. With
    // totalFiles 10, files 10 is the last. Without a file count (-1), the last report is the one
    // where bytes reach totalBytes.
    void update(const records::BackupProgress &p)
    {
        // Drawing after every small file would cost more than packing it.
        const bool last = p.totalFiles >= 0 ? p.files >= p.totalFiles : p.bytes >= p.totalBytes;
        if (shown_.isValid() && shown_.elapsed() < 50 && !last)
            return;
        shown_.start();
        if (p.totalFiles >= 0) {
            // At least 1, so an empty folder (0 of 0) shows a full bar rather than a busy
            // indicator.
            dialog_.setMaximum(std::max(p.totalFiles, 1));
            dialog_.setLabelText(QStringLiteral("%1 / %2").arg(p.files).arg(p.totalFiles));
            dialog_.setValue(p.files);
        } else {
            // A container has no file count; the bar follows the bytes read.
            dialog_.setMaximum(1000);
            dialog_.setLabelText(QString::number(p.files));
            // Per mille of the bytes read: 250 of 1000 bytes gives 250. A totalBytes of 0 gives 0
            // instead of dividing by zero.
            dialog_.setValue(p.totalBytes > 0 ? int(p.bytes * 1000 / p.totalBytes) : 0);
        }
    }

    QProgressDialog dialog_;
    QElapsedTimer shown_;
};

// "cust.db, vx.db" for the operator, each table's reason in the log.
QString tableNames(const std::vector<records::DamagedTable> &tables)
{
    // Logs every table with its reason but returns only the names joined by commas.
    QStringList names;
    for (const records::DamagedTable &t : tables) {
        qCWarning(lcApp).noquote() << "damaged table" << t.name << ":" << t.why;
        names << t.name;
    }
    return names.join(QStringLiteral(", "));
}

// Rethrows to reach the message. An exception not derived from std::exception gets a fixed text.
QString messageOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// The common end of both flows: reopen, refresh, then tell the operator what went wrong (and
// the log, where whoever services the station finds it). what names the flow for the log.
void finish(QWidget *parent, const BackupHooks &hooks, std::exception_ptr error,
            const std::string &failedSlot, const char *what)
{
    // Reopening comes first and its failure is caught, so refresh still runs and the operator sees
    // both errors: the flow's own, then the reopen's.
    std::optional<QString> reopenError;
    try {
        if (hooks.reopenTables)
            hooks.reopenTables();
    } catch (...) {
        reopenError = messageOf(std::current_exception());
    }
    if (hooks.refresh)
        hooks.refresh();
    if (error) {
        const QString message = messageOf(error);
        qCWarning(lcApp).noquote() << what << "failed:" << message;
        ui::reportError(DisplayText(failedSlot) + QLatin1Char('\n') + message, parent);
    }
    if (reopenError) {
        qCWarning(lcApp).noquote() << "tables not reopened after the" << what << ":" << *reopenError;
        ui::reportError(*reopenError, parent);
    }
}

// A plain Ok box titled with the application name.
void information(QWidget *parent, const std::string &slot)
{
    ui::messageBox(ui::Kind::Information, QApplication::applicationName(), DisplayText(slot),
                   ui::Buttons::Ok, parent);
}

// Files a backup or restore left out while the rest of the work stands: named to the operator
// (escaped, a stored name may hold anything) and in the log.
void reportLeftOut(QWidget *parent, const std::vector<QString> &lines, int total)
{
    // total may be larger than lines (a backup names only some of what it left out), and lines may
    // be empty while total is not. Every line is logged, at most 20 are shown. With 25 lines and
    // total 25, 20 are shown followed by "... 25 in all".
    if (total <= 0)
        return;
    QStringList shown;
    for (const QString &line : lines) {
        qCWarning(lcApp).noquote() << "left out:" << records::backupformat::escaped(line);
        if (shown.size() < 20)
            shown << records::backupformat::escaped(line);
    }
    if (total > shown.size())
        shown << QStringLiteral("... %1 in all").arg(total);
    ui::messageBox(ui::Kind::Warning, QApplication::applicationName(),
                   DisplayText(sLeftOut) + QLatin1Char('\n') + shown.join(QLatin1Char('\n')),
                   ui::Buttons::Ok, parent);
}

} // namespace

// Dm is the data module pointer; null before it is created.
QString BackupDataFolder()
{
    // The data module knows its folder; before it starts, the same choice it will make.
    if (Dm)
        return Dm->DataFolder();
    return records::chooseDataFolder(shell::moduleFolder()).folder;
}

// The braces fill BackupHooks in field order: closeTables, reopenTables, refresh, tablePassword,
// written (left empty), backupMade. afterReopen runs even when there is no Dm.
BackupHooks DataModuleHooks(std::function<void()> refresh, std::function<void()> afterReopen,
                            std::function<void()> backupMade)
{
    // Without a data module there are no tables to close; the files are still backed up.
    return {[] {
                if (Dm)
                    Dm->CloseAllTables();
            },
            [afterReopen] {
                if (Dm)
                    Dm->ReopenTables();
                if (afterReopen)
                    afterReopen();
            },
            std::move(refresh), records::tablePassword(shell::moduleFolder()), {},
            std::move(backupMade)};
}

// An empty string from RecoverDataFolder means nothing to report.
void RecoverDataFolderAtStart()
{
    const QString error = records::RecoverDataFolder(BackupDataFolder());
    if (!error.isEmpty()) {
        qCWarning(lcApp).noquote() << "data folder not recovered at the start:" << error;
        ui::reportError(error);
    }
}

void RunBackup(QWidget *parent, const BackupHooks &hooks)
{
    const QString dataFolder = BackupDataFolder();
    // Done before the file is asked for, so the caches are gone even when the operator cancels,
    // and are never packed.
    records::DeleteThumbnailCaches(dataFolder);

    QString file = ui::saveFileName(parent, DisplayText(sBackup), shell::moduleFolder(), kFilter,
                                    kSuffix);
    if (file.isEmpty())
        return;
    // "name" becomes "name.backup"; a name that already has any suffix keeps it.
    if (QFileInfo(file).suffix().isEmpty())
        file += QLatin1Char('.') + kSuffix;

    std::exception_ptr error;
    records::PackResult packed;
    {
        // The scope ends the wait cursor and the progress dialog before any message box is shown.
        ui::WaitCursor hourglass;
        try {
            if (hooks.closeTables)
                hooks.closeTables();
            Progress progress(parent, DisplayText(sBackup));
            records::PackOptions options;
            options.progress = progress.callback();
            options.tablePassword = hooks.tablePassword;
            packed = records::PackFolder(dataFolder, records::Subfolders::Include, file, options);
            // Between writing and reading back, so a test can alter the file and the check must
            // catch it.
            if (hooks.written)
                hooks.written(file);
            // Read back before it is called a backup: every entry inflated and checked.
            records::CheckContainer(file, progress.callback());
            // Links counted beyond the named ones appear only in the log; the named ones reach the
            // operator through namedLeftOut.
            if (packed.skippedLinks > int(packed.skippedLinkNames.size()))
                qCWarning(lcApp) << packed.skippedLinks << "symbolic links not backed up";
        } catch (...) {
            error = std::current_exception();
        }
    }
    // backupMade and the success box only when packing and the read-back both passed; finish runs
    // in every case.
    if (!error) {
        if (hooks.backupMade)
            hooks.backupMade();
        if (packed.damagedTables.empty())
            information(parent, sBackupOk);
        else
            ui::messageBox(ui::Kind::Warning, QApplication::applicationName(),
                           DisplayText(sTableDamagedInBackup).arg(tableNames(packed.damagedTables)),
                           ui::Buttons::Ok, parent);
        std::vector<QString> lines;
        for (const records::LeftOut &left : packed.namedLeftOut())
            lines.push_back(QStringLiteral("%1 (%2)").arg(left.path, left.why));
        reportLeftOut(parent, lines, packed.leftOutInAll());
    }
    finish(parent, hooks, error, sBackupFailed, "backup");
}

// Lists the backup's entry paths, then counts the .jpg files under pics (subfolders included)
// whose path relative to the data folder is not among them; each bool adds 0 or 1. The comparison
// is by exact string.
int PicturesNotInBackup(const QString &backupFile, const QString &dataFolder)
{
    QSet<QString> inBackup;
    try {
        records::ForEachEntry(backupFile, [&inBackup](const records::BackupEntry &entry) {
            inBackup.insert(entry.path);
        });
    } catch (const std::exception &e) {
        qCWarning(lcApp) << "backup cannot be listed before the restore:" << e.what();
        return -1; // the restore itself tells what is wrong with it
    }
    int added = 0;
    const QDir data(dataFolder);
    QDirIterator it(data.filePath(QStringLiteral("pics")), {QStringLiteral("*.jpg")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        added += !inBackup.contains(data.relativeFilePath(it.next()));
    return added;
}

// Without an existing data folder no question is asked and the restore goes ahead.
void RunRestore(QWidget *parent, const BackupHooks &hooks)
{
    const QString file =
        ui::openFileName(parent, DisplayText(sRestore), shell::moduleFolder(), kFilter, kSuffix);
    if (file.isEmpty())
        return;

    const QString dataFolder = BackupDataFolder();
    if (QFileInfo(dataFolder).isDir()) {
        // The question as it always read, and a line on what a restore really does.
        QString question = DisplayText(sRestoreDirExists);
        // -1 (the backup could not be listed) leaves the extra line out; the unpack below then
        // reports the fault.
        if (const int added = PicturesNotInBackup(file, dataFolder); added >= 0)
            question += QStringLiteral("\n\n") + DisplayText(sRestoreWhatHappens).arg(added);
        const ui::Answer answer =
            ui::messageBox(ui::Kind::Warning, QApplication::applicationName(), question,
                           ui::Buttons::YesNo, parent);
        if (answer != ui::Answer::Yes)
            return;
    }

    std::exception_ptr error;
    records::UnpackResult restored;
    {
        ui::WaitCursor hourglass;
        try {
            if (hooks.closeTables)
                hooks.closeTables();
            // Only after the operator agreed and the tables are closed.
            records::DeleteThumbnailCaches(dataFolder);
            Progress progress(parent, DisplayText(sRestore));
            records::UnpackOptions options;
            options.progress = progress.callback();
            options.tablePassword = hooks.tablePassword;
            try {
                // The first attempt refuses a backup whose table fails its check; the catch below
                // may retry it with that table left out.
                restored = records::UnpackContainer(file, dataFolder, records::ExistingFiles::Replace, records::Placement::AsStored, options);
            } catch (const records::DamagedTableError &e) {
                // Nothing changed yet; the rest of the backup is still worth having.
                const ui::Answer answer = ui::messageBox(
                    ui::Kind::Question, QApplication::applicationName(),
                    DisplayText(sRestoreLeaveOutDamagedTable).arg(tableNames(e.tables())),
                    ui::Buttons::YesNo, parent);
                // A bare throw passes the DamagedTableError to the outer catch, where it is
                // reported as the restore's failure.
                if (answer != ui::Answer::Yes)
                    throw;
                options.damagedTables = records::DamagedTables::LeaveOut;
                restored = records::UnpackContainer(file, dataFolder, records::ExistingFiles::Replace, records::Placement::AsStored, options);
            }
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (!error) {
        information(parent, sRestoreOk);
        std::vector<QString> lines;
        for (const records::DamagedTable &table : restored.damagedTables)
            lines.push_back(QStringLiteral("%1 (%2)").arg(table.name, table.why));
        for (const QString &companion : restored.skippedCompanions)
            lines.push_back(companion + QStringLiteral(" (a table's journal, never restored)"));
        // total equals the number of lines, so the "in all" line appears only above 20.
        reportLeftOut(parent, lines, int(lines.size()));
    }
    finish(parent, hooks, error, sRestoreFailed, "restore");
}

// The data module's hooks with no afterReopen and no backupMade.
void BackupData(QWidget *parent, const std::function<void()> &refreshClientView)
{
    RunBackup(parent, DataModuleHooks(refreshClientView));
}

void RestoreData(QWidget *parent, const std::function<void()> &refreshClientView)
{
    RunRestore(parent, DataModuleHooks(refreshClientView));
}
