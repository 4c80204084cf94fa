// SPDX-License-Identifier: GPL-2.0-or-later
// Where picture files live, and the helpers that move, clean and (via JpegFiles.h) code them.
#pragma once

#include "app/records/JpegFiles.h"

#include <QDate>
#include <QString>

// PictureFolder + "<clientId>/" : the folder of one client's pictures (trailing slash).
QString ClientPictureFolder(int clientId);

// PictureFolder + "<clientId>/<yyyymmdd>_<slot>.jpg" : the one name every screen uses for the
// picture of a client, a day and a slot (1 to 6). The id is plain decimal, no leading zeros.
QString PicturePath(int clientId, const QDate &day, int slot);

// Moves a file or folder (with everything in it) into the user's trash, where the operator can
// restore it from. Returns false on any failure, and for paths over 255 characters.
bool MoveToRecycleBin(const QString &path);

// Deletes the thumbnail cache files "Thumbs.db" (any letter case) lying directly in the data
// folder and directly in its "pics" folder; the ones inside client folders stay. Failures are
// ignored. The first form works on DataFolder.
void DeleteThumbnailCaches();
void DeleteThumbnailCaches(const QString &dataFolder);
