// SPDX-License-Identifier: GPL-2.0-or-later
// Moving a station's data folder onto the record server and the server's store back into one.
#pragma once

#include "records_pg/PgStore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace records::pg {

// A copy that was refused before anything was written: the folder and the server disagree, or
// the folder holds what the server store cannot keep. The text says what, for the operator.
class TransferRefused : public std::runtime_error
{
public:
    explicit TransferRefused(const QString &text) : std::runtime_error(text.toStdString()) {}
};

struct ImportReport
{
    int clientsAdded = 0, clientsThere = 0;    // "there": already on the server, the same
    int picturesAdded = 0, picturesThere = 0;  // the same bytes
    int clipsAdded = 0, clipsThere = 0;
    int measurementsAdded = 0, measurementsThere = 0;
    // What was not copied, one line each: picture rows without their file or their client,
    // picture files without a row, measurements without their picture. They stay in the folder
    // as they are.
    QStringList notImported;
    bool changedNothing() const
    {
        return clientsAdded == 0 && picturesAdded == 0 && clipsAdded == 0 && measurementsAdded == 0;
    }
};

// Copies the client and picture tables of dataFolder (opened with tablePassword), their picture
// and clip files and the pictures' measurements onto the server, in one transaction, by COPY (memory stays flat
// whatever the number of pictures; a clip goes in pieces): client ids kept, each file's bytes as
// they are. Every added client, picture and clip gets its audit line, as a station's save. What
// is already on the server and the same is left alone, so a second run changes nothing. Refused
// whole (TransferRefused) when a client id or member number, or a picture, clip or measurement
// of a day and slot, is on the server with other content, or when a picture row carries a memo. The
// server's id counter is moved past every imported id and past the folder's own counter.
// Throws DbError for tables that do not open or are damaged (before the server is touched),
// StoreError for the server (OtherSchema for tables of another version), FileError for a
// picture or clip file that cannot be read.
ImportReport importDataFolder(PgStore &store, const QString &dataFolder,
                              const QByteArray &tablePassword);

struct ExportReport
{
    int clients = 0;
    int pictures = 0;
    int clips = 0;
    int measurements = 0;
};

// Writes the server's clients, pictures, clips and measurements as a new data folder (cust.db,
// vx.db with tablePassword, pics/<id>/<yyyymmdd>_<slot>.jpg and .mkv) from one consistent snapshot. The folder is
// built beside dataFolder and renamed into place when complete; dataFolder must not exist or
// be empty (TransferRefused otherwise). Throws StoreError, DbError or FileError; then nothing
// is left behind.
ExportReport exportDataFolder(PgStore &store, const QString &dataFolder,
                              const QByteArray &tablePassword);

} // namespace records::pg
