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

#include <pthread.h>

#include <atomic>
#include <exception>
#include <thread>

using records::FieldType;

TDm *Dm = nullptr;

namespace {

// Matches only a stored value of exactly these 14 characters, so an empty search field adds
// practically nothing to the result.
const QString kNoMatchPattern = QStringLiteral("----__________");

// Rows of the client search read at a time: a little more than the grid shows at once.
constexpr int kSearchPageRows = 40;

TQuery *makeQuery(records::SqlCipherDb *db, const char *name, const QStringList &sql, QObject *owner)
{
    auto *query = new TQuery(db, owner);
    query->setObjectName(QLatin1String(name));
    query->SetSQL(sql);
    return query;
}

} // namespace

TDm::TDm(QObject *parent, Open open)
    : QObject(parent), Database1(std::make_unique<records::SqlCipherDb>()), open_(open)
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
    // The same rows in the same order, read a page at a time as the grid is scrolled; ties of
    // number and name come in C_Id order, as the index on (C_No, C_Name) holds them.
    QyCust->SetPaging(QStringLiteral("select * from cust where (c_no like :c_no or c_name like :c_name)"),
                      {QStringLiteral("c_no"), QStringLiteral("c_name"), QStringLiteral("c_id")},
                      kSearchPageRows);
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
    if (opener_.joinable())
        opener_.join();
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

    if (open_ == Open::InBackground) {
        // Deriving the two keys takes most of a start: it runs while the window is built, on a
        // connection of its own that the GUI thread takes over once it is open.
        opened_ = std::make_unique<records::SqlCipherDb>();
        openFailed_ = false;
        opener_ = std::thread([this, folder = DataFolder, password = password_] {
            try {
                opened_->open(folder, password);
            } catch (const records::DbError &) {
                openFailed_ = true;
            }
            QMetaObject::invokeMethod(this, [this] { WaitForTables(); }, Qt::QueuedConnection);
        });
        pthread_setname_np(opener_.native_handle(), "vx-tables");
        return;
    }
    try {
        openTables();
    } catch (const records::DbError &) {
        tablesUnusable();
    }
}

void TDm::tablesUnusable()
{
    // The reason is not shown: the operator's way out is the same for every one of them.
    CloseAllTables();
    ui::messageBox(ui::Kind::Error, QStringLiteral("Error"), DisplayText(sNoSystemData));
}

void TDm::WaitForTables()
{
    if (!opener_.joinable())
        return;
    opener_.join();
    std::unique_ptr<records::SqlCipherDb> opened = std::move(opened_);
    try {
        if (openFailed_)
            throw records::DbError(QStringLiteral("The tables did not open"));
        Database1->takeOver(*opened);
        openDataSets();
    } catch (const records::DbError &) {
        tablesUnusable();
    }
    Q_EMIT TablesReady();
}

void TDm::DataModuleDestroy()
{
    tbVx->Close();
    tbCust->Close();
    Database1->close();
}

void TDm::openTables()
{
    WaitForTables();
    if (password_.isEmpty())
        password_ = records::tablePassword(ProgramFolder);
    if (!Database1->isOpen())
        Database1->open(DataFolder, password_);
    openDataSets();
}

void TDm::openDataSets()
{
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
    // Through the master/detail link tbVx shows exactly the client's rows: they go in one
    // statement, inside the client row's delete transaction.
    tbVx->DeleteAll();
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
    WaitForTables();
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

namespace {

// Encodes and writes the pictures on a few threads at once; each file appears whole or not at
// all. The first failure is raised once every thread has finished.
void writePictures(int custId, const QDate &day, const std::vector<TDayPicture> &pictures)
{
    std::atomic<size_t> next{0};
    std::vector<std::exception_ptr> failures(pictures.size());
    auto work = [&] {
        for (size_t i = next++; i < pictures.size(); i = next++) {
            try {
                SaveAsJpeg(pictures[i].picture, PicturePath(custId, day, pictures[i].slot));
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    const size_t threads =
        std::min<size_t>(pictures.size(), std::max(2u, std::thread::hardware_concurrency()));
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t) {
        helpers.emplace_back(work);
        pthread_setname_np(helpers.back().native_handle(), "vx-savejpeg");
    }
    work();
    for (std::thread &helper : helpers)
        helper.join();
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace

void TDm::StoreDayPictures(int custId, const QDate &day, const std::vector<TDayPicture> &pictures)
{
    writePictures(custId, day, pictures);
    try {
        records::Transaction transaction(*Database1);
        for (const TDayPicture &p : pictures) {
            if (tbVx->Locate(QStringLiteral("m_custid;m_date;m_pics"), {custId, day, p.slot}))
                continue;
            tbVx->Append();
            tbVx->FieldByName(QStringLiteral("M_custid")).SetValue(custId);
            tbVx->FieldByName(QStringLiteral("M_Date")).SetValue(day);
            tbVx->FieldByName(QStringLiteral("M_Pics")).SetValue(p.slot);
            tbVx->Post();
        }
        transaction.commit();
    } catch (...) {
        // The rollback took this call's rows back: show the client's rows as they are.
        tbVx->Cancel();
        try {
            tbVx->First();
        } catch (const records::DbError &) {
            // The first failure is the one worth reporting.
        }
        throw;
    }
}
