// SPDX-License-Identifier: GPL-2.0-or-later
// The station's own record store: the encrypted client and picture tables and the picture folder.
#include "records/SqlCipherStore.h"

#include "records/JpegFiles.h"
#include "records/Log.h"
#include "records/MeasurementTable.h"
#include "records/PictureFiles.h"
#include "records/SearchIndex.h"

#include <pthread.h>

#include <atomic>
#include <exception>

namespace records {

namespace {

// Rows of the client search read at a time: a little more than the grid shows at once.
constexpr int kSearchPageRows = 40;

// The fields that hasPicture, storeDayPictures and deletePictures pass to Locate, with the values
// given in the same order: client id, day, slot. Together they identify one picture row.
const QString kPictureKey = QStringLiteral("m_custid;m_date;m_pics");

// The search as it always was: the number order walked until a page is full. Ties of number
// and name come in C_Id order, as the index on (C_No, C_Name) holds them.
const QString kPlainSearch =
    QStringLiteral("select * from cust where (c_no like :c_no or c_name like :c_name)");

// The same rows through the search index (SearchIndex.h): the clients listed under the rarest
// piece of each pattern that are listed under its next two as well (or under the range of
// pieces a short text begins), then the same LIKE on their rows. The pieces' lists are read
// first (cross join), so the number order is only sorted for those clients.
QString indexedSearchSql(bool noRange, bool nameRange)
{
    // Builds one side of the union: the c_id of clients listed in cust_gram for column col (0 for
    // the number, 1 for the name). Its parameters are param followed by _1, _2 and _3. For
    // example, side(0, "vx_no", false) uses :vx_no_1 to :vx_no_3, and openClientSearch binds these
    // from the grams in order.
    const auto side = [](int col, const char *param, bool range) {
        // The range form compares against only two parameters: grams from :x_1 inclusive up to
        // :x_2 exclusive.
        if (range)
            return QStringLiteral("select c_id as vx_hit from cust_gram where col = %1 and gram >= :%2_1 and "
                                  "gram < :%2_2")
                .arg(col)
                .arg(QLatin1String(param));
        // The exact form keeps a row of the first gram only when the same client also has the
        // second and the third gram in the same column. Both exists subqueries are tied to g.c_id.
        return QStringLiteral("select c_id as vx_hit from cust_gram g where col = %1 and gram = :%2_1 and exists "
                              "(select 1 from cust_gram where col = %1 and gram = :%2_2 and c_id = g.c_id) "
                              "and exists (select 1 from cust_gram where col = %1 and gram = :%2_3 and "
                              "c_id = g.c_id)")
            .arg(col)
            .arg(QLatin1String(param));
    };
    // The union drops duplicate ids, so a client matching on both number and name is joined once.
    // The outer where clause is the one kPlainSearch uses, so every row returned also satisfies
    // the plain search.
    return QStringLiteral("select cust.* from (%1 union %2) as hits cross join cust on cust.c_id = hits.vx_hit "
                          "where (c_no like :c_no or c_name like :c_name)")
        .arg(side(0, "vx_no", noRange), side(1, "vx_name", nameRange));
}

// The sort keys for SetPaging. c_id comes last to order rows that are equal in number and name.
const QStringList kSearchOrder = {QStringLiteral("c_no"), QStringLiteral("c_name"), QStringLiteral("c_id")};

// Encodes and writes the pictures on a few threads at once; each file appears whole or not at
// all. The first failure is raised once every thread has finished.
void writePictures(const QString &pictureFolder, int custId, const QDate &day,
                   const std::vector<DayPicture> &pictures)
{
    // The shared cursor for all threads. Each next++ hands out one index, so each picture is
    // encoded by exactly one thread. With 3 pictures, the indices 0, 1 and 2 are taken, and the
    // fetch that returns 3 ends the loop that received it.
    std::atomic<size_t> next{0};
    // Each slot is written only by the thread that took that index, so no lock is needed. The
    // slots are later scanned in picture order, so the failure rethrown is the lowest-numbered
    // one, not the earliest in time.
    std::vector<std::exception_ptr> failures(pictures.size());
    auto work = [&] {
        for (size_t i = next++; i < pictures.size(); i = next++) {
            try {
                records::SaveAsJpeg(pictures[i].picture, PicturePath(pictureFolder, custId, day, pictures[i].slot));
            } catch (...) {
                // The failure is recorded and the loop goes on, so one bad picture does not keep
                // the others from being written.
                failures[i] = std::current_exception();
            }
        }
    };
    // At least two threads (hardware_concurrency may report 0), and never more than there are
    // pictures. For example, 5 pictures on 8 cores gives 5. One picture gives 1, so no helper is
    // started. No pictures gives 0, and work() finds nothing to do.
    const size_t threads =
        std::min<size_t>(pictures.size(), std::max(2u, std::thread::hardware_concurrency()));
    std::vector<std::thread> helpers;
    // Starts threads - 1 helpers, because the calling thread works as well.
    for (size_t t = 1; t < threads; ++t) {
        helpers.emplace_back(work);
        pthread_setname_np(helpers.back().native_handle(), "vx-savejpeg");
    }
    // The calling thread takes its share instead of waiting.
    work();
    // Every helper is joined before the failures are read, because the helpers write into next and
    // failures, which live on this frame.
    for (std::thread &helper : helpers)
        helper.join();
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace

// Builds the data sets and the query on db_ but opens nothing. db_ stays closed until open() or
// finishOpening().
SqlCipherStore::SqlCipherStore(StationFolders folders, QByteArray password, QObject *parent)
    : QObject(parent), folders_(std::move(folders)), password_(std::move(password))
{
    // Each field is given as name, type and size. Only the string fields carry a length.
    tbCust = new TTable(&db_, QStringLiteral("cust"),
                        {{QStringLiteral("C_No"), FieldType::String, 20},
                         {QStringLiteral("C_Id"), FieldType::AutoInc, 0},
                         {QStringLiteral("C_Name"), FieldType::String, 30},
                         {QStringLiteral("C_Addr"), FieldType::String, 60},
                         {QStringLiteral("C_Tel"), FieldType::String, 30}},
                        {}, this);
    tbCust->setObjectName(QStringLiteral("tbCust"));
    // Deleting the current client first removes its picture rows through this hook.
    tbCust->BeforeDelete = [this](TDataSet *dataSet) { tbCustBeforeDelete(dataSet); };

    tbVx = new TTable(&db_, QStringLiteral("vx"),
                      {{QStringLiteral("M_custid"), FieldType::Integer, 0},
                       {QStringLiteral("M_Date"), FieldType::Date, 0},
                       {QStringLiteral("M_Pics"), FieldType::SmallInt, 0},
                       {QStringLiteral("M_memo"), FieldType::Memo, 0}},
                      {QStringLiteral("M_custid")}, this);
    tbVx->setObjectName(QStringLiteral("tbVx"));
    // tbVx now shows only the rows whose M_custid equals tbCust's current C_Id. tbCustBeforeDelete
    // relies on this link.
    tbVx->SetMaster(tbCust, QStringLiteral("C_Id"), QStringLiteral("M_custid"));

    QyCustNO = new TQuery(&db_, this);
    QyCustNO->setObjectName(QStringLiteral("QyCustNO"));
    // The single parameter c_no is filled by clientNoExists before each open.
    QyCustNO->SetSQL({QStringLiteral("select c_no from cust where c_no = :c_no")});
}

// The opener thread reads folders_ and password_ and writes opened_ and openError_. It must
// therefore finish before these members are destroyed.
SqlCipherStore::~SqlCipherStore()
{
    if (opener_.joinable())
        opener_.join();
    close();
}

// The parameter names set here must match those filled later: c_no and c_name by openClientSearch,
// custid by openDays, and cid and dt by openDayPictures.
void SqlCipherStore::prepareQuery(TQuery &query, QueryKind kind)
{
    query.SetConnection(&db_);
    switch (kind) {
    case QueryKind::ClientSearch:
        query.SetSQL({QStringLiteral("select *  from cust where c_no like :c_no or c_name like "
                                     ":c_name order by c_no,c_name ")});
        // The same rows in the same order, read a page at a time as the grid is scrolled.
        query.SetPaging(kPlainSearch, kSearchOrder, kSearchPageRows);
        break;
    case QueryKind::Days:
        // The distinct days on which the client has rows, newest first.
        query.SetSQL({QStringLiteral("select distinct m_date from vx"),
                      QStringLiteral("where m_custid = :custid"),
                      QStringLiteral("order by m_date desc")});
        break;
    case QueryKind::DayPictures:
        // All rows of one client and day, in slot order.
        query.SetSQL({QStringLiteral("select * from vx "),
                      QStringLiteral("where m_custid = :cid and m_date = :dt "),
                      QStringLiteral("order by m_pics")});
        break;
    }
}

// A fresh connection object is made and the old error cleared before the thread starts. Until the
// join in finishOpening, only the thread may touch opened_ and openError_.
void SqlCipherStore::startOpening(std::function<void()> opened)
{
    opened_ = std::make_unique<SqlCipherDb>();
    openError_.clear();
    opener_ = std::thread([this, opened = std::move(opened)] {
        yieldToForeground(); // the window is being built meanwhile
        try {
            opened_->open(folders_.data, password_);
        } catch (const DbError &e) {
            // The error is kept as text so finishOpening can raise it again on the owner's thread.
            openError_ = e.text();
        }
        // Called whether the opening succeeded or failed.
        opened();
    });
    pthread_setname_np(opener_.native_handle(), "vx-tables");
}

// Without a running opener this is a plain open(). Otherwise it waits for the thread, takes the
// connection, and raises any saved error.
void SqlCipherStore::finishOpening()
{
    if (!opener_.joinable()) {
        open();
        return;
    }
    opener_.join();
    // Moved into a local, so a connection that failed to open is destroyed on the throw and
    // opened_ is left empty.
    std::unique_ptr<SqlCipherDb> opened = std::move(opened_);
    if (!openError_.isEmpty())
        throw DbError(openError_);
    // db_ is closed first and then takes the handle and statements of the connection opened on the
    // thread.
    db_.takeOver(*opened);
    openDataSets();
}

// A pending background opening is finished rather than a second connection opened. A connection
// that is already open is reused, and only the data sets are opened.
void SqlCipherStore::open()
{
    if (opener_.joinable()) {
        finishOpening();
        return;
    }
    if (!db_.isOpen())
        db_.open(folders_.data, password_);
    openDataSets();
}

void SqlCipherStore::openDataSets()
{
    // If either table fails to open, everything is closed again, including the connection, so
    // isOpen() stays false and a retry starts from nothing.
    try {
        tbCust->Open();
        tbVx->Open();
    } catch (...) {
        close();
        throw;
    }
}

void SqlCipherStore::close()
{
    // The detail is closed before its master, and the data sets before the connection they read
    // through.
    tbVx->Close();
    tbCust->Close();
    QyCustNO->Close();
    db_.close();
}

bool SqlCipherStore::isOpen() const
{
    // True only when the connection and both tables are open. An open QyCustNO is not required.
    return db_.isOpen() && tbCust->Active() && tbVx->Active();
}

// Reads whatever row tbCust is on, so callers position the table first.
Client SqlCipherStore::currentClient()
{
    Client c;
    c.no = tbCust->FieldByName(QStringLiteral("C_No")).AsString();
    c.name = tbCust->FieldByName(QStringLiteral("C_Name")).AsString();
    c.addr = tbCust->FieldByName(QStringLiteral("C_Addr")).AsString();
    c.tel = tbCust->FieldByName(QStringLiteral("C_Tel")).AsString();
    c.id = tbCust->FieldByName(QStringLiteral("C_Id")).AsInteger();
    return c;
}

bool SqlCipherStore::locateClient(int id)
{
    // When found, tbCust moves onto that client's row.
    return tbCust->Locate(QStringLiteral("c_id"), {id});
}

std::optional<Client> SqlCipherStore::firstClient()
{
    // On an empty table IsEmpty() is true after First(), giving nullopt.
    tbCust->First();
    if (tbCust->IsEmpty())
        return std::nullopt;
    return currentClient();
}

std::optional<Client> SqlCipherStore::findClient(int id)
{
    if (!locateClient(id))
        return std::nullopt;
    return currentClient();
}

bool SqlCipherStore::clientNoExists(const QString &no)
{
    // Closed first so the new parameter value is used by the next Open(). It is closed again
    // afterwards so no result stays open between calls.
    if (QyCustNO->Active())
        QyCustNO->Close();
    QyCustNO->ParamByName(QStringLiteral("c_no")).SetValue(no);
    QyCustNO->Open();
    const bool exists = !QyCustNO->IsEmpty();
    QyCustNO->Close();
    return exists;
}

std::optional<Client> SqlCipherStore::findClientByNo(const QString &no)
{
    // A cached statement is shared for the life of the connection, so it is reset on every path,
    // the throwing one included, before its next use. When several clients share a number, the
    // lowest C_Id wins.
    Statement &st = db_.cached(QStringLiteral("select C_Id from cust where C_No = ?1 order by C_Id limit 1"));
    int id = 0;
    try {
        st.bind(1, no);
        if (st.step())
            id = st.column(0, FieldType::Integer).toInt();
    } catch (...) {
        st.reset();
        throw;
    }
    st.reset();
    // An id of 0 is taken as "not found". findClient then also moves tbCust onto the client.
    if (id == 0)
        return std::nullopt;
    return findClient(id);
}

void SqlCipherStore::reserveNewClientId()
{
    // A restore brings older tables back but never deletes a picture folder: a new client must
    // not get the id of a folder that is already there, or it would show (and overwrite) another
    // client's pictures. Raising the table's id counter makes the next id lie above them.
    const int highest = HighestPictureFolderId(folders_.pictures);
    // No picture folder has a positive id, so there is nothing to reserve.
    if (highest <= 0)
        return;
    // sqlite_sequence holds the AUTOINCREMENT counter, and its row for cust exists only after a
    // first insert. The row is therefore added when missing and then only ever raised. With a
    // highest folder of 57 and seq at 40, seq becomes 57 and the next client gets 58. With seq at
    // 80 nothing changes. With no row, one is inserted with 57, and the update then matches
    // nothing.
    Statement &add = db_.cached(QStringLiteral(
        "INSERT INTO main.sqlite_sequence (name, seq) SELECT 'cust', ?1 "
        "WHERE NOT EXISTS (SELECT 1 FROM main.sqlite_sequence WHERE name = 'cust')"));
    add.bind(1, highest);
    add.step();
    add.reset();
    Statement &raise = db_.cached(QStringLiteral(
        "UPDATE main.sqlite_sequence SET seq = ?1 WHERE name = 'cust' AND seq < ?1"));
    raise.bind(1, highest);
    raise.step();
    raise.reset();
}

// Client id 0 means a new client, appended with a reserved id range. Any other id edits that
// client's row. The result is read from the row tbCust is on after Post.
Client SqlCipherStore::saveClient(const Client &client)
{
    if (client.id == 0) {
        reserveNewClientId();
        tbCust->Append();
    } else {
        // The current row is the client's unless something moved the table since it was loaded.
        const TField id = tbCust->FieldByName(QStringLiteral("C_Id"));
        // Relocates only when the current row is empty or belongs to another client. If the client
        // is not found, it throws before anything is edited.
        if ((id.IsNull() || id.AsInteger() != client.id) && !locateClient(client.id))
            throw DbError(QStringLiteral("Client %1 is no longer in the table").arg(client.id));
        tbCust->Edit();
    }
    try {
        tbCust->FieldByName(QStringLiteral("C_No")).SetValue(client.no);
        tbCust->FieldByName(QStringLiteral("C_Name")).SetValue(client.name);
        tbCust->FieldByName(QStringLiteral("C_Addr")).SetValue(client.addr);
        tbCust->FieldByName(QStringLiteral("C_Tel")).SetValue(client.tel);
        tbCust->Post();
    } catch (...) {
        // A refused row must not linger in the edit buffer, to be posted half-filled by the next
        // move of the table.
        tbCust->Cancel();
        throw;
    }
    return currentClient();
}

// Deletes only when tbCust is already on this client's row. Any other id is left alone, and the
// table is not moved. The delete runs tbCustBeforeDelete first.
void SqlCipherStore::deleteClient(int id)
{
    const TField current = tbCust->FieldByName(QStringLiteral("C_Id"));
    if (!current.IsNull() && current.AsInteger() == id)
        tbCust->Delete();
}

void SqlCipherStore::tbCustBeforeDelete(TDataSet *)
{
    // Through the master/detail link tbVx shows exactly the client's rows: they go in one
    // statement, inside the client row's delete transaction.
    tbVx->DeleteAll();
}

void SqlCipherStore::openClientSearch(TQuery &query, const QString &noPattern, const QString &namePattern)
{
    if (query.Active())
        query.Close();
    // nullopt means the gram index cannot serve these patterns, so the plain search is used.
    const std::optional<SearchGrams> grams = indexedSearch(db_, noPattern, namePattern);
    // The range flags choose the SQL, and they must agree with the grams bound below: the range
    // form reads _1 and _2, the exact form _1 to _3.
    query.SetPaging(grams ? indexedSearchSql(grams->no.range, grams->name.range) : kPlainSearch, kSearchOrder,
                    kSearchPageRows);
    query.ParamByName(QStringLiteral("c_no")).SetValue(noPattern);
    query.ParamByName(QStringLiteral("c_name")).SetValue(namePattern);
    if (grams) {
        // Gram i is bound to the parameter suffixed i + 1, matching the names that side() writes
        // into the SQL.
        for (int i = 0; i < grams->no.grams.size(); ++i)
            query.ParamByName(QStringLiteral("vx_no_%1").arg(i + 1)).SetValue(grams->no.grams[i]);
        for (int i = 0; i < grams->name.grams.size(); ++i)
            query.ParamByName(QStringLiteral("vx_name_%1").arg(i + 1)).SetValue(grams->name.grams[i]);
    }
    query.Open();
}

void SqlCipherStore::openDays(TQuery &query, int clientId)
{
    // Closed first so the new client id is used when the query is opened again.
    if (query.Active())
        query.Close();
    query.ParamByName(QStringLiteral("custid")).SetValue(clientId);
    query.Open();
}

void SqlCipherStore::openDayPictures(TQuery &query, int clientId, const QDate &day)
{
    // Both parameters are set before the query is closed and reopened, so the new rows are for
    // this client and day.
    query.ParamByName(QStringLiteral("cid")).SetValue(clientId);
    query.ParamByName(QStringLiteral("dt")).SetValue(day);
    query.Close();
    query.Open();
}

bool SqlCipherStore::hasPicture(int clientId, const QDate &day, int slot)
{
    // A closed tbVx reports no picture instead of raising.
    return tbVx->Active() && tbVx->Locate(kPictureKey, {clientId, day, slot});
}

void SqlCipherStore::storeDayPictures(int clientId, const QDate &day,
                                      const std::vector<DayPicture> &pictures)
{
    // The files are written before and outside the transaction. If a file fails, the tables are
    // not touched. Files that were already written stay on disk if the table part fails later.
    writePictures(folders_.pictures, clientId, day, pictures);
    try {
        Transaction transaction(db_);
        for (const DayPicture &p : pictures) {
            // A slot that already has a row keeps it, so storing a day again adds no duplicate
            // rows.
            if (tbVx->Locate(kPictureKey, {clientId, day, p.slot}))
                continue;
            tbVx->Append();
            tbVx->FieldByName(QStringLiteral("M_custid")).SetValue(clientId);
            tbVx->FieldByName(QStringLiteral("M_Date")).SetValue(day);
            tbVx->FieldByName(QStringLiteral("M_Pics")).SetValue(p.slot);
            tbVx->Post();
        }
        // In the rows' transaction: a picture and its measurement are stored together or not.
        for (const DayPicture &p : pictures) {
            if (p.measurement) {
                StoredMeasurement m = *p.measurement;
                // The key fields are taken from the call, not from the measurement passed in, so
                // the measurement always matches its picture row.
                m.clientId = clientId, m.day = day, m.slot = p.slot;
                writeMeasurement(db_, m);
            } else if (p.fresh) {
                // A fresh picture without a measurement clears any old one for its slot. A picture
                // that is neither fresh nor measured leaves the table as it is.
                removeMeasurement(db_, clientId, day, p.slot);
            }
        }
        transaction.commit();
    } catch (...) {
        // The rollback took this call's rows back: show the client's rows as they are.
        tbVx->Cancel();
        try {
            tbVx->First();
        } catch (const DbError &e) {
            qCWarning(lcRecords) << "re-reading the picture rows after a failed save:" << e.text();
        }
        throw;
    }
}

void SqlCipherStore::deletePictures(int clientId, const QDate &day, const std::vector<int> &slots)
{
    // Slots without a row are skipped. The rows that are found all go in one transaction, or none
    // do.
    Transaction transaction(db_);
    for (const int slot : slots)
        if (tbVx->Locate(kPictureKey, {clientId, day, slot}))
            tbVx->Delete();
    transaction.commit();
}

QString SqlCipherStore::picturePath(int clientId, const QDate &day, int slot) const
{
    // The path comes only from the folder, client, day and slot; no table is consulted.
    return PicturePath(folders_.pictures, clientId, day, slot);
}

QString SqlCipherStore::clientPictureFolder(int clientId) const
{
    return ClientPictureFolder(folders_.pictures, clientId);
}

std::vector<PictureRow> SqlCipherStore::pictureRows(int clientId)
{
    // A snapshot of the client's rows, which restoreRows can put back later.
    Statement &st = db_.cached(QStringLiteral(
        "select M_Date, M_Pics, M_memo from vx where M_custid = ?1 order by M_Date, M_Pics"));
    std::vector<PictureRow> rows;
    try {
        st.bind(1, clientId);
        while (st.step())
            rows.push_back({st.column(0, FieldType::Date).toDate(),
                            st.column(1, FieldType::SmallInt).toInt(),
                            st.column(2, FieldType::Memo).toString()});
    } catch (...) {
        st.reset();
        throw;
    }
    st.reset();
    // Measurements are attached by day and slot. Rows without a match keep an empty measurement.
    for (const StoredMeasurement &m : readClientMeasurements(db_, clientId))
        for (PictureRow &r : rows)
            if (r.day == m.day && r.slot == m.slot)
                r.measurement = m;
    return rows;
}

void SqlCipherStore::restoreRows(const std::optional<Client> &client, int clientId,
                                 const std::vector<PictureRow> &rows)
{
    {
        // The client, its rows and its measurements come back in one transaction, so a failure
        // part way restores nothing.
        Transaction transaction(db_);
        if (client) {
            // The client is inserted with its old C_Id. This is refused if a client with that id
            // is already back in the table.
            if (locateClient(client->id))
                throw DbError(QStringLiteral("Client %1 is in the table again").arg(client->id));
            Statement &add = db_.cached(QStringLiteral(
                "insert into cust (C_Id, C_No, C_Name, C_Addr, C_Tel) values (?1, ?2, ?3, ?4, ?5)"));
            add.bind(1, client->id);
            add.bind(2, client->no);
            add.bind(3, client->name);
            add.bind(4, client->addr);
            add.bind(5, client->tel);
            try {
                add.step();
            } catch (...) {
                add.reset();
                throw;
            }
            add.reset();
        }
        // A row whose client, day and slot already exist is skipped, so restoring twice adds
        // nothing.
        Statement &row = db_.cached(QStringLiteral(
            "insert into vx (M_custid, M_Date, M_Pics, M_memo) select ?1, ?2, ?3, ?4 where not exists "
            "(select 1 from vx where M_custid = ?1 and M_Date = ?2 and M_Pics = ?3)"));
        for (const PictureRow &r : rows) {
            row.bind(1, clientId);
            row.bind(2, r.day);
            row.bind(3, r.slot);
            // A null memo goes back as SQL NULL, not as empty text.
            row.bind(4, r.memo.isNull() ? QVariant() : QVariant(r.memo));
            try {
                row.step();
            } catch (...) {
                row.reset();
                throw;
            }
            row.reset();
        }
        for (const PictureRow &r : rows) {
            // A slot that already has a measurement keeps it.
            if (!r.measurement || !readSlotMeasurement(db_, clientId, r.day, r.slot).empty())
                continue;
            StoredMeasurement m = *r.measurement;
            m.clientId = clientId, m.day = r.day, m.slot = r.slot;
            writeMeasurement(db_, m);
        }
        transaction.commit();
    }
    // The data-sets read their rows as they move: show the tables as they are now.
    tbCust->First();
    tbVx->First();
}

void SqlCipherStore::storeMeasurement(const StoredMeasurement &m)
{
    // A single write, still in a transaction so that it nests within any guard already open on
    // db_.
    Transaction transaction(db_);
    writeMeasurement(db_, m);
    transaction.commit();
}

std::optional<StoredMeasurement> SqlCipherStore::measurement(int clientId, const QDate &day, int slot)
{
    std::vector<StoredMeasurement> found = readSlotMeasurement(db_, clientId, day, slot);
    if (found.empty())
        return std::nullopt;
    // The first of the measurements read for this slot is returned.
    return std::move(found.front());
}

std::vector<StoredMeasurement> SqlCipherStore::dayMeasurements(int clientId, const QDate &day)
{
    return readDayMeasurements(db_, clientId, day);
}

std::vector<StoredMeasurement> SqlCipherStore::measurementsBetween(const QDate &from, const QDate &to,
                                                                   bool confirmedOnly)
{
    return readPeriodMeasurements(db_, from, to, confirmedOnly);
}

void SqlCipherStore::deleteMeasurement(int clientId, const QDate &day, int slot)
{
    // No transaction of its own is opened here, unlike storeMeasurement.
    removeMeasurement(db_, clientId, day, slot);
}

} // namespace records
