// SPDX-License-Identifier: GPL-2.0-or-later
// The client and picture store on a PostgreSQL server: tables, searches, saves with a row version.
#pragma once

#include "records/RecordStore.h"
#include "records_pg/ConnectionSettings.h"
#include "records_pg/PgConnection.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <map>
#include <optional>
#include <vector>

class QIODevice;

namespace records::pg {

// One row of customers. version is the row version the client was loaded with: a save names
// it, and the server refuses the save when another station has changed the row since.
struct Client
{
    qint32 id = 0;  // C_Id; 0 for a client not stored yet
    QString no, name, addr, tel;
    qint64 version = 0;
};

// The columns of a customers row in the order clientAt reads them, for a SELECT or RETURNING.
extern const char *const kClientColumns;
// The client in row of a result whose columns are kClientColumns.
Client clientAt(const Result &r, int row);

// One stored picture of a day: the slot (1 to 6) and the JPEG file's bytes; on a save also
// what becomes of the slot's clip.
struct Picture
{
    int slot = 0;
    QByteArray jpeg;
    // Stored as the slot's clip, read a piece at a time from here (open for reading); it
    // replaces the clip stored before.
    QIODevice *clip = nullptr;
    // Without a clip: the picture is a new one, so the clip stored with the one before goes
    // (and its measurement, unless it comes with one).
    bool dropClip = false;
    // Stored with the picture, replacing the slot's one (its client, day and slot are the
    // picture's).
    std::optional<records::StoredMeasurement> measurement = {};
};

// A clip is kept on the server in pieces of at most this many bytes: no whole clip is ever in
// memory, at this end or the server's.
constexpr qint64 kClipPieceBytes = 1024 * 1024;

// A stored clip: its size and the SHA-256 of its bytes.
struct ClipInfo
{
    qint64 bytes = 0;
    QByteArray sha256;  // 32 bytes
};

// One line of the audit trail: who changed what, when. Written in the transaction of the change.
struct AuditEntry
{
    QString time;         // the server's time of the transaction, "yyyy-MM-dd hh:mm:ss+zz"
    QString station;      // the station's name (StationName=, else its host name)
    QString osUser;       // the operating-system user the station ran as
    QString dbUser;       // the server role it logged in as
    QString action;       // "save" or "delete"
    QString what;         // "client", "day", "picture", "clip" or "measurement"
    qint32 clientId = 0;
    QString clientNo, clientName;  // as they were at the change: a deleted client leaves them
    QDate day;            // day and picture; invalid otherwise
    int slot = 0;         // picture; 0 otherwise
    qint64 oldVersion = 0, newVersion = 0;  // client: the row version before and after; 0 none
};

// The schema this program's stores are made in and read. Each step moves a store one version on.
constexpr int kSchemaVersion = 5;

// Every operation connects again first when the connection was lost, and throws StoreError
// (see StoreError::Kind). A write that throws has stored nothing.
class PgStore
{
public:
    explicit PgStore(ConnectionSettings settings);

    void open();   // connects; throws ServerAway or Setting
    // Creates the tables of kSchemaVersion when there are none, and leaves existing ones and
    // their rows alone; safe when several stations run it at once. Throws OtherSchema when the
    // tables are of another schema version (an older one: "vxstore upgrade"). With stationRole,
    // also makes that role (when missing, as a login role without a password) and grants it the
    // rights a station needs and no more: rows of clients and pictures, adding to the audit
    // trail, reading the schema version; no DDL, no reading or changing of the audit trail.
    void init(const QString &stationRole = {});
    // The schema version of the store: 0 when it has no tables.
    int schemaVersion();
    // Throws NoTables when the store has no tables, OtherSchema unless it is of kSchemaVersion.
    void checkSchema();
    // Moves a store of an earlier schema to kSchemaVersion in one transaction, step by step, and
    // grants the station roles made by init what the new version asks of them. Returns the
    // version it had. Throws NoTables for a store without tables, OtherSchema for a newer one.
    int upgrade();
    // The tables as a store of that earlier schema version had them (tests of upgrade).
    void initAtSchema(int version);

    bool clientNoExists(const QString &no);          // the whole number, letter case counts
    std::optional<Client> clientById(qint32 id);
    std::optional<Client> clientByNumber(const QString &no);
    // The station's search: both empty lists everyone; otherwise the clients whose number
    // contains no or whose name contains name (ASCII letters in any case), ordered by number,
    // then name, in character order.
    std::vector<Client> searchClients(const QString &no, const QString &name);

