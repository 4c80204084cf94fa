// SPDX-License-Identifier: GPL-2.0-or-later
// The data module: the client and picture tables, their queries, the folders and the current client.
#include "app/records/uDm.h"

#include "app/records/Folders.h"
#include "app/records/PictureFiles.h"
#include "app/records/TableFiles.h"
#include "app/uTavo_const.h"
#include "platform/shell/ModulePath.h"
#include "platform/ui/UiService.h"

#include <QDir>
#include <QFileInfo>

using records::FieldType;

TDm *Dm = nullptr;

namespace {

// Matches only a stored value of exactly these 14 characters, so an empty search field adds
// practically nothing to the result.
const QString kNoMatchPattern = QStringLiteral("----__________");

TQuery *makeQuery(records::SqlCipherDb *db, const char *name, const QStringList &sql, QObject *owner)
{
    auto *query = new TQuery(db, owner);
    query->setObjectName(QLatin1String(name));
    query->SetSQL(sql);
    return query;
}

} // namespace

TDm::TDm(QObject *parent) : QObject(parent), Database1(std::make_unique<records::SqlCipherDb>())
{
    setObjectName(QStringLiteral("Dm"));
    Dm = this;
    records::SqlCipherDb *db = Database1.get();

    tbCust = new TTable(db, QStringLiteral("cust"),
                        {{QStringLiteral("C_No"), FieldType::String, 20},
                         {QStringLiteral("C_Id"), FieldType::AutoInc, 0},
                         {QStringLiteral("C_Name"), FieldType::String, 30},
                         {QStringLiteral("C_Addr"), FieldType::String, 60},
                         {QStringLiteral("C_Tel"), FieldType::String, 30}},
                        {}, this);
    tbCust->setObjectName(QStringLiteral("tbCust"));
    tbCust->BeforeDelete = [this](TDataSet *dataSet) { tbCustBeforeDelete(dataSet); };

    tbVx = new TTable(db, QStringLiteral("vx"),
                      {{QStringLiteral("M_custid"), FieldType::Integer, 0},
                       {QStringLiteral("M_Date"), FieldType::Date, 0},
                       {QStringLiteral("M_Pics"), FieldType::SmallInt, 0},
                       {QStringLiteral("M_memo"), FieldType::Memo, 0}},
                      {QStringLiteral("M_custid")}, this);
    tbVx->setObjectName(QStringLiteral("tbVx"));
    tbVx->SetMaster(tbCust, QStringLiteral("C_Id"), QStringLiteral("M_custid"));

    QyCustNO = makeQuery(db, "QyCustNO", {QStringLiteral("select c_no from cust where c_no = :c_no")}, this);
    QyCust = makeQuery(db, "QyCust",
                       {QStringLiteral("select *  from cust where c_no like :c_no or c_name like "
                                       ":c_name order by c_no,c_name ")},
                       this);
    const QStringList dates{QStringLiteral("select distinct m_date from vx"),
                            QStringLiteral("where m_custid = :custid"),
                            QStringLiteral("order by m_date desc")};
    Query1 = makeQuery(db, "Query1", dates, this);
    Query2 = makeQuery(db, "Query2", dates, this);
    Query3 = makeQuery(db, "Query3",
                       {QStringLiteral("select * from vx "),
                        QStringLiteral("where m_custid = :cid and m_date = :dt "),
                        QStringLiteral("order by m_pics")},
                       this);

    DataModuleCreate();
}

TDm::~TDm()
{
    DataModuleDestroy();
    ProgramFolder.clear();
    DataFolder.clear();
    PictureFolder.clear();
    if (Dm == this)
        Dm = nullptr;
}

void TDm::DataModuleCreate()
{
    ResetCurrentClient();
    SetTextsEnglish();
    // Dates and times are formatted through DateText and TimeText (app/records/DateFormats.h);
    // Qt has no process-wide format to set.

    ProgramFolder = shell::moduleFolder();
    password_ = records::tablePassword(ProgramFolder);
    DataFolder = records::stationDataFolder(ProgramFolder, password_);
    PictureFolder = DataFolder + QStringLiteral("pics/");

    // One level only: a missing data folder is reported below as missing tables.
    const QFileInfo pics(PictureFolder);
    if (!pics.isDir() && QFileInfo(DataFolder).isDir() && !QDir().mkdir(PictureFolder)) {
        ui::reportError(DisplayText(sCreateDirFailed));
        return;
    }

    try {
        openTables();
    } catch (const records::DbError &) {
        // The reason is not shown: the operator's way out is the same for every one of them.
        CloseAllTables();
        ui::messageBox(ui::Kind::Error, QStringLiteral("Error"), DisplayText(sNoSystemData));
    }
}

void TDm::DataModuleDestroy()
{
    tbVx->Close();
    tbCust->Close();
    Database1->close();
}

void TDm::openTables()
{
    if (password_.isEmpty())
        password_ = records::tablePassword(ProgramFolder);
    if (!Database1->isOpen())
        Database1->open(DataFolder, password_);
    tbCust->Open();
    tbVx->Open();
}

bool TDm::TablesOpen() const
{
    return Database1->isOpen() && tbCust->Active() && tbVx->Active();
}

