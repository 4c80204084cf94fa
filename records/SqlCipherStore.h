// SPDX-License-Identifier: GPL-2.0-or-later
// The station's own record store: the encrypted client and picture tables and the picture folder.
#pragma once

#include "records/DataSet.h"
#include "records/Folders.h"
#include "records/RecordStore.h"
#include "records/SqlCipherDb.h"

#include <QObject>

#include <functional>
#include <memory>
#include <thread>

namespace records {

class SqlCipherStore final : public QObject, public RecordStore
{
    Q_OBJECT
public:
    // Nothing is opened yet: open() or startOpening().
    SqlCipherStore(StationFolders folders, QByteArray password, QObject *parent = nullptr);
    ~SqlCipherStore() override;

    void open() override;
    void close() override;
    bool isOpen() const override;

    // Deriving the two keys takes most of a start: it can run on a thread of its own while the
    // window is built. opened is called on that thread when it is done; finishOpening (on the
    // owner's thread) waits for it and then ends as open() does.
    void startOpening(std::function<void()> opened);
    void finishOpening();
    bool opening() const { return opener_.joinable(); }

    std::optional<Client> firstClient() override;
    std::optional<Client> findClient(int id) override;
    bool clientNoExists(const QString &no) override;
    std::optional<Client> findClientByNo(const QString &no) override;
    Client saveClient(const Client &client) override;
    void deleteClient(int id) override;

    void prepareQuery(TQuery &query, QueryKind kind) override;
    void openClientSearch(TQuery &query, const QString &noPattern, const QString &namePattern) override;
    void openDays(TQuery &query, int clientId) override;
    void openDayPictures(TQuery &query, int clientId, const QDate &day) override;

    bool hasPicture(int clientId, const QDate &day, int slot) override;
    void storeDayPictures(int clientId, const QDate &day, const std::vector<DayPicture> &pictures) override;
    void deletePictures(int clientId, const QDate &day, const std::vector<int> &slots) override;
    QString picturePath(int clientId, const QDate &day, int slot) const override;
    QString clientPictureFolder(int clientId) const override;
    // In vx.db's table vx_measure (MeasurementTable.h); a deleted picture row takes its
    // measurement along by the table's trigger.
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

    const StationFolders &folders() const { return folders_; }

    // The tables themselves, for the tools and the tests that look below the operations.
    SqlCipherDb &database() { return db_; }
    // cust: C_No (20), C_Id (auto-increment, read-only), C_Name (30), C_Addr (60), C_Tel (30),
    // in C_Id order.
    TTable *tbCust = nullptr;
    // vx: M_custid, M_Date, M_Pics, M_memo; detail of tbCust on C_Id -> M_custid, in the
    // order of index_vx (M_custid, then the order rows were added).
    TTable *tbVx = nullptr;
    TQuery *QyCustNO = nullptr;  // select c_no from cust where c_no = :c_no

    // Deletes the picture rows of tbCust's current client, inside its delete's transaction.
    void tbCustBeforeDelete(TDataSet *dataSet);

private:
    void openDataSets();
    void reserveNewClientId();
    Client currentClient();
    bool locateClient(int id);

    StationFolders folders_;
    QByteArray password_;
    SqlCipherDb db_;
    // The background opening: its thread, the connection it opens and whether that failed.
    std::thread opener_;
    std::unique_ptr<SqlCipherDb> opened_;
    QString openError_;
};

} // namespace records
