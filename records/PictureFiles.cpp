// SPDX-License-Identifier: GPL-2.0-or-later
// Where picture files live; moving client folders to the trash; thumbnail cache clean-up.
#include "records/PictureFiles.h"
#include "records/Log.h"

#include "platform/shell/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>

namespace records {

QString ClientPictureFolder(const QString &pictureFolder, int clientId)
{
    // No separator is added before the id, so pictureFolder must end with one: "/p/" and 12 give
    // "/p/12/".
    return pictureFolder + QString::number(clientId) + QLatin1Char('/');
}

QString PicturePath(const QString &pictureFolder, int clientId, const QDate &day, int slot)
{
    // The day is written as zero-padded year, month and day digits and the slot as plain decimal,
    // so client 12 and slot 3 give "/p/12/" + the day's eight digits + "_3.jpg".
    return ClientPictureFolder(pictureFolder, clientId) + day.toString(QStringLiteral("yyyyMMdd")) +
           QLatin1Char('_') + QString::number(slot) + QStringLiteral(".jpg");
}

bool MoveToRecycleBin(const QString &path)
{
    // The shell call this stands in for took at most 255 characters.
    if (path.isEmpty() || path.size() > 255)
        return false;
    // Any exception from the shell is logged and turned into false, so callers only ever see the
    // result.
    try {
        QString p = path;
        // Trailing slashes are dropped, leaving a lone "/" as it is, so "/p/12/" is moved as
        // "/p/12".
        while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
            p.chop(1);
        return shell::moveToTrash(p);
    } catch (const std::exception &e) {
        qCWarning(lcRecords) << "cannot move" << path << "to the trash:" << e.what();
        return false;
    } catch (...) {
        qCWarning(lcRecords) << "cannot move" << path << "to the trash";
        return false;
    }
}

namespace {

// A part of a file name: no slash, no control character, no leading dot, not too long.
QString nameSafe(const QString &text)
{
    QString out;
    // Slashes and control characters become underscores; simplified() then trims and collapses
    // whitespace, leading dots are removed, and the result is cut to 80 characters: "..a/b" gives
    // "a_b".
    for (const QChar c : text)
        out += (c == QLatin1Char('/') || c.category() == QChar::Other_Control) ? QLatin1Char('_') : c;
    out = out.simplified();
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    return out.left(80);
}

QString clientLabel(const QString &no, const QString &name)
{
    const QStringList parts{nameSafe(no), nameSafe(name)};
    // Parts left empty after cleaning are skipped, so a client without a number gives just its
    // name, and one without either gives an empty label.
    QStringList kept;
    for (const QString &p : parts)
        if (!p.isEmpty())
            kept << p;
    return kept.join(QLatin1Char(' '));
}

std::optional<shell::TrashedItem> moveToTrashAs(const QString &path, const QString &trashName)
{
    // The shell call this stands in for took at most 255 characters.
    if (path.isEmpty() || path.size() > 255)
        return std::nullopt;
    try {
        // As in MoveToRecycleBin, a failure is logged and gives nullopt; the path is passed on
        // exactly as given.
        return shell::moveToTrashAs(path, trashName);
    } catch (const std::exception &e) {
        qCWarning(lcRecords) << "cannot move" << path << "to the trash:" << e.what();
    } catch (...) {
        qCWarning(lcRecords) << "cannot move" << path << "to the trash";
    }
    return std::nullopt;
}

} // namespace

std::optional<shell::TrashedItem> MoveClientFolderToRecycleBin(const QString &pictureFolder,
                                                               int clientId, const QString &no,
                                                               const QString &name)
{
    const QString label = clientLabel(no, name);
    // The trash name is the id, followed by the label when there is one: id 12 with no number and
    // the name "Li" gives "12 Li".
    QString trashName = QString::number(clientId);
    if (!label.isEmpty())
        trashName += QLatin1Char(' ') + label;
    // The folder path is built without a trailing slash.
    return moveToTrashAs(pictureFolder + QString::number(clientId), trashName);
}

std::optional<shell::TrashedItem> MovePictureToRecycleBin(const QString &path, const QString &no,
                                                          const QString &name)
{
    const QString label = clientLabel(no, name);
    const QString fileName = QFileInfo(path).fileName();
    // Without a label, the file keeps only its own name in the trash.
    return moveToTrashAs(path, label.isEmpty() ? fileName : label + QLatin1Char(' ') + fileName);
}

int HighestPictureFolderId(const QString &pictureFolder)
{
    int highest = 0;
    const QStringList names =
        QDir(pictureFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        qsizetype digits = 0;
        // Reads at most 10 leading ASCII digits, and any other character stops the scan: "12 Li"
        // gives 12, while "x12" gives no digits, so toLongLong of the empty text fails and the
        // folder is skipped.
        while (digits < name.size() && digits < 10 && name.at(digits).isDigit() &&
               name.at(digits).unicode() < 128)
            ++digits;
        bool ok = false;
        const qint64 id = name.left(digits).toLongLong(&ok);
        // Ten digits fit in qint64; values at or above the int maximum are skipped, so
        // "99999999999" gives 9999999999 and counts for nothing.
        if (ok && id > highest && id < std::numeric_limits<int>::max())
            highest = int(id);
    }
    return highest;
}

void DeleteThumbnailCaches(const QString &dataFolder)
{
    // The caches were written by a file browser that does not mind letter case.
    for (const QString &folder : {dataFolder, dataFolder + QStringLiteral("/pics")}) {
        const QDir dir(folder);
        const QStringList names =
            dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
        for (const QString &name : names) {
            // Names are compared without case, so "THUMBS.DB" is removed too; the result of remove
            // is ignored, and subfolders are never entered.
            if (name.compare(QStringLiteral("Thumbs.db"), Qt::CaseInsensitive) == 0)
                QFile::remove(dir.filePath(name));
        }
    }
}

} // namespace records
