// SPDX-License-Identifier: GPL-2.0-or-later
// A record store whose rows live in memory, beside a picture folder: for tests of the screens.
#pragma once

#include "records/RecordStore.h"

#include <map>
#include <tuple>

namespace records {

// Keeps the orders and rules of the tables (ids counting up, picture rows per client, day and
// number), so that a screen behaves on it as on the tables. Pictures are JPEG files in
// pictureFolder, as on the station. failNextSave makes the next storeDayPictures fail after its
// pictures were written (nothing of its rows stays).
class MemoryStore final : public RecordStore
{
public:
    explicit MemoryStore(QString pictureFolder) : pictureFolder_(std::move(pictureFolder)) {}

    void open() override { open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }

    std::optional<Client> firstClient() override;
    std::optional<Client> findClient(int id) override;
    bool clientNoExists(const QString &no) override;
    std::optional<Client> findClientByNo(const QString &no) override;
    Client saveClient(const Client &client) override;
    void deleteClient(int id) override;

    void prepareQuery(TQuery &, QueryKind) override {}
    void openClientSearch(TQuery &query, const QString &noPattern, const QString &namePattern) override;
    void openDays(TQuery &query, int clientId) override;
    void openDayPictures(TQuery &query, int clientId, const QDate &day) override;

    bool hasPicture(int clientId, const QDate &day, int slot) override;
    void storeDayPictures(int clientId, const QDate &day, const std::vector<DayPicture> &pictures) override;
    void deletePictures(int clientId, const QDate &day, const std::vector<int> &slots) override;
    QString picturePath(int clientId, const QDate &day, int slot) const override;
    QString clientPictureFolder(int clientId) const override;
    void storeMeasurement(const StoredMeasurement &m) override;
    std::optional<StoredMeasurement> measurement(int clientId, const QDate &day, int slot) override;
    std::vector<StoredMeasurement> dayMeasurements(int clientId, const QDate &day) override;
    std::vector<StoredMeasurement> measurementsBetween(const QDate &from, const QDate &to,
                                                       bool confirmedOnly) override;
    void deleteMeasurement(int clientId, const QDate &day, int slot) override;
    bool undoesDeletes() const override { return true; }
    std::vector<PictureRow> pictureRows(int clientId) override;
    void restoreRows(const std::optional<Client> &client, int clientId,
                     const std::vector<PictureRow> &rows) override;

    bool failNextSave = false;

private:
    void requireOpen() const;
    void keep(StoredMeasurement m);

    QString pictureFolder_;
    bool open_ = false;
    int lastId_ = 0;
    std::map<int, Client> clients_;
    std::map<std::tuple<int, QDate, int>, bool> pictures_;  // (client, day, slot)
    std::map<std::tuple<int, QDate, int>, StoredMeasurement> measurements_;  // of pictures_ only
};

} // namespace records
