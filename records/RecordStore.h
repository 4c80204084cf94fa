// SPDX-License-Identifier: GPL-2.0-or-later
// What every record store offers the data module: clients, their inspection days and pictures.
#pragma once

#include "records/SqlCipherDb.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TQuery;

namespace records {

// A save or delete refused because another station got there first (a store shared by several
// stations); nothing of it was stored.
class ConflictError : public DbError
{
public:
    enum class Reason {
        Changed,          // the client was changed elsewhere since it was loaded
        Deleted,          // the client was deleted elsewhere since it was loaded
        DuplicateNumber,  // another client has this member number now
    };
    ConflictError(Reason reason, const QString &text) : DbError(text), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// The store's server could not be reached (within its connect timeout) or the connection broke;
// the operation stored nothing. The next operation connects again by itself.
class ServerAwayError : public DbError
{
public:
    using DbError::DbError;
};

// The store's server did not grant a lock within its lock timeout (another station or a tool is
// writing the same rows), or a statement ran past its time limit; the operation stored nothing.
// Trying again a little later usually works.
class ServerBusyError : public DbError
{
public:
    using DbError::DbError;
};

// One client row. id is 0 for a client not stored yet.
struct Client {
    int id = 0;
    QString no;    // at most 20 characters
    QString name;  // 30
    QString addr;  // 60
    QString tel;   // 30
};

// A measurement kept with a picture: the engine's figures as they came ("automatic"), or as the
// operator corrected and confirmed them.
struct StoredMeasurement {
    int clientId = 0;
    QDate day;
    int slot = 0;             // 1 to 6
    bool confirmed = false;
    QString engineVersion;
    QDateTime when;           // UTC
    double umPerPixel = 0;
    QByteArray document;      // JSON, made by the measuring engine; the store keeps it as it is
};

// One slot's picture of a day, as Save stores it.
struct DayPicture {
    int slot = 0;  // 1 to 6
    QImage picture;
    // Taken now rather than loaded: a clip stored with the slot's picture before is no longer
    // of this picture.
    bool fresh = false;
    // The slot's clip recorded with this picture, a file that Save keeps (empty: none). A store
    // that keeps its clips itself (a server) stores it with the picture, in its transaction; in
    // a picture folder the caller puts the file in place.
    QString clipFile = {};
    // Stored with the picture, in its transaction (its client, day and slot are the picture's);
    // a fresh picture without one removes the slot's old one.
    std::optional<StoredMeasurement> measurement = {};
};

// One picture row as it is stored, so that a deleted one can be put back as it was.
struct PictureRow {
    QDate day;
    int slot = 0;  // 1 to 6
    QString memo;
    // The picture's measurement, put back with the row.
    std::optional<StoredMeasurement> measurement = {};
};

// The record store below the data module. Each operation is whole or nothing: it runs in one
// transaction, and a failure (DbError, FileError) leaves the store as it was. The data-sets the
// screens show (TQuery) are opened by the store, so that each engine reads its own way.
//
// Implementations: SqlCipherStore (the station's encrypted tables and its picture folder),
// MemoryStore (rows in memory; tests), and the server store of several stations.
class RecordStore
{
public:
    virtual ~RecordStore() = default;

    // Opens the store; throws DbError with the reason when it cannot.
    virtual void open() = 0;
    // Lets go of every file and connection (before a backup or restore replaces the files).
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // ---- clients ----
    // The first client in id order, nullopt when there is none.
    virtual std::optional<Client> firstClient() = 0;
    virtual std::optional<Client> findClient(int id) = 0;
    virtual bool clientNoExists(const QString &no) = 0;
    // The client with this number (the oldest one, should a number be there twice).
    virtual std::optional<Client> findClientByNo(const QString &no) = 0;
    // Adds the client (id 0; the store gives the id) or updates the row with its id. Returns the
    // row as stored. A text longer than its field is refused with DbError, never cut.
    virtual Client saveClient(const Client &client) = 0;
    // Deletes the client's row and its picture rows together.
    virtual void deleteClient(int id) = 0;

    // ---- the screens' data-sets ----
    enum class QueryKind { ClientSearch, Days, DayPictures };
    // Makes query ready for the open call of its kind; called once, when the data module makes
    // its data-sets.
    virtual void prepareQuery(TQuery &query, QueryKind kind) = 0;
    // Clients whose number or name matches the LIKE patterns, by number, name and id; the rows
    // are read a page at a time as the grid scrolls. Fields C_No, C_Id, C_Name, C_Addr, C_Tel.
    virtual void openClientSearch(TQuery &query, const QString &noPattern,
                                  const QString &namePattern) = 0;
    // The client's inspection days, newest first. Field m_date.
    virtual void openDays(TQuery &query, int clientId) = 0;
    // One day's picture rows of a client, by picture number. Fields M_custid, M_Date, M_Pics,
    // M_memo.
    virtual void openDayPictures(TQuery &query, int clientId, const QDate &day) = 0;

