// SPDX-License-Identifier: GPL-2.0-or-later
// The data module: the client and picture tables, their queries, the folders and the current client.
#pragma once

#include "app/records/DataSet.h"
#include "app/records/DateFormats.h"
#include "app/records/SqlCipherDb.h"

#include <QDate>
#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <thread>
#include <vector>

// One slot's picture of a day, as Save stores it.
struct TDayPicture {
    int slot = 0;  // 1 to 6
    QImage picture;
};

// One instance lives from start-up to program end (see Dm below). Errors of the table layer
// during the run are records::DbError exceptions for the caller's standard error box.
class TDm : public QObject
{
    Q_OBJECT
public:
    // How the constructor opens the tables.
    enum class Open {
        Now,           // before the constructor returns
        InBackground,  // on a thread of their own; TablesReady tells when they are open
    };

    // Runs DataModuleCreate: folders, password, tables. Failures are shown to the operator
    // (sCreateDirFailed, sNoSystemData) and leave the tables closed; nothing is thrown.
    explicit TDm(QObject *parent = nullptr, Open open = Open::Now);
    ~TDm() override;  // DataModuleDestroy

    // The connection over cust.db and vx.db.
    std::unique_ptr<records::SqlCipherDb> Database1;

    // cust: C_No (20), C_Id (auto-increment, read-only), C_Name (30), C_Addr (60), C_Tel (30),
    // in C_Id order.
    TTable *tbCust = nullptr;
    // vx: M_custid, M_Date, M_Pics, M_memo; detail of tbCust on C_Id -> M_custid, in the
    // order of index_vx (M_custid, then the order rows were added).
    TTable *tbVx = nullptr;
    TQuery *QyCustNO = nullptr;  // select c_no from cust where c_no = :c_no
    TQuery *QyCust = nullptr;    // clients whose number or name matches, by C_No, C_Name
    TQuery *Query1 = nullptr;    // a client's inspection days, newest first (history grid)
    TQuery *Query2 = nullptr;    // the same, for the comparison date lists
    TQuery *Query3 = nullptr;    // one day's picture rows of a client, by M_Pics

    // The current client. While IsNewClient is false, tbCust's current row is its row.
    QString CurNo;
    int CurId = 0;
    QString CurName;
    QString CurAddr;
    QString CurTel;
    bool IsNewClient = true;

    void ResetCurrentClient();
    void LoadCurrentClient();
    void SaveCurrentClient();
    void DeleteCurrentClient();
    bool ClientNoExists(const QString &no);
    void SearchClients(const QString &no, const QString &name);
    bool OpenHistoryDates(int custId);   // true when the client has NO inspection days
    bool OpenCompareDates(int custId);   // true when the client has NO inspection days
    bool OpenInspectionPictures(int custId, const QDate &day);  // true when there ARE rows
    // Closes tbCust, tbVx, QyCustNO, QyCust, Query1 and the connection, so that both table files
    // can be copied or replaced. Query2 and Query3 keep the rows they hold (they can not run
    // again until ReopenTables).
    void CloseAllTables();
    // Opens the connection, tbCust, tbVx and loads tbCust's first row as the current client.
    // Throws records::DbError when the files do not open.
    void ReopenTables();
    bool TablesOpen() const;
    // True from a background start until the tables are open (or found unusable); meanwhile
    // nothing may use the tables.
    bool TablesPending() const { return opener_.joinable(); }
    // Finishes a background start now, waiting for the keys if need be (TablesReady is sent
    // from here). Nothing happens when no background start is pending.
    void WaitForTables();

    // Stores the pictures of one day of the current client (tbCust's current row, custId):
    // every picture's file is written (atomically, several at once) before the missing rows
    // are added in one transaction, so that an interruption leaves at worst a file without its
    // row, never a row without its file. Raises FileError or records::DbError; then no row of
    // this call is stored.
    void StoreDayPictures(int custId, const QDate &day, const std::vector<TDayPicture> &pictures);

    void DataModuleCreate();
    void DataModuleDestroy();
    void tbCustBeforeDelete(TDataSet *dataSet);

Q_SIGNALS:
    // A background start has ended: the tables are open, or sNoSystemData has been shown.
    void TablesReady();

private:
    bool openDates(TQuery *query, int custId);
    void reserveNewClientId();
    void openTables();
    void openDataSets();
    void tablesUnusable();

    QByteArray password_;
    Open open_ = Open::Now;
    // The background start: its thread, the connection it opens and why that failed.
    std::thread opener_;
    std::unique_ptr<records::SqlCipherDb> opened_;
    bool openFailed_ = false;
};

// The one data module, set by its constructor and cleared by its destructor.
extern TDm *Dm;
