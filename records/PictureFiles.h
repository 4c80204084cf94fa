// SPDX-License-Identifier: GPL-2.0-or-later
// Where picture files live, and the helpers that move, clean and (via JpegFiles.h) code them.
#pragma once

#include "records/JpegFiles.h"
#include "platform/shell/Trash.h"

#include <QDate>
#include <QString>

#include <optional>

namespace records {

// pictureFolder + "<clientId>/" : the folder of one client's pictures (trailing slash).
QString ClientPictureFolder(const QString &pictureFolder, int clientId);

// pictureFolder + "<clientId>/<yyyymmdd>_<slot>.jpg" : the one name every screen uses for the
// picture of a client, a day and a slot (1 to 6). The id is plain decimal, no leading zeros.
QString PicturePath(const QString &pictureFolder, int clientId, const QDate &day, int slot);

// Moves a file or folder (with everything in it) into the user's trash, where the operator can
// restore it from. Returns false on any failure, and for paths over 255 characters.
bool MoveToRecycleBin(const QString &path);

// Moves a client's picture folder, or one picture file, into the trash under a name a person
// recognises there: the member number and name beside the id ("3 M-0001 Wang"), or before the
// file's own name ("M-0001 Wang 20240305_2.jpg"); its record keeps the real path it came from,
// so that it can be put back (shell::restoreFromTrash). nullopt on any failure, with the item
// where it was.
std::optional<shell::TrashedItem> MoveClientFolderToRecycleBin(const QString &pictureFolder,
                                                               int clientId, const QString &no,
                                                               const QString &name);
std::optional<shell::TrashedItem> MovePictureToRecycleBin(const QString &path, const QString &no,
                                                          const QString &name);

// The highest client id that a folder below pictureFolder stands for (its name starts with the
// id, as a trashed and restored folder's does), 0 when there is none.
int HighestPictureFolderId(const QString &pictureFolder);

// Deletes the thumbnail cache files "Thumbs.db" (any letter case) lying directly in the data
// folder and directly in its "pics" folder; the ones inside client folders stay. Failures are
// ignored.
void DeleteThumbnailCaches(const QString &dataFolder);

} // namespace records