    // ---- pictures ----
    virtual bool hasPicture(int clientId, const QDate &day, int slot) = 0;
    // Stores the pictures of one day: each picture is kept before its row, so that an
    // interruption leaves at worst a picture without its row, never a row without its picture.
    // Rows already there stay as they are.
    virtual void storeDayPictures(int clientId, const QDate &day,
                                  const std::vector<DayPicture> &pictures) = 0;
    // The station's Save: the client's row and the day's pictures. client becomes the row as
    // stored; its id is set as soon as the row is there, also when the pictures then fail. A
    // store that can runs both in one transaction (nothing of a failed save stays); this default
    // saves the row first, then the pictures.
    virtual void saveClientWithDayPictures(Client &client, const QDate &day,
                                           const std::vector<DayPicture> &pictures)
    {
        client = saveClient(client);
        storeDayPictures(client.id, day, pictures);
    }
    // Deletes these pictures' rows of a day together (the files are the caller's: they go to
    // the trash or are removed through their paths first).
    virtual void deletePictures(int clientId, const QDate &day, const std::vector<int> &slots) = 0;
    // The file a screen reads the picture from (it need not exist).
    virtual QString picturePath(int clientId, const QDate &day, int slot) const = 0;
    // The folder of the client's pictures (trailing slash).
    virtual QString clientPictureFolder(int clientId) const = 0;

    // The operator removed one picture: its file went to the trash. The tables keep the row, as
    // the station always has; a store that holds the pictures itself forgets it, or it would
    // come back the next time it is shown.
    virtual void pictureRemoved(int clientId, const QDate &day, int slot)
    {
        (void)clientId, (void)day, (void)slot;
    }

    // ---- measurements kept with the pictures ----
    // Stores the slot's measurement (its client, day and slot), replacing the one there; one
    // without a valid time is stored with the time of storing. Throws DbError, storing nothing,
    // when the slot has no picture row.
    virtual void storeMeasurement(const StoredMeasurement &m)
    {
        (void)m;
        throw DbError(QStringLiteral("This record store keeps no measurements"));
    }
    // The slot's measurement, nullopt when it has none.
    virtual std::optional<StoredMeasurement> measurement(int clientId, const QDate &day, int slot)
    {
        (void)clientId, (void)day, (void)slot;
        return std::nullopt;
    }
    // The day's measurements of a client, by slot.
    virtual std::vector<StoredMeasurement> dayMeasurements(int clientId, const QDate &day)
    {
        (void)clientId, (void)day;
        return {};
    }
    // Every client's measurements of the days from to to (both included), by day, client and
    // slot; confirmed ones only when confirmedOnly.
    virtual std::vector<StoredMeasurement> measurementsBetween(const QDate &from, const QDate &to,
                                                               bool confirmedOnly)
    {
        (void)from, (void)to, (void)confirmedOnly;
        return {};
    }
    // Removes the slot's measurement; nothing happens when it has none. Deleting a picture, its
    // day or its client removes its measurement too.
    virtual void deleteMeasurement(int clientId, const QDate &day, int slot)
    {
        (void)clientId, (void)day, (void)slot;
    }

    // ---- putting a delete back (the station's Undo) ----
    // True when the store offers the two operations below; the others throw DbError.
    virtual bool undoesDeletes() const { return false; }
    // The client's picture rows, by day and slot, each with its measurement.
    virtual std::vector<PictureRow> pictureRows(int clientId)
    {
        (void)clientId;
        throw DbError(QStringLiteral("This record store cannot put a delete back"));
    }
    // Puts deleted rows back in one transaction: the client's row with its own id when client
    // is set (DbError, nothing stored, when the id is taken), then the picture rows of clientId
    // (a row already there stays as it is) and the measurements they carry.
    virtual void restoreRows(const std::optional<Client> &client, int clientId,
                             const std::vector<PictureRow> &rows)
    {
        (void)client, (void)clientId, (void)rows;
        throw DbError(QStringLiteral("This record store cannot put a delete back"));
    }

    // True for a store kept on a server: it is backed up there, not by the station.
    virtual bool backedUpOnServer() const { return false; }

    // Whether the store's server answers again, for a store whose start found it away: a
    // function that may run on any thread (it holds copies of what it needs and touches nothing
    // of the store) and may take up to the connect timeout. Empty for stores without a server.
    virtual std::function<bool()> serverProbe() const { return {}; }
};

} // namespace records
