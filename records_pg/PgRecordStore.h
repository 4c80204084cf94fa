// SPDX-License-Identifier: GPL-2.0-or-later
// The station's record store on a PostgreSQL server, shared by several stations.
#pragma once

#include "records/RecordStore.h"
#include "records_pg/PgStore.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>

#include <map>
#include <memory>
#include <tuple>

namespace records::pg {

// The data module's operations over PgStore, with the rows, orders and texts of the station's own
// tables. Pictures live in the database; the screens read files, so each picture a screen asks
// for is written into a station-local cache folder (0700 folders, 0600 files, byte for byte as
// stored) and refreshed from the server whenever its path is asked for, so that a picture stored
// at another station shows here. While the server is away the cached file is what shows.
//
// The row version of every client read is kept here, so that saveClient and deleteClient name
// the version the operator saw. Failures are records errors: ServerAwayError when the server
// cannot be reached (the next operation connects again), ConflictError when another station got
// there first, DbError otherwise. A write that fails has stored nothing.
class PgRecordStore final : public records::RecordStore
{
public:
    // cacheFolder: the pictures' cache (trailing slash), made when the store opens.
    PgRecordStore(ConnectionSettings settings, QString cacheFolder);
    ~PgRecordStore() override;

    // The store named by the [Database] section of confFile (a venulux.conf), with the default
    // cache folder. Settings that cannot be read make a store whose open() throws DbError with
    // the reason (never the password).
    static std::unique_ptr<PgRecordStore> fromSettingsFile(const QString &confFile);
    // A store that never opens: open() throws DbError(reason).
    static std::unique_ptr<PgRecordStore> refusing(const QString &reason);

    // $XDG_CACHE_HOME/venulux/pg/<a name of the server and database>/ (default ~/.cache/...).
    static QString defaultCacheFolder(const ConnectionSettings &settings);

    void open() override;
    void close() override;
    bool isOpen() const override { return open_; }

    std::optional<records::Client> firstClient() override;
    std::optional<records::Client> findClient(int id) override;
    bool clientNoExists(const QString &no) override;
    std::optional<records::Client> findClientByNo(const QString &no) override;
    records::Client saveClient(const records::Client &client) override;
    void deleteClient(int id) override;

    void prepareQuery(TQuery &, QueryKind) override {}
    void openClientSearch(TQuery &query, const QString &noPattern, const QString &namePattern) override;
    void openDays(TQuery &query, int clientId) override;
    void openDayPictures(TQuery &query, int clientId, const QDate &day) override;

    bool hasPicture(int clientId, const QDate &day, int slot) override;
    void storeDayPictures(int clientId, const QDate &day, const std::vector<DayPicture> &pictures) override;
    // Row and pictures in one transaction.
    void saveClientWithDayPictures(records::Client &client, const QDate &day,
                                   const std::vector<DayPicture> &pictures) override;
    void deletePictures(int clientId, const QDate &day, const std::vector<int> &slots) override;
    void pictureRemoved(int clientId, const QDate &day, int slot) override
    {
        deletePictures(clientId, day, {slot});
    }
    // On the server with their pictures (PgStore), each write with its audit line.
    void storeMeasurement(const StoredMeasurement &m) override;
    std::optional<StoredMeasurement> measurement(int clientId, const QDate &day, int slot) override;
    std::vector<StoredMeasurement> dayMeasurements(int clientId, const QDate &day) override;
    std::vector<StoredMeasurement> measurementsBetween(const QDate &from, const QDate &to,
                                                       bool confirmedOnly) override;
    void deleteMeasurement(int clientId, const QDate &day, int slot) override;
    // Refreshes the cached file from the server first (removed when the server has no such
    // picture); while the server is away the path of the cached file as it is.
    QString picturePath(int clientId, const QDate &day, int slot) const override;
    QString clientPictureFolder(int clientId) const override;
    bool backedUpOnServer() const override { return true; }
    // Connects on a connection of its own and drops it: true when the server answered.
    std::function<bool()> serverProbe() const override;

    QString cacheFolder() const { return cache_; }
    PgStore &server() { return *store_; }

private:
    // Runs a read; see the .cpp for the one retry after a lost connection.
    template <typename F>
    auto read(F &&f) -> decltype(f());
    void requireOpen() const;
    // The server connection, connected again first when it was lost.
    Connection &connection();
    // The client as loaded here (with its version), read from the server when it was not.
    records::pg::Client loaded(int id);
    records::Client remember(const records::pg::Client &row);
    // The pictures as JPEG bytes, each with its clip file opened (kept open in clips).
    std::vector<Picture> encode(const std::vector<DayPicture> &pictures,
                                std::vector<std::unique_ptr<QFile>> &clips) const;
    QString clipPath(int clientId, const QDate &day, int slot) const;
    void forgetCachedClips(int clientId, const QDate &day, const std::vector<Picture> &pictures) const;
    // The cached clip of a slot made the server's (fetched, kept or removed); throws StoreError.
    void refreshClip(int clientId, const QDate &day, int slot) const;
    void writeCache(int clientId, const QDate &day, const std::vector<Picture> &pictures) const;

    ConnectionSettings settings_;
    QString cache_;
    std::unique_ptr<PgStore> store_;
    bool open_ = false;
    QString settingsError_;  // set: the settings were refused, the store never opens
    std::map<int, records::pg::Client> loaded_;  // by id, as last read or saved here
    mutable QElapsedTimer away_;  // since a picture refresh found the server away
    // Each picture as this station last read or wrote it (MD5, hex), by client, day and slot: a
    // save is refused for a slot another station has written since.
    mutable std::map<std::tuple<int, QDate, int>, QByteArray> seen_;
    void forgetSeen(int clientId, const QDate &day = {}) const;
    // A client the server no longer has: its cached pictures go, so that they neither stay on
    // this station nor show under a client that gets the id later.
    void dropCachedClient(int clientId);
    // At open: the cached folders of ids the server no longer has (deleted at other stations
    // while this one was away) go too.
    void sweepCache();
    // Cached clips found equal to the server's: their digest and the file's time then.
    struct KnownClip {
        QByteArray sha256;
        QDateTime modified;
    };
    mutable std::map<QString, KnownClip> knownClips_;
};

} // namespace records::pg
