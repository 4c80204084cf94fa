// SPDX-License-Identifier: GPL-2.0-or-later
// Moving items into the user's trash.
#include "platform/shell/Trash.h"

#include "platform/shell/ShellLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace shell {

QString homeTrashFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Trash");
}

bool moveToTrash(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        // A client without pictures has no folder: nothing has gone wrong.
        qCDebug(lcShell) << "nothing to move to the trash at" << path;
        return false;
    }

    // Qt 6.4 drops the item into the current working directory when the data folder does not
    // exist yet, so make the whole trash tree first.
    const QString trash = homeTrashFolder();
    if (!QDir().mkpath(trash + QStringLiteral("/files")) ||
        !QDir().mkpath(trash + QStringLiteral("/info"))) {
        qCWarning(lcShell) << "trash folder" << trash << "cannot be made;" << path << "not moved";
        return false;
    }

    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash)) {
        qCWarning(lcShell) << path << "cannot be moved to the trash" << trash;
        return false;
    }
    if (QFileInfo::exists(path)) {
        qCWarning(lcShell) << path << "is still there after its move to the trash as" << inTrash;
        return false;
    }
    qCDebug(lcShell) << "moved to the trash:" << path << "as" << inTrash;
    return true;
}

} // namespace shell