    // Stores a new client (id 0) or updates a stored one that still has client.version.
    // Returns the stored row (id and version as now on the server). Throws Changed or Deleted
    // when another station got there first, DuplicateNumber, Invalid for a text too long.
    Client saveClient(const Client &client);
    // What a station saw in the slots it is about to write, by slot: the picture's MD5 (hex, as
    // the server's md5() gives it), or an empty value for a slot it saw empty.
    using SeenPictures = std::map<int, QByteArray>;
    // saveClient, then the day's pictures (a slot already stored that day is replaced) with their
    // clips, in one transaction: all or nothing. A clip whose device fails to read stores
    // nothing (Failed). With seen, a stored client's slot whose picture on the server is not
    // what the station saw there is refused (Changed): another station wrote it since.
    Client storeDayPictures(const Client &client, const QDate &day,
                            const std::vector<Picture> &pictures, const SeenPictures *seen = nullptr);

    std::vector<QDate> days(qint32 clientId);                       // newest first, distinct
    std::vector<Picture> dayPictures(qint32 clientId, const QDate &day);  // in slot order
    int deleteDay(qint32 clientId, const QDate &day);               // pictures deleted
    // Deletes these pictures of a day together; returns how many were there.
    int deletePictures(qint32 clientId, const QDate &day, const std::vector<int> &slots);
    // The slot's clip, nullopt when the picture has none.
    std::optional<ClipInfo> clipInfo(qint32 clientId, const QDate &day, int slot);
    // Writes the slot's clip into sink a piece at a time, from one snapshot, and checks it whole
    // against its size and digest (Failed otherwise). False when there is none (nothing written).
    bool readClip(qint32 clientId, const QDate &day, int slot, QIODevice &sink);
    // readClip in the transaction that is open on the connection (an export's snapshot).
    bool readClipInTransaction(qint32 clientId, const QDate &day, int slot, QIODevice &sink);

    // ---- measurements kept with the pictures (a key of the picture's: gone with it) ----
    // Stores the slot's measurement, replacing the one there, with its audit line. Throws
    // Invalid when the slot has no picture.
    void storeMeasurement(const records::StoredMeasurement &m);
    std::optional<records::StoredMeasurement> measurement(qint32 clientId, const QDate &day, int slot);
    std::vector<records::StoredMeasurement> dayMeasurements(qint32 clientId, const QDate &day);  // by slot
    // Every client's, of the days from to to (both included), by day, client and slot.
    std::vector<records::StoredMeasurement> measurementsBetween(const QDate &from, const QDate &to,
                                                                bool confirmedOnly);
    // False when there was none.
    bool deleteMeasurement(qint32 clientId, const QDate &day, int slot);
    // The columns measurementRows reads, for a statement of one's own (an export's cursor);
    // the rows must come as binary results.
    static const char *measurementColumns();
    static std::vector<records::StoredMeasurement> measurementRows(const Result &r);

    // Deletes the client and all of their pictures. Refused (Changed) when another station
    // changed the client since it was loaded; false when it is gone already.
    bool deleteClient(const Client &client);

    // The audit trail, oldest first: of one member number only when clientNo is not empty, from
    // the start of that day when since is valid.
    std::vector<AuditEntry> audit(const QString &clientNo = {}, const QDate &since = {});

    Connection &connection() { return connection_; }
    // Who writes, as the audit trail names it.
    const QString &stationName() const { return stationName_; }
    const QString &osUser() const { return osUser_; }

private:
    Client saveClientRow(const Client &client);
    void requirePicturesAsSeen(const Client &client, const QDate &day,
                               const std::vector<Picture> &pictures, const SeenPictures &seen);
    void applySteps(int from, int to);
    void grantStation(const QString &role);
    // An audit line for a client (what "client") or its day or picture, in the open transaction.
    void writeAudit(const char *action, const char *what, const Client &client, qint64 oldVersion,
                    qint64 newVersion);
    void writeAudit(const char *action, const char *what, qint32 clientId, const QDate &day, int slot);
    // The slot's clip from source, in the open transaction, replacing the one stored.
    void writeClip(qint32 clientId, const QDate &day, int slot, QIODevice &source);
    // Deletes the slot's clip in the open transaction (with its audit line); false: none there.
    bool dropClip(qint32 clientId, const QDate &day, int slot);
    // The same for the slot's measurement.
    void writeMeasurement(const records::StoredMeasurement &m);
    bool dropMeasurement(qint32 clientId, const QDate &day, int slot);
    std::vector<records::StoredMeasurement> readMeasurements(const char *where, const std::vector<Param> &params);


    Connection connection_;
    QString stationName_, osUser_;  // who writes, for the audit trail
};

} // namespace records::pg
