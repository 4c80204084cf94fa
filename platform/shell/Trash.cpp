// SPDX-License-Identifier: GPL-2.0-or-later
// Moving items into the user's trash.
#include "platform/shell/Trash.h"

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
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;

    // Qt 6.4 drops the item into the current working directory when the data folder does not
    // exist yet, so make the whole trash tree first.
    const QString trash = homeTrashFolder();
    if (!QDir().mkpath(trash + QStringLiteral("/files")) ||
        !QDir().mkpath(trash + QStringLiteral("/info")))
        return false;

    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return false;
    return !QFileInfo::exists(path);
}

} // namespace shell
