// SPDX-License-Identifier: GPL-2.0-or-later
// The record store's three folders, and where the data lives.
#include "records/Folders.h"

#include "records/Log.h"
#include "records/InstallationSettings.h"
#include "records/SqlCipherDb.h"
#include "records/TableFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace records {

namespace {

// QDir::cleanPath removes any trailing slash and collapses "//" and "..", so the slash is added
// after cleaning: "/opt/vx//data/" becomes "/opt/vx/data", then "/opt/vx/data/". A root "/" keeps
// its single slash.
QString withSlash(const QString &path)
{
    QString p = QDir::cleanPath(path);
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

// canonicalFilePath resolves symbolic links, so a folder reached through a link into /usr still
// counts as below /usr. It is empty for a path that does not exist, and then the cleaned text is
// compared instead. The "/usr/" prefix keeps a folder such as "/usrlocal" from matching.
bool belowUsr(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString path = canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
    return path == QLatin1String("/usr") || path.startsWith(QLatin1String("/usr/"));
}

// programFolder must already end in a slash because "data" is appended directly. An existing data
// folder decides by its own writability. Otherwise nothing may be named data, including a dangling
// link that exists() reports as missing, and the program folder must be writable so data/ can be
// made there.
bool programFolderHoldsData(const QString &programFolder)
{
    if (belowUsr(programFolder))
        return false;
    const QFileInfo data(programFolder + QStringLiteral("data"));
    if (data.isDir())
        return data.isWritable();
    return !data.exists() && !data.isSymLink() && QFileInfo(programFolder).isWritable();
}

} // namespace

DataFolderChoice chooseDataFolder(const QString &programFolder)
{
    const QString setting = databaseSetting(programFolder, QStringLiteral("DataFolder"));
    if (!setting.isEmpty()) {
        QString path = setting;
        // "~" alone becomes the home folder, and "~/x" becomes home + "/x" by dropping only the
        // tilde. Relative paths join programFolder, which ends in a slash. Whether the folder
        // exists is not checked.
        if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
            path = QDir::homePath() + path.mid(1);
        else if (QDir::isRelativePath(path))
            path = programFolder + path;
        return {withSlash(path), DataFolderSource::Setting};
    }
    if (programFolderHoldsData(programFolder))
        return {withSlash(programFolder + QStringLiteral("data")), DataFolderSource::ProgramFolder};
    return {userDataFolder(), DataFolderSource::UserFolder};
}

QString userDataFolder()
{
    return withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                     QStringLiteral("/venulux/data"));
}

bool makeDataFolder(const QString &folder, const QByteArray &password)
{
    const QString target = QDir::cleanPath(folder);
    if (QFileInfo(target).isDir())
        return false;
    const QString parent = QFileInfo(target).path();
    if (!QDir().mkpath(parent))
        throw DbError(QStringLiteral("The folder %1 cannot be created").arg(parent));
    // The temporary folder sits in the same parent as target, so the final rename stays on one
    // file system. Its auto-removal deletes the half-made folder if createEmptyTables throws.
    QTemporaryDir temp(target + QStringLiteral(".new-XXXXXX"));
    if (!temp.isValid())
        throw DbError(QStringLiteral("A folder cannot be created in %1").arg(parent));
    createEmptyTables(temp.path(), password);
    if (!QDir().rename(temp.path(), target)) {
        // Another start may have made it in the meantime; then that one counts.
        if (QFileInfo(target).isDir())
            return false;
        throw DbError(QStringLiteral("The data folder %1 cannot be created").arg(target));
    }
    // Auto-removal is turned off only after a successful rename, so every earlier exit still
    // removes the temporary folder.
    temp.setAutoRemove(false);
    return true;
}

QString stationDataFolder(const QString &programFolder, const QByteArray &password)
{
    const DataFolderChoice choice = chooseDataFolder(programFolder);
    // Only the per-user folder is ever created here. A setting or program-folder choice is
    // returned as it is, even when missing. A DbError is only logged, so start-up goes on with the
    // path either way.
    if (choice.source == DataFolderSource::UserFolder) {
        try {
            if (makeDataFolder(choice.folder, password))
                qCInfo(lcRecords) << "made the data folder" << choice.folder << "with empty tables";
        } catch (const DbError &e) {
            qCWarning(lcRecords) << "cannot make the data folder" << choice.folder << ":" << e.what();
        }
    }
    return choice.folder;
}

} // namespace records
