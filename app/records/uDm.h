// SPDX-License-Identifier: GPL-2.0-or-later
// The data module: the client and picture tables, their queries, the folders and the current client.
#pragma once

#include "app/records/DataSet.h"
#include "app/records/DateFormats.h"
#include "app/records/SqlCipherDb.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <memory>

// One instance lives from start-up to program end (see Dm below). Errors of the table layer
// during the run are records::DbError exceptions for the caller's standard error box.
class TDm : public QObject
{
    Q_OBJECT
public:
    // Runs DataModuleCreate: folders, password, tables. Failures are shown to the operator
    // (sCreateDirFailed, sNoSystemData) and leave the tables closed; nothing is thrown.
    explicit TDm(QObject *parent = nullptr);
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

    void DataModuleCreate();
    void DataModuleDestroy();
    void tbCustBeforeDelete(TDataSet *dataSet);

private:
    bool openDates(TQuery *query, int custId);
    void reserveNewClientId();
    void openTables();

    QByteArray password_;
};

// The one data module, set by its constructor and cleared by its destructor.
extern TDm *Dm;
