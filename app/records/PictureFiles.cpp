// SPDX-License-Identifier: GPL-2.0-or-later
// Where picture files live; moving client folders to the trash; thumbnail cache clean-up.
#include "app/records/PictureFiles.h"

#include "app/records/Folders.h"
#include "platform/shell/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString ClientPictureFolder(int clientId)
{
    return PictureFolder + QString::number(clientId) + QLatin1Char('/');
}

QString PicturePath(int clientId, const QDate &day, int slot)
{
    return ClientPictureFolder(clientId) + day.toString(QStringLiteral("yyyyMMdd")) +
           QLatin1Char('_') + QString::number(slot) + QStringLiteral(".jpg");
}

bool MoveToRecycleBin(const QString &path)
{
    // The shell call this stands in for took at most 255 characters.
    if (path.isEmpty() || path.size() > 255)
        return false;
    try {
        QString p = path;
        while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
            p.chop(1);
        return shell::moveToTrash(p);
    } catch (...) {
        return false;
    }
}

void DeleteThumbnailCaches()
{
    DeleteThumbnailCaches(DataFolder);
}

void DeleteThumbnailCaches(const QString &dataFolder)
{
    // The caches were written by a file browser that does not mind letter case.
    for (const QString &folder : {dataFolder, dataFolder + QStringLiteral("/pics")}) {
        const QDir dir(folder);
        const QStringList names =
            dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
        for (const QString &name : names) {
            if (name.compare(QStringLiteral("Thumbs.db"), Qt::CaseInsensitive) == 0)
                QFile::remove(dir.filePath(name));
        }
    }
}