void TDm::ResetCurrentClient()
{
    IsNewClient = true;
    CurId = 0;
    CurNo.clear();
    CurName.clear();
    CurAddr.clear();
    CurTel.clear();
}

void TDm::LoadCurrentClient()
{
    CurNo = tbCust->FieldByName(QStringLiteral("C_No")).AsString();
    CurName = tbCust->FieldByName(QStringLiteral("C_Name")).AsString();
    CurAddr = tbCust->FieldByName(QStringLiteral("C_Addr")).AsString();
    CurTel = tbCust->FieldByName(QStringLiteral("C_Tel")).AsString();
    CurId = tbCust->FieldByName(QStringLiteral("C_Id")).AsInteger();
    IsNewClient = false;
}

void TDm::reserveNewClientId()
{
    // A restore brings older tables back but never deletes a picture folder: a new client must
    // not get the id of a folder that is already there, or it would show (and overwrite) another
    // client's pictures. Raising the table's id counter makes the next id lie above them.
    const int highest = HighestPictureFolderId();
    if (highest <= 0)
        return;
    records::Statement &add = Database1->cached(QStringLiteral(
        "INSERT INTO main.sqlite_sequence (name, seq) SELECT 'cust', ?1 "
        "WHERE NOT EXISTS (SELECT 1 FROM main.sqlite_sequence WHERE name = 'cust')"));
    add.bind(1, highest);
    add.step();
    add.reset();
    records::Statement &raise = Database1->cached(QStringLiteral(
        "UPDATE main.sqlite_sequence SET seq = ?1 WHERE name = 'cust' AND seq < ?1"));
    raise.bind(1, highest);
    raise.step();
    raise.reset();
}

void TDm::SaveCurrentClient()
{
    if (IsNewClient) {
        reserveNewClientId();
        tbCust->Append();
    }
    else
        tbCust->Edit();
    try {
        tbCust->FieldByName(QStringLiteral("C_No")).SetValue(CurNo);
        tbCust->FieldByName(QStringLiteral("C_Name")).SetValue(CurName);
        tbCust->FieldByName(QStringLiteral("C_Addr")).SetValue(CurAddr);
        tbCust->FieldByName(QStringLiteral("C_Tel")).SetValue(CurTel);
        tbCust->Post();
    } catch (...) {
        // A refused row must not linger in the edit buffer, to be posted half-filled by the next
        // move of the table.
        tbCust->Cancel();
        throw;
    }
    CurId = tbCust->FieldByName(QStringLiteral("C_Id")).AsInteger();
    IsNewClient = false;
}

void TDm::DeleteCurrentClient()
{
    const TField id = tbCust->FieldByName(QStringLiteral("C_Id"));
    if (!id.IsNull() && id.AsInteger() == CurId)
        tbCust->Delete();
    ResetCurrentClient();
}

void TDm::tbCustBeforeDelete(TDataSet *)
{
    tbVx->First();
    while (!tbVx->Eof())
        tbVx->Delete();
}

bool TDm::ClientNoExists(const QString &no)
{
    if (QyCustNO->Active())
        QyCustNO->Close();
    QyCustNO->ParamByName(QStringLiteral("c_no")).SetValue(no);
    QyCustNO->Open();
    const bool exists = !QyCustNO->IsEmpty();
    QyCustNO->Close();
    return exists;
}

void TDm::SearchClients(const QString &no, const QString &name)
{
    QString noPattern = QStringLiteral("%");
    QString namePattern = QStringLiteral("%");
    if (!no.isEmpty() || !name.isEmpty()) {
        noPattern = no.isEmpty() ? kNoMatchPattern : QLatin1Char('%') + no + QLatin1Char('%');
        namePattern = name.isEmpty() ? kNoMatchPattern : QLatin1Char('%') + name + QLatin1Char('%');
    }
    if (QyCust->Active())
        QyCust->Close();
    QyCust->ParamByName(QStringLiteral("c_no")).SetValue(noPattern);
    QyCust->ParamByName(QStringLiteral("c_name")).SetValue(namePattern);
    QyCust->Open();
}

bool TDm::openDates(TQuery *query, int custId)
{
    if (query->Active())
        query->Close();
    query->ParamByName(QStringLiteral("custid")).SetValue(custId);
    query->Open();
    return query->IsEmpty();
}

bool TDm::OpenHistoryDates(int custId)
{
    return openDates(Query1, custId);
}

bool TDm::OpenCompareDates(int custId)
{
    return openDates(Query2, custId);
}

bool TDm::OpenInspectionPictures(int custId, const QDate &day)
{
    Query3->ParamByName(QStringLiteral("cid")).SetValue(custId);
    Query3->ParamByName(QStringLiteral("dt")).SetValue(day);
    Query3->Close();
    Query3->Open();
    return !Query3->IsEmpty();
}

void TDm::CloseAllTables()
{
    tbCust->Close();
    tbVx->Close();
    QyCustNO->Close();
    QyCust->Close();
    Query1->Close();
    // Query2 and Query3 hold their rows in memory and stay as they are; the connection goes, so
    // that nothing keeps the table files open while they are copied or replaced.
    Database1->close();
}

void TDm::ReopenTables()
{
    try {
        openTables();
    } catch (...) {
        tbVx->Close();
        tbCust->Close();
        Database1->close();
        throw;
    }
    LoadCurrentClient();
}
